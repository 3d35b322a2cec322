// Shutdown and clean-up of the parent instance: the clean-up lock, the state it guards, the
// clean-up pass and the console control handler. The handler runs on a thread of the system's;
// everything it shares with the main thread goes through the operations below.
#pragma once

#include <stdint.h>

// Arms the removal of the target directory; set once, right after the payload stream opens.
void set_unpacking_started();

// The child instance's process handle. Stored right after it is created; the main thread takes
// it out again after its wait, and only the main thread closes it.
void store_child_process(void *process);
void *take_child_process();

// Extraction and a console event's removal must not overlap: the main thread holds the clean-up
// lock while it creates an entry's directories and file, and looks at removal_has_begun() before
// every piece it writes. Once a console event's pass has begun, the main thread stops for good
// (park_main_thread) and leaves the end of the process to the system's default handling.
void begin_entry_creation();
void end_entry_creation();
bool removal_has_begun();
[[noreturn]] void park_main_thread();

// Waits up to 5000 ms for a running child and terminates it (exit code 0) if it still runs,
// then, once unpacking has started, removes the target directory with up to 21 attempts 100 ms
// apart. Reports nothing; passes never overlap.
void cleanup_child_and_directory();

// Registered by the parent instance. Runs a clean-up pass for Ctrl-C, Ctrl-Break, close,
// log-off and shutdown; always returns FALSE so the system's default handling ends the process.
int __stdcall console_ctrl_handler(unsigned long event);
