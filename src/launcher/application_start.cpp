#include "diagnostics/messages.h"
#include "diagnostics/report.h"
#include "launcher/launcher.h"
#include "win32.h"

typedef int (*run_code_function)(int argc, wchar_t **argv, const wchar_t *dll_path);

int start_application_dll(int argc, wchar_t **argv) {
  if (application_dll_path.text[0] == 0) exit_with_message(MSG_NO_APPLICATION_DLL);
  AddDllDirectory(target_directory.text);
  // Dependencies are looked for beside the application DLL, in the target directory and in the
  // system directory only: never beside the launcher, in the current directory or on PATH.
  HMODULE application = LoadLibraryExW(application_dll_path.text, nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                                           LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (application == nullptr) {
    DWORD error = GetLastError();
    exit_with_system_error(MSG_LOAD_DLL_FAILED, error);
  }
  run_code_function run_code =
      reinterpret_cast<run_code_function>(reinterpret_cast<void *>(GetProcAddress(application, "run_code")));
  if (run_code == nullptr) exit_with_message(MSG_NO_ENTRY_POINT);
  return run_code(argc, argv, application_dll_path.text);
}
