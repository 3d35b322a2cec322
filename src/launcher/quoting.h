// Quoting of one argument for a command line that both CommandLineToArgvW and the C run time's
// parser split back into the same argument. Pure: no platform calls.
#pragma once

#include "paths/wide_path.h"

// An argument without space, tab, line feed, vertical tab or quotation mark is appended as it
// is. An empty argument is appended as "" so that it survives the round trip. Any other is
// enclosed in quotation marks; n backslashes before a quotation mark become 2n + 1 and a
// backslash, n backslashes at the end become 2n, other backslashes stay single. Every append is
// bounded by the builder's capacity; overflow aborts.
void append_quoted_argument_to(WideBuilder &line, const wchar_t *argument);
