// The archive inside the payload stream: entries of (UTF-16LE name with its zero unit, 64-bit
// little-endian size, data), ended by an empty name. The first entry is the application DLL.
#pragma once

#include "launcher/process_state.h"

// Parent instance: writes every entry below the target directory, then closes the stream.
// Child instance: reads only the first entry's name, records the application DLL path and
// returns with the rest of the stream unread. Every failure ends the process.
void extract_archive(Role role);
