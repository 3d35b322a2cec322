// The process environment by ASCII name. Names are constants of at most 39 characters; a
// longer name, or a byte that does not widen to one unit, aborts. Values are UTF-16.
#pragma once

#include <stdint.h>

// A heap copy of the value (release it with rt_free), or null when the variable is not set,
// is set to an empty value, does not fit 32,767 characters, or the copy cannot be allocated.
wchar_t *read_environment_variable(const char *name);
// True, with the number in *number, when the variable is set to a whole unsigned 32-bit decimal
// number as the run time's conversion reads it (leading white space and a sign accepted, no
// range error, nothing left over). False when it is not set, empty, or anything else.
bool read_number_variable(const char *name, uint32_t *number);
// Results of the system calls are not looked at.
void set_environment_variable(const char *name, const wchar_t *value);
void clear_environment_variable(const char *name);

#define ENV_PARENT "ZELBAR_ONEFILE_PARENT"
#define ENV_START "ZELBAR_ONEFILE_START"
#define ENV_TIME_US "ZELBAR_ONEFILE_TIME_US"
#define ENV_RANDOM "ZELBAR_ONEFILE_RANDOM"
#define ENV_DIRECTORY "ZELBAR_ONEFILE_DIRECTORY"
#define ENV_ORIGINAL_ARGV0 "ZELBAR_ORIGINAL_ARGV0"
#define ENV_NESTING "ZELBAR_ONEFILE_NESTING"
