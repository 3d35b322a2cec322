// In-Wine harness for the end-to-end tests. A Unix parent sees only the low 8 bits of a Wine
// process's exit code and cannot hand a Windows program an exact command line, so this program
// runs inside Wine and does both: it starts the command line given in ZELBAR_RUN_COMMAND_LINE
// unchanged, with its own standard handles, and records the full 32-bit exit code.
//
//   ZELBAR_RUN_COMMAND_LINE   the command line, passed to CreateProcessW as it stands (required)
//   ZELBAR_RUN_APPLICATION    the application name argument (optional)
//   ZELBAR_RUN_TEMP           TEMP and TMP for the started process (Wine overrides the Unix ones)
//   ZELBAR_RUN_DIRECTORY      its current directory (optional)
//   ZELBAR_RUN_EXIT_FILE      where "0x%08X\n" of the exit code is written (optional)
// The harness's own variables are removed before the start. Its exit code is the child's.
#include <stdio.h>
#include <wchar.h>

#include "win32.h"

static wchar_t *take_variable(const wchar_t *name) {
  static wchar_t values[5][32768];
  static int next;
  wchar_t *value = values[next++];
  DWORD length = GetEnvironmentVariableW(name, value, 32768);
  SetEnvironmentVariableW(name, nullptr);
  return length == 0 || length >= 32768 ? nullptr : value;
}

int wmain() {
  wchar_t *command_line = take_variable(L"ZELBAR_RUN_COMMAND_LINE");
  wchar_t *application = take_variable(L"ZELBAR_RUN_APPLICATION");
  wchar_t *temp = take_variable(L"ZELBAR_RUN_TEMP");
  wchar_t *directory = take_variable(L"ZELBAR_RUN_DIRECTORY");
  wchar_t *exit_file = take_variable(L"ZELBAR_RUN_EXIT_FILE");
  if (command_line == nullptr) {
    fputs("wine_run: ZELBAR_RUN_COMMAND_LINE is not set\n", stderr);
    return 120;
  }
  if (temp != nullptr) {
    SetEnvironmentVariableW(L"TEMP", temp);
    SetEnvironmentVariableW(L"TMP", temp);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(application, command_line, nullptr, nullptr, TRUE, 0, nullptr, directory, &startup, &process)) {
    fprintf(stderr, "wine_run: CreateProcessW failed with %lu\n", GetLastError());
    return 121;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code)) {
    fputs("wine_run: GetExitCodeProcess failed\n", stderr);
    return 122;
  }
  if (exit_file != nullptr) {
    FILE *file = _wfopen(exit_file, L"w");
    if (file == nullptr) return 123;
    fprintf(file, "0x%08lX\n", code);
    fclose(file);
  }
  return static_cast<int>(code);
}
