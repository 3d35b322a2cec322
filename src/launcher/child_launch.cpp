/*
 * Carries out the parent's last stage: it hands two values to the second instance through
 * environment variables, rebuilds the command line, starts the same executable and waits for it.
 * The module path and the command line sit in static buffers that are filled before CreateProcessW
 * reads them. While the child runs, its handle is shared with the console handler through the
 * clean-up lock, so a console event can end the child during the wait.
 */
#include "diagnostics/messages.h"
#include "diagnostics/report.h"
#include "launcher/cleanup.h"
#include "launcher/launcher.h"
#include "launcher/quoting.h"
#include "paths/environment.h"
#include "paths/executable_path.h"
#include "runtime/runtime.h"
#include "win32.h"

enum : size_t { COMMAND_LINE_CAPACITY = 32768 };

static WidePath own_module_path;
static wchar_t child_command_line_text[COMMAND_LINE_CAPACITY];
static WideBuilder child_command_line = {child_command_line_text, COMMAND_LINE_CAPACITY, 0};

static void fill_own_module_path() {
  // Empty text marks the path as not yet fetched, so launch_child_instance and
  // build_child_command_line can both call this in either order.
  if (own_module_path.text[0] != 0) return;
  // A path longer than the buffer arrives cut and terminated; only failure gives 0.
  if (GetModuleFileNameW(nullptr, own_module_path.text, WIDE_PATH_CAPACITY) == 0) abort_process();
  own_module_path.text[WIDE_PATH_CAPACITY - 1] = 0;
}

void append_quoted_argument(const wchar_t *argument) { append_quoted_argument_to(child_command_line, argument); }

void build_child_command_line() {
  int count = 0;
  wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) {
    DWORD error = GetLastError();
    exit_with_system_error(MSG_SPLIT_COMMAND_LINE_FAILED, error);
  }
  builder_reset(child_command_line);
  fill_own_module_path();
  // The system's splitter always yields the program as its first element, even for an empty
  // command line; that element is replaced by the full module path.
  if (count < 1) {
    append_quoted_argument(own_module_path.text);
    return;
  }
  arguments[0] = own_module_path.text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) builder_append_unit(child_command_line, L' ');
    append_quoted_argument(arguments[i]);
  }
}

static void set_onefile_directory() {
  static wchar_t directory[EXECUTABLE_PATH_CAPACITY];
  copy_bounded(directory, EXECUTABLE_PATH_CAPACITY, get_executable_path(false));
  // Cuts at the last backslash: C:\apps\tool.exe stops with cut at 8 and leaves C:\apps. Without a
  // backslash the text stays whole.
  size_t cut = rt_wcslen(directory);
  while (cut > 0 && directory[cut - 1] != L'\\') --cut;
  if (cut > 0) directory[cut - 1] = 0;
  set_environment_variable(ENV_DIRECTORY, directory);
}

int launch_child_instance(wchar_t **argv) {
  // The null environment argument below makes the child inherit this process's variables, so both
  // must be set before CreateProcessW.
  set_onefile_directory();
  set_environment_variable(ENV_ORIGINAL_ARGV0, argv[0] != nullptr ? argv[0] : L"");
  fill_own_module_path();

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);

  build_child_command_line();

  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(own_module_path.text, child_command_line.text, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &startup, &process)) {
    DWORD error = GetLastError();
    exit_with_system_error(MSG_LAUNCH_FAILED, error);
  }
  CloseHandle(process.hThread);
  store_child_process(process.hProcess);

  DWORD exit_code = 0;
  if (process.hProcess != nullptr) {
    WaitForSingleObject(process.hProcess, INFINITE);
    if (!GetExitCodeProcess(process.hProcess, &exit_code)) exit_code = 1;
    // Taking the handle out under the lock before closing it keeps a clean-up pass from waiting on
    // or terminating a closed handle.
    CloseHandle(take_child_process());
  }
  cleanup_child_and_directory();
  return static_cast<int>(exit_code);
}
