// Benchmark application: reports the QueryPerformanceCounter readings at the entry of run_code
// and right before it returns 0, as the lines "run_code <counter>" and "return <counter>" on
// standard output.
//
// With ZELBAR_BENCH_STARTS=N it then starts the launcher's executable (argv[0]) N times in a
// row, the way an application re-running itself does: inherited environment and standard
// handles, one at a time. Each of those second instances takes the child role, so it prints its
// own lines; after each has ended this process prints "second_start <counter>" with the reading
// taken right before its CreateProcessW and "second_end <counter>" with the one right after the
// wait returned. The variable is removed before the first
// start, so the second instances start nothing.
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "win32.h"

static long long counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

static void print_line(const char *label, long long value) {
  char line[64];
  int length = snprintf(line, sizeof line, "%s %lld\n", label, value);
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}

// With ZELBAR_BENCH_READY and ZELBAR_BENCH_GO naming two files: creates the first, then waits
// (at most 120 s) until the second exists. The driver flushes the file system in between, so
// the parent's freshly written payload is not being written back during the timed starts.
static void wait_for_go() {
  static wchar_t ready[32768], go[32768];
  DWORD ready_length = GetEnvironmentVariableW(L"ZELBAR_BENCH_READY", ready, 32768);  // excludes the zero
  DWORD go_length = GetEnvironmentVariableW(L"ZELBAR_BENCH_GO", go, 32768);
  if (ready_length == 0 || ready_length >= 32768 || go_length == 0 || go_length >= 32768) return;
  CloseHandle(CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  for (int waited = 0; waited < 120000 && GetFileAttributesW(go) == INVALID_FILE_ATTRIBUTES; waited += 10) Sleep(10);
}

extern "C" __declspec(dllexport) int run_code(int, wchar_t **argv, const wchar_t *) {
  print_line("run_code", counter());

  wchar_t value[32];
  DWORD length = GetEnvironmentVariableW(L"ZELBAR_BENCH_STARTS", value, 32);  // excludes the zero
  if (length == 0 || length >= 32) {
    print_line("return", counter());
    return 0;
  }
  SetEnvironmentVariableW(L"ZELBAR_BENCH_STARTS", nullptr);
  long starts = wcstol(value, nullptr, 10);
  wait_for_go();

  static wchar_t command_line[32768];
  swprintf(command_line, 32768, L"\"%ls\" second", argv[0]);
  for (long i = 0; i < starts; ++i) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    long long launched = counter();
    if (!CreateProcessW(argv[0], command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
      return 90;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    long long ended = counter();
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (code != 0) return 91;
    print_line("second_start", launched);
    print_line("second_end", ended);
  }
  print_line("return", counter());
  return 0;
}
