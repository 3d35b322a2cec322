// Test application that runs for a while, for console events that arrive while the child runs.
// In the folder named by ZELBAR_TEST_MARKER_DIR it creates "started" when run_code begins and
// "finished" when its sleep is over, so a test can wait for the first and tell a child that
// ended by itself (returns 9) from one that was terminated. ZELBAR_TEST_SLEEP_MS gives the
// sleep (default: forever).
#include <stdlib.h>
#include <wchar.h>

#include "win32.h"

static void create_marker(const wchar_t *name) {
  wchar_t path[32768];
  DWORD length = GetEnvironmentVariableW(L"ZELBAR_TEST_MARKER_DIR", path, 32000);
  if (length == 0 || length >= 32000) return;
  wcscat(path, L"\\");
  wcscat(path, name);
  // Written under a temporary name and renamed, so a test never sees it half written.
  wchar_t partial[32768];
  wcscpy(partial, path);
  wcscat(partial, L".part");
  HANDLE file = CreateFileW(partial, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char text[16];
  _ultoa(GetCurrentProcessId(), text, 10);
  DWORD written;
  WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(partial, path, MOVEFILE_REPLACE_EXISTING);
}

extern "C" __declspec(dllexport) int run_code(int, wchar_t **, const wchar_t *) {
  wchar_t value[64];
  DWORD length = GetEnvironmentVariableW(L"ZELBAR_TEST_SLEEP_MS", value, 64);
  DWORD sleep_ms = length == 0 || length >= 64 ? INFINITE : wcstoul(value, nullptr, 10);
  create_marker(L"started");
  Sleep(sleep_ms);
  create_marker(L"finished");
  return 9;
}
