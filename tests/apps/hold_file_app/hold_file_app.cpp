// Test application that leaves a file of the target directory open without delete sharing
// after its own process has ended, so the parent instance's removal keeps failing. The handle
// is duplicated into the parent instance (named by ZELBAR_ONEFILE_PARENT): it then lives exactly
// as long as the parent and no sleeping helper process or guessed time is needed.
// Returns the code named by ZELBAR_TEST_EXIT_CODE (default 0) and prints nothing on success.
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "win32.h"

static unsigned long number_variable(const wchar_t *name) {
  wchar_t value[64];
  DWORD length = GetEnvironmentVariableW(name, value, 64);
  return length == 0 || length >= 64 ? 0 : wcstoul(value, nullptr, 0);
}

static void fail(const char *what) {
  printf("hold_file_app: %s failed with %lu\n", what, GetLastError());
  fflush(stdout);
  ExitProcess(99);
}

extern "C" __declspec(dllexport) int run_code(int, wchar_t **, const wchar_t *dll_path) {
  wchar_t path[32768];
  wcscpy(path, dll_path);
  wcscpy(wcsrchr(path, L'\\') + 1, L"held.bin");
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("CreateFileW");
  HANDLE parent = OpenProcess(PROCESS_DUP_HANDLE, FALSE, number_variable(L"ZELBAR_ONEFILE_PARENT"));
  if (parent == nullptr) fail("OpenProcess");
  HANDLE in_parent = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), file, parent, &in_parent, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    fail("DuplicateHandle");
  }
  return static_cast<int>(number_variable(L"ZELBAR_TEST_EXIT_CODE"));
}
