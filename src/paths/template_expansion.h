// Path templates: UTF-16 text with keys in braces ({TEMP}, {PID}, {RANDOM}, ...), matched
// without regard to ASCII case. {RANDOM}, {TIME_US} and {TIME} are generated once and pinned in
// the environment, so every later expansion in this process and in the processes it starts
// writes the same text; {PID} takes ZELBAR_ONEFILE_PARENT when it is set.
#pragma once

#include <stdint.h>

// Expands `path_template` into `output` of `capacity` units (terminator included), replacing
// what it held. True when the whole template was expanded. False for a key that is not known
// (the empty key included), a literal character that does not fit, a shell folder that the
// system does not supply, or a temporary folder that the system cannot name; the output then
// holds the text up to that point. Aborts when a key's value does not fit, when {PROGRAM} has no
// argument to take, or when ZELBAR_ONEFILE_PARENT holds a non-digit for {PID}.
bool expand_path_template(wchar_t *output, const wchar_t *path_template, uint64_t capacity);

enum : unsigned { NUMBER_TEXT_CAPACITY = 128 };

// A number formatted with the run time ("%ld" with a long, "%06ld", "%lld" with a long long) into 128 bytes and widened one
// byte at a time into `text`; a byte that does not give exactly one unit, or a text that does
// not fit, aborts. The process ID of ZELBAR_ONEFILE_PARENT and the pinned times are made so.
void format_number_text(wchar_t (&text)[NUMBER_TEXT_CAPACITY], const char *format, ...);
