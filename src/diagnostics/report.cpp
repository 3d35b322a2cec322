#include "diagnostics/report.h"

#include "diagnostics/messages.h"
#include "runtime/runtime.h"
#include "win32.h"

void exit_with_message(const char *text) {
  rt_fputs(RT_STDOUT, text);
  rt_fputs(RT_STDOUT, "\n");
  rt_exit(2);
}

void print_system_error(const char *text, uint32_t code) {
  char *description = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives a pointer to a LocalAlloc'd
  // text; the result is its length in characters without the terminator, 0 when the system has
  // no US-English description of the code. The buffer is never freed: the process ends next.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                    FORMAT_MESSAGE_FROM_SYSTEM,
                                nullptr, code, 0x0409, reinterpret_cast<char *>(&description), 0, nullptr);
  if (length == 0 || description == nullptr) {
    description = const_cast<char *>("");
    length = 0;
  }
  while (length > 0 && (description[length - 1] == '\r' || description[length - 1] == '\n')) {
    description[--length] = 0;
  }
  rt_fprintf(RT_STDERR, "%s ([Error %ld] %s)\n", text, static_cast<long>(code), description);
}

void exit_with_system_error(const char *text, uint32_t code) {
  print_system_error(text, code);
  rt_exit(2);
}

void exit_with_path_message(const char *format, const wchar_t *path) {
  rt_fprintf(RT_STDERR, format, path);
  rt_exit(2);
}

void abort_after_expand_failure(const wchar_t *path_template) {
  rt_fprintf(RT_STDERR, MSG_EXPAND_FAILED, path_template);
  abort_process();
}

void abort_process() { rt_abort(); }
