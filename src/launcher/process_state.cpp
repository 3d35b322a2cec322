/*
 * Storage for the two shared paths; empty text means unset.
 */
#include "launcher/process_state.h"

WidePath target_directory;
WidePath application_dll_path;
