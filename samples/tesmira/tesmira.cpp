// The sample application: a DLL with the run_code export that the launcher calls. It greets,
// echoes its arguments, and reads the data files that were packed beside it, so a run shows
// that the whole folder arrived. It returns the number of arguments it was given.
#include <stdio.h>
#include <wchar.h>

#include "win32.h"

static void say(const char *text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

static void say_wide(const wchar_t *text) {
  char utf8[4096];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  if (length > 0) say(utf8);
}

static void show_file(const wchar_t *folder, const wchar_t *relative) {
  wchar_t path[4096];
  _snwprintf(path, 4096, L"%ls\\%ls", folder, relative);
  path[4095] = 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  say("  ");
  say_wide(relative);
  if (file == INVALID_HANDLE_VALUE) {
    say(": missing\r\n");
    return;
  }
  char text[512];
  DWORD got = 0;
  ReadFile(file, text, sizeof text - 1, &got, nullptr);
  CloseHandle(file);
  text[got] = 0;
  while (got > 0 && (text[got - 1] == '\n' || text[got - 1] == '\r')) text[--got] = 0;
  say(": ");
  say(text);
  say("\r\n");
}

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t **argv, const wchar_t *dll_path) {
  wchar_t folder[4096];
  wcsncpy(folder, dll_path, 4095);
  folder[4095] = 0;
  wchar_t *slash = wcsrchr(folder, L'\\');
  if (slash != nullptr) *slash = 0;

  say("Tesmira sample application, started from one file.\r\n");
  say("Running from: ");
  say_wide(folder);
  say("\r\nArguments:");
  for (int i = 1; i < argc; ++i) {
    say(" [");
    say_wide(argv[i]);
    say("]");
  }
  say(argc > 1 ? "\r\n" : " none\r\n");
  say("Files packed beside it:\r\n");
  show_file(folder, L"data\\greeting.txt");
  show_file(folder, L"data\\levels\\one.txt");
  show_file(folder, L"docs\\about.txt");
  return argc - 1;
}
