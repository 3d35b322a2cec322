// Test application: reports what it received as one JSON line on standard output (argv, the
// DLL path, the hand-over variables, the current directory) and returns the exit code named by
// ZELBAR_TEST_EXIT_CODE (decimal or 0x-hex, default 0). With ZELBAR_TEST_HOLD_UNTIL naming a
// file, it waits after its report until that file exists (at most 120 s), so a test can look at
// the unpacked files while the application runs. Non-ASCII text is written as \u escapes
// of its UTF-16 units, so the report is exact whatever the console's code page.
#include <stdlib.h>

#include "win32.h"

static char report[1 << 20];
static size_t used;

static void put(char c) {
  if (used + 1 < sizeof report) report[used++] = c;
}

static void put_text(const char *text) {
  while (*text) put(*text++);
}

static void put_string(const wchar_t *text) {
  if (text == nullptr) {
    put_text("null");
    return;
  }
  static const char hex[] = "0123456789abcdef";
  put('"');
  for (; *text; ++text) {
    unsigned unit = static_cast<unsigned short>(*text);
    if (unit == '"' || unit == '\\') {
      put('\\');
      put(static_cast<char>(unit));
    } else if (unit >= 0x20 && unit < 0x7F) {
      put(static_cast<char>(unit));
    } else {
      put_text("\\u");
      for (int shift = 12; shift >= 0; shift -= 4) put(hex[(unit >> shift) & 0xF]);
    }
  }
  put('"');
}

static const wchar_t *variable(const wchar_t *name) {
  static wchar_t values[8][32768];
  static int next;
  wchar_t *value = values[next++ % 8];
  DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length == 0 || length >= 32768 ? nullptr : value;
}

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t **argv, const wchar_t *dll_path) {
  put_text("{\"argv\":[");
  for (int i = 0; i < argc; ++i) {
    if (i) put(',');
    put_string(argv[i]);
  }
  put_text("],\"argv_null_terminated\":");
  put_text(argv[argc] == nullptr ? "true" : "false");
  put_text(",\"dll\":");
  put_string(dll_path);
  static const wchar_t *names[] = {L"ZELBAR_ONEFILE_PARENT", L"ZELBAR_ONEFILE_DIRECTORY", L"ZELBAR_ORIGINAL_ARGV0",
                                   L"ZELBAR_ONEFILE_TIME_US", L"ZELBAR_ONEFILE_RANDOM", L"ZELBAR_ONEFILE_START",
                                   L"ZELBAR_ONEFILE_NESTING"};
  put_text(",\"env\":{");
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (i) put(',');
    put_string(names[i]);
    put(':');
    put_string(variable(names[i]));
  }
  static wchar_t cwd[32768];
  GetCurrentDirectoryW(32768, cwd);
  put_text("},\"cwd\":");
  put_string(cwd);
  put_text(",\"pid\":");
  char number[16];
  _ultoa(GetCurrentProcessId(), number, 10);
  put_text(number);
  put_text("}\n");
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), report, static_cast<DWORD>(used), &written, nullptr);
  const wchar_t *hold = variable(L"ZELBAR_TEST_HOLD_UNTIL");
  for (int waited = 0; hold != nullptr && waited < 120000; waited += 20) {
    if (GetFileAttributesW(hold) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(20);
  }
  const wchar_t *code = variable(L"ZELBAR_TEST_EXIT_CODE");
  return code ? static_cast<int>(wcstoul(code, nullptr, 0)) : 0;
}
