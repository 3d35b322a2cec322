/*
 * Quotes one argument in a single pass, holding back each run of backslashes until the unit after
 * it decides how many to write.
 */
#include "launcher/quoting.h"

#include "runtime/runtime.h"

static bool needs_quotes(const wchar_t *argument) {
  for (const wchar_t *c = argument; *c != 0; ++c) {
    if (*c == L' ' || *c == L'\t' || *c == L'\n' || *c == L'\v' || *c == L'"') return true;
  }
  return false;
}

void append_quoted_argument_to(WideBuilder &line, const wchar_t *argument) {
  if (argument[0] == 0) {
    builder_append(line, L"\"\"", 2);
    return;
  }
  if (!needs_quotes(argument)) {
    builder_append(line, argument, rt_wcslen(argument));
    return;
  }
  builder_append_unit(line, L'"');
  const wchar_t *c = argument;
  for (;;) {
    size_t backslashes = 0;
    while (*c == L'\\') {
      ++backslashes;
      ++c;
    }
    if (*c == 0) {
      // The closing quotation mark comes next and a single backslash would escape it, so a final
      // run of 1 becomes 2.
      builder_append_repeated(line, L'\\', 2 * backslashes);
      break;
    }
    if (*c == L'"') {
      // The odd one escapes the mark itself: 1 backslash before it becomes 3.
      builder_append_repeated(line, L'\\', 2 * backslashes + 1);
    } else {
      builder_append_repeated(line, L'\\', backslashes);
    }
    builder_append_unit(line, *c);
    ++c;
  }
  builder_append_unit(line, L'"');
}
