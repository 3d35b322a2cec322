// The argument vector: splitting a command line by the Microsoft C run time's rules (2008 and
// later). Pure: no Windows calls, so the parser links into the tests and is checked there.
#include "runtime/runtime.h"

// Defined here rather than in start.cpp so that code which reads the argument vector also links
// into test executables (which have no zelbar_start); start-up fills them before wWinMain.
int rt_argc = 0;
wchar_t **rt_argv = nullptr;

namespace {

bool is_separator(wchar_t c) { return c == L' ' || c == L'\t'; }

// Walks the program name, the first argument. The Microsoft run time gives it no escapes,
// because a file name holds no quote: every quote toggles quoting and is dropped, backslashes
// are literal, and the name ends at the first space or tab outside quotes (or at the end).
// So "C:\a b\x.exe" gives C:\a b\x.exe, and a quote inside a name, a"b c"d, gives ab cd.
// Writes the units through `out` unless it is null; returns the position after the name.
const wchar_t *scan_program_name(const wchar_t *p, wchar_t *&out) {
  bool quoted = false;
  for (; *p != L'\0'; ++p) {
    if (*p == L'"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && is_separator(*p)) break;
    if (out) *out++ = *p;
  }
  return p;
}

// Walks one later argument, starting at its first unit (not a separator, not the end).
// 2n backslashes and a quote: n backslashes, and the quote toggles quoting; 2n+1 backslashes
// and a quote: n backslashes and a literal quote; backslashes before anything else are
// literal. Inside quotes, "" is a literal quote and quoting goes on.
const wchar_t *scan_argument(const wchar_t *p, wchar_t *&out) {
  bool quoted = false;
  while (*p != L'\0' && (quoted || !is_separator(*p))) {
    size_t backslashes = 0;
    while (*p == L'\\') {
      ++backslashes;
      ++p;
    }
    if (*p == L'"') {
      for (size_t i = 0; i < backslashes / 2; ++i)
        if (out) *out++ = L'\\';
      if (backslashes % 2 == 1) {
        if (out) *out++ = L'"';
      } else if (quoted && p[1] == L'"') {
        if (out) *out++ = L'"';
        ++p;
      } else {
        quoted = !quoted;
      }
      ++p;
      continue;
    }
    for (size_t i = 0; i < backslashes; ++i)
      if (out) *out++ = L'\\';
    // The backslashes may have run up to the end or to a separator outside quotes.
    if (*p == L'\0' || (!quoted && is_separator(*p))) break;
    if (out) *out++ = *p;
    ++p;
  }
  return p;
}

// The one walk behind counting and parsing; `text` and `argv` are both null when counting.
// Every argument's units plus its terminator never outnumber the units it was read from plus
// the separator or end behind it, so wcslen(line) + 1 units of text always suffice.
int split_command_line(const wchar_t *line, wchar_t *text, wchar_t **argv) {
  int count = 1;
  if (argv) argv[0] = text;
  const wchar_t *p = scan_program_name(line, text);
  if (text) *text++ = L'\0';
  for (;;) {
    while (is_separator(*p)) ++p;
    if (*p == L'\0') break;
    if (argv) argv[count] = text;
    ++count;
    p = scan_argument(p, text);
    if (text) *text++ = L'\0';
  }
  if (argv) argv[count] = nullptr;
  return count;
}

}  // namespace

int rt_count_arguments(const wchar_t *line) { return split_command_line(line, nullptr, nullptr); }

int rt_parse_command_line(const wchar_t *line, wchar_t *text, wchar_t **argv) {
  return split_command_line(line, text, argv);
}

const wchar_t *rt_skip_program_name(const wchar_t *line) {
  wchar_t *no_output = nullptr;
  const wchar_t *p = scan_program_name(line, no_output);
  while (is_separator(*p)) ++p;
  return p;
}
