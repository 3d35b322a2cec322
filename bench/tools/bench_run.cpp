// In-Wine measuring harness of the benchmarks. It starts one command line unchanged, with its
// own standard handles, waits for it and records, in the result file, what a Unix parent cannot
// see exactly: the QueryPerformanceCounter readings right before CreateProcessW and right after
// the wait returns, the full exit code, the process's CPU times and its memory counters read
// from the handle after the process has ended.
//
//   ZELBAR_BENCH_COMMAND_LINE  the command line, passed to CreateProcessW as it stands (required)
//   ZELBAR_BENCH_TEMP          TEMP and TMP for the started process
//   ZELBAR_BENCH_DIRECTORY     its current directory
//   ZELBAR_BENCH_RESULT        where the "name value" lines go (required)
// The counter readings share one clock with those of the started processes (the machine's
// monotonic clock under Wine), so a probe inside the application can be set against them.
#include <stdio.h>

#include "win32.h"
#include <psapi.h>

static wchar_t *take_variable(const wchar_t *name) {
  static wchar_t values[4][32768];
  static int next;
  wchar_t *value = values[next++];
  DWORD length = GetEnvironmentVariableW(name, value, 32768);  // excludes the zero when it fits
  SetEnvironmentVariableW(name, nullptr);
  return length == 0 || length >= 32768 ? nullptr : value;
}

static unsigned long long ticks(const FILETIME &time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

int wmain() {
  wchar_t *command_line = take_variable(L"ZELBAR_BENCH_COMMAND_LINE");
  wchar_t *temp = take_variable(L"ZELBAR_BENCH_TEMP");
  wchar_t *directory = take_variable(L"ZELBAR_BENCH_DIRECTORY");
  wchar_t *result_path = take_variable(L"ZELBAR_BENCH_RESULT");
  if (command_line == nullptr || result_path == nullptr) {
    fputs("bench_run: ZELBAR_BENCH_COMMAND_LINE and ZELBAR_BENCH_RESULT must be set\n", stderr);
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
  LARGE_INTEGER frequency, launched, ended;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&launched);
  if (!CreateProcessW(nullptr, command_line, nullptr, nullptr, TRUE, 0, nullptr, directory, &startup, &process)) {
    DWORD error = GetLastError();
    fprintf(stderr, "bench_run: CreateProcessW failed with %lu\n", error);
    return 121;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&ended);
  CloseHandle(process.hThread);

  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  BOOL have_memory = K32GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory);
  FILETIME created, exited, kernel = {}, user = {};
  BOOL have_times = GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user);

  FILE *out = _wfopen(result_path, L"w");
  if (out == nullptr) return 123;
  fprintf(out, "frequency %lld\nlaunched %lld\nended %lld\nexit_code %lu\npid %lu\n", frequency.QuadPart,
          launched.QuadPart, ended.QuadPart, code, process.dwProcessId);
  if (have_memory) {
    fprintf(out, "peak_working_set %llu\npeak_pagefile %llu\n",
            static_cast<unsigned long long>(memory.PeakWorkingSetSize),
            static_cast<unsigned long long>(memory.PeakPagefileUsage));
  }
  // FILETIME counts 100 ns units.
  if (have_times) fprintf(out, "kernel_100ns %llu\nuser_100ns %llu\n", ticks(kernel), ticks(user));
  fclose(out);
  return 0;
}
