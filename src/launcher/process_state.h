// Process-wide state of one launcher process, in static storage, zero at process start.
// The target directory is fixed before the console handler is registered and only read after;
// the unpacking-started flag and the child process handle are shared with the handler thread
// and go through cleanup.h, never directly.
#pragma once

#include "paths/wide_path.h"

enum class Role { parent_instance, child_instance };

extern WidePath target_directory;      // expanded template, made absolute in place
extern WidePath application_dll_path;  // target directory + "\" + first entry's name
