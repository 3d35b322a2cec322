// The launch control operations, one straight sequence per role.
#pragma once

#include "launcher/process_state.h"

// The entry: decides the role and runs its sequence; returns the exit code (the child
// instance's in a parent instance, run_code's in a child instance).
int launcher_main(int argc, wchar_t **argv);

// Child instance exactly when ZELBAR_ONEFILE_PARENT names a running process that runs this
// very executable file (final path, short directory part, compared unit for unit).
Role decide_role();

// Parent instance: sets the hand-over variables, starts the own executable again with the same
// arguments and standard handles, waits for it, cleans up and returns its exit code.
int launch_child_instance(wchar_t **argv);
// Fills the child command line: the own module path, then the arguments of GetCommandLineW as
// the system splits them, each quoted by append_quoted_argument.
void build_child_command_line();
void append_quoted_argument(const wchar_t *argument);

// Child instance: loads the application DLL from the target directory and returns what its
// run_code export returns.
int start_application_dll(int argc, wchar_t **argv);
