#pragma once

#include <stdint.h>

// Appends the shell folder's current path (a CSIDL) to the string in `buffer` of `capacity`
// units; aborts when it does not fit. False, with the buffer untouched, when the system does not
// supply the folder. Trailing backslashes are left to the caller.
bool append_known_folder(wchar_t *buffer, int folder, uint64_t capacity);
