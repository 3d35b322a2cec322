// Test application that starts the launcher's executable again from inside the application,
// the way an application re-running itself does: CreateProcessW on argv[0] (or on the image
// named by ZELBAR_TEST_RELAUNCH_IMAGE), inherited environment and standard handles.
//
// Outer run (ZELBAR_TEST_INNER not set): sets ZELBAR_TEST_INNER=1, writes "outer" into
// marker.txt beside the application DLL, optionally rewrites ZELBAR_ONEFILE_PARENT as
// ZELBAR_TEST_PARENT_FORM says ("letter": the ID with an "x" behind it, "wrap": the ID plus
// 2^32, "ended": the ID of an ended process of the same image), starts the second process
// with the argument "second", waits, and prints
//   {"role":"outer","dll":...,"parent":...,"marker":<marker.txt after the wait>,"inner_exit":N}
// Inner run: prints {"role":"inner","dll":...,"parent":...,"argv1":...} and returns 42.
// The outer run returns 0. Paths are printed as JSON strings (ASCII paths only).
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "win32.h"

static const wchar_t *variable(const wchar_t *name) {
  static wchar_t values[4][32768];
  static int next;
  wchar_t *value = values[next++ % 4];
  DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length == 0 || length >= 32768 ? nullptr : value;
}

static void print_json_string(const wchar_t *text) {
  if (text == nullptr) {
    fputs("null", stdout);
    return;
  }
  putchar('"');
  for (; *text; ++text) {
    if (*text == L'"' || *text == L'\\') putchar('\\');
    putchar(*text < 0x80 ? static_cast<char>(*text) : '?');
  }
  putchar('"');
}

static void marker_path(wchar_t *path, const wchar_t *dll_path) {
  wcscpy(path, dll_path);
  wcscpy(wcsrchr(path, L'\\') + 1, L"marker.txt");
}

static int run_inner(wchar_t **argv, const wchar_t *dll_path) {
  fputs("{\"role\":\"inner\",\"dll\":", stdout);
  print_json_string(dll_path);
  fputs(",\"parent\":", stdout);
  print_json_string(variable(L"ZELBAR_ONEFILE_PARENT"));
  fputs(",\"argv1\":", stdout);
  print_json_string(argv[1]);
  fputs("}\n", stdout);
  fflush(stdout);
  return 42;
}

extern "C" __declspec(dllexport) int run_code(int, wchar_t **argv, const wchar_t *dll_path) {
  if (variable(L"ZELBAR_TEST_INNER") != nullptr) return run_inner(argv, dll_path);
  SetEnvironmentVariableW(L"ZELBAR_TEST_INNER", L"1");

  wchar_t marker[32768];
  marker_path(marker, dll_path);
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD done;
  WriteFile(file, "outer", 5, &done, nullptr);
  CloseHandle(file);

  wchar_t parent[64];
  wcsncpy(parent, variable(L"ZELBAR_ONEFILE_PARENT"), 40);
  parent[40] = 0;
  const wchar_t *form = variable(L"ZELBAR_TEST_PARENT_FORM");
  wchar_t changed[64];
  if (form != nullptr && wcscmp(form, L"letter") == 0) {
    swprintf(changed, 64, L"%lsx", parent);
    SetEnvironmentVariableW(L"ZELBAR_ONEFILE_PARENT", changed);
  } else if (form != nullptr && wcscmp(form, L"wrap") == 0) {
    swprintf(changed, 64, L"%llu", wcstoull(parent, nullptr, 10) + (1ULL << 32));
    SetEnvironmentVariableW(L"ZELBAR_ONEFILE_PARENT", changed);
  }

  const wchar_t *image = variable(L"ZELBAR_TEST_RELAUNCH_IMAGE");
  if (image == nullptr) image = argv[0];
  wchar_t command_line[32768];
  swprintf(command_line, 32768, L"\"%ls\" second", image);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (form != nullptr && wcscmp(form, L"ended") == 0) {
    // Started suspended and ended before it ran: its ID names an ended process of this very
    // image. The handle stays open so that the ID is not given to another process meanwhile.
    if (!CreateProcessW(image, command_line, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
      return 98;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, INFINITE);
    swprintf(changed, 64, L"%lu", process.dwProcessId);
    SetEnvironmentVariableW(L"ZELBAR_ONEFILE_PARENT", changed);
  }
  DWORD inner_exit = 0;
  if (!CreateProcessW(image, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    inner_exit = 0xFFFFFFFF;
  } else {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &inner_exit);
  }

  char contents[64] = {};
  file = CreateFileW(marker, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ReadFile(file, contents, sizeof contents - 1, &done, nullptr);
  CloseHandle(file);
  fputs("{\"role\":\"outer\",\"dll\":", stdout);
  print_json_string(dll_path);
  fputs(",\"parent\":", stdout);
  print_json_string(parent);
  printf(",\"marker\":\"%s\",\"inner_exit\":%lu}\n", contents, inner_exit);
  fflush(stdout);
  return 0;
}
