// Benchmark application: reports the QueryPerformanceCounter reading at the entry of run_code
// as the line "run_code <counter>" on standard output and returns 0.
//
// With ZELBAR_BENCH_STARTS=N it then starts the launcher's executable (argv[0]) N times in a
// row, the way an application re-running itself does: inherited environment and standard
// handles, one at a time. Each of those second instances takes the child role, so it prints its
// own "run_code" line; after each has ended this process prints "second_start <counter>" with
// the reading taken right before its CreateProcessW. The variable is removed before the first
// start, so the second instances start nothing.
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "win32.h"

static void print_line(const char *label, long long value) {
  char line[64];
  int length = snprintf(line, sizeof line, "%s %lld\n", label, value);
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}

extern "C" __declspec(dllexport) int run_code(int, wchar_t **argv, const wchar_t *) {
  LARGE_INTEGER entry;
  QueryPerformanceCounter(&entry);
  print_line("run_code", entry.QuadPart);

  wchar_t value[32];
  DWORD length = GetEnvironmentVariableW(L"ZELBAR_BENCH_STARTS", value, 32);  // excludes the zero
  if (length == 0 || length >= 32) return 0;
  SetEnvironmentVariableW(L"ZELBAR_BENCH_STARTS", nullptr);
  long starts = wcstol(value, nullptr, 10);

  static wchar_t command_line[32768];
  swprintf(command_line, 32768, L"\"%ls\" second", argv[0]);
  for (long i = 0; i < starts; ++i) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER launched;
    QueryPerformanceCounter(&launched);
    if (!CreateProcessW(argv[0], command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
      return 90;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (code != 0) return 91;
    print_line("second_start", launched.QuadPart);
  }
  return 0;
}
