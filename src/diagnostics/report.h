// Reporting operations. Every one of them but print_system_error ends the process; failures
// are never handed back to a caller.
#pragma once

#include <stdint.h>

// Plain line on standard output, then exit code 2.
[[noreturn]] void exit_with_message(const char *text);

// "%s ([Error %ld] %s)\n" on standard error: the text, the code as a signed 32-bit number and
// the system's US-English description of the code with its trailing CR and LF removed (empty
// when the system has none).
void print_system_error(const char *text, uint32_t code);

// print_system_error, then exit code 2. `code` is GetLastError() read right after the call
// that failed.
[[noreturn]] void exit_with_system_error(const char *text, uint32_t code);

// A formatted line (one "%ls" for `path`) on standard error, then exit code 2.
[[noreturn]] void exit_with_path_message(const char *format, const wchar_t *path);

// "Error, couldn't runtime expand spec '%ls'.\n" with the template, then abort.
[[noreturn]] void abort_after_expand_failure(const wchar_t *path_template);

// The end of the process at a limit: no message, no clean-up, nothing written past the buffer
// whose limit was reached. See rt_abort for the exit status.
[[noreturn]] void abort_process();
