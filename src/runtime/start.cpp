// The image's entry point (linked with -e zelbar_start; image only, as test executables have
// the mingw run time's own start-up). It does what a C run time's start-up does for a wide GUI
// program and nothing more: the argument vector, then wWinMain, then the normal exit.
#include "runtime/runtime.h"
#include "win32.h"

extern "C" void zelbar_start() {
  const wchar_t *line = GetCommandLineW();
  size_t length = rt_wcslen(line);
  size_t count = static_cast<size_t>(rt_count_arguments(line));
  // One block: the pointers (and the terminating null), then the text. The parser needs
  // wcslen(line) + 1 units of text; a command line is at most 32,767 units, so nothing here
  // can overflow.
  size_t pointer_bytes = (count + 1) * sizeof(wchar_t *);
  void *block = rt_alloc(pointer_bytes + (length + 1) * sizeof(wchar_t));
  if (!block) rt_abort();
  wchar_t **argv = static_cast<wchar_t **>(block);
  wchar_t *text = reinterpret_cast<wchar_t *>(static_cast<char *>(block) + pointer_bytes);
  rt_argc = rt_parse_command_line(line, text, argv);
  rt_argv = argv;
  // As the Microsoft run time passes it, the command line behind the program name; the
  // show mode is the default one, since the launcher opens no window.
  PWSTR arguments = const_cast<PWSTR>(rt_skip_program_name(line));
  int result = wWinMain(GetModuleHandleW(nullptr), nullptr, arguments, SW_SHOWDEFAULT);
  rt_exit(result);
}
