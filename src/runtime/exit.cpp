// The two ends of a process. There is no atexit list and there are no static destructors, so
// the only exit-time processing is flushing standard output.
#include "runtime/runtime.h"
#include "win32.h"

void rt_exit(int code) {
  rt_flush_stdout();
  // ExitProcess takes the code as an unsigned 32-bit value: all bits reach GetExitCodeProcess.
  ExitProcess(static_cast<UINT>(code));
}

void rt_abort() {
  // TerminateProcess rather than ExitProcess: no DLL detach notifications run (the application
  // DLL's among them), as nothing of the process may run after an abort. Buffered output stays
  // unwritten. The call does not return for the current process; ExitProcess only satisfies
  // [[noreturn]] should it ever fail.
  TerminateProcess(GetCurrentProcess(), RT_ABORT_EXIT_CODE);
  ExitProcess(RT_ABORT_EXIT_CODE);
}
