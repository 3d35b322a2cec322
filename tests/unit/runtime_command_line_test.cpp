// The command-line parser as a table: each line with the vector that the rules of runtime.h
// give it. Where CommandLineToArgvW follows the same rules the row is also checked against it;
// it differs for an empty line (it returns the executable's path), for argv[0] (it ends a
// quoted name at the closing quote and keeps quotes in an unquoted one), and for "" inside
// quotes (the rules before 2008: it ends quoting).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "win32.h"

namespace {

struct Case {
  const wchar_t *line;
  std::vector<std::wstring> argv;
  bool as_shell;  // CommandLineToArgvW gives the same vector
};

const Case cases[] = {
    // argv[0]
    {L"prog", {L"prog"}, true},
    {L"", {L""}, false},
    {L"\"C:\\Program Files\\x.exe\" a", {L"C:\\Program Files\\x.exe", L"a"}, true},
    {L"\"C:\\a b\\x.exe\"tail c", {L"C:\\a b\\x.exetail", L"c"}, false},
    {L"C:\\a\"b c\"d.exe e", {L"C:\\ab cd.exe", L"e"}, false},
    {L"\"C:\\dir\\\" x", {L"C:\\dir\\", L"x"}, true},  // no escapes in argv[0]
    {L"C:\\dir\\\\ x", {L"C:\\dir\\\\", L"x"}, true},
    {L"\"prog", {L"prog"}, true},
    {L"\"\" a", {L"", L"a"}, true},
    {L" prog a", {L"", L"prog", L"a"}, true},
    {L"\tprog", {L"", L"prog"}, true},
    // separators: space and tab only
    {L"p a b", {L"p", L"a", L"b"}, true},
    {L"p  a\t\tb  \t", {L"p", L"a", L"b"}, true},
    {L"p\ta", {L"p", L"a"}, true},
    {L"p a\nb\rc\vd", {L"p", L"a\nb\rc\vd"}, true},
    {L"p\na", {L"p\na"}, false},  // the shell ends an unquoted argv[0] at any white space
    // quotes
    {L"p \"a b\" c", {L"p", L"a b", L"c"}, true},
    {L"p a\"b\"c", {L"p", L"abc"}, true},
    {L"p a\"b c", {L"p", L"ab c"}, true},  // an open quote runs to the end
    {L"p \"\"", {L"p", L""}, true},
    {L"p \"\" \"\"", {L"p", L"", L""}, true},
    {L"p \"a\"\"b\"", {L"p", L"a\"b"}, true},
    {L"p \"a\"\"b c\"", {L"p", L"a\"b c"}, false},  // "" inside quotes: a quote, still quoted
    {L"p \"\"\"\"", {L"p", L"\""}, false},
    {L"p \"\"\"a b\"\"\"", {L"p", L"\"a b\""}, false},
    // backslashes
    {L"p a\\b", {L"p", L"a\\b"}, true},
    {L"p a\\\\b", {L"p", L"a\\\\b"}, true},
    {L"p \\", {L"p", L"\\"}, true},
    {L"p a\\\"b", {L"p", L"a\"b"}, true},
    {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}, true},
    {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}, true},
    {L"p \"a\\\\\"", {L"p", L"a\\"}, true},
    {L"p \\\\\\\\\"", {L"p", L"\\\\"}, true},
    {L"p \"\\\"\"", {L"p", L"\""}, true},
    {L"p \"C:\\a b\\\\\" x", {L"p", L"C:\\a b\\", L"x"}, true},
    // other units pass through
    {L"p \u00e9 \u4e2d\xd800", {L"p", L"\u00e9", L"\u4e2d\xd800"}, true},
};

std::string narrow(const std::wstring &text) {
  std::string s;
  for (wchar_t c : text) s += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\\u" + std::to_string(c);
  return s;
}

TEST(RuntimeCommandLine, SplitsByTheRules) {
  for (const Case &c : cases) {
    SCOPED_TRACE(narrow(c.line));
    int count = rt_count_arguments(c.line);
    ASSERT_EQ(count, static_cast<int>(c.argv.size()));
    // Exactly the sizes that runtime.h asks for, and a guard behind each to catch overruns.
    size_t text_units = wcslen(c.line) + 1;
    std::vector<wchar_t> text(text_units + 1, L'#');
    std::vector<wchar_t *> argv(static_cast<size_t>(count) + 2, reinterpret_cast<wchar_t *>(1));
    ASSERT_EQ(rt_parse_command_line(c.line, text.data(), argv.data()), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(std::wstring(argv[i]), c.argv[i]) << i;
    EXPECT_EQ(argv[count], nullptr);
    EXPECT_EQ(argv[count + 1], reinterpret_cast<wchar_t *>(1));
    EXPECT_EQ(text[text_units], L'#');
  }
}

TEST(RuntimeCommandLine, AsCommandLineToArgvWWhereTheRulesAgree) {
  for (const Case &c : cases) {
    if (!c.as_shell) continue;
    SCOPED_TRACE(narrow(c.line));
    int count = 0;
    wchar_t **shell = CommandLineToArgvW(c.line, &count);
    ASSERT_NE(shell, nullptr);
    std::vector<std::wstring> expected(shell, shell + count);
    LocalFree(shell);
    EXPECT_EQ(expected, c.argv);
  }
}

TEST(RuntimeCommandLine, RestAfterProgramName) {
  struct {
    const wchar_t *line, *rest;
  } rows[] = {
      {L"", L""},
      {L"prog", L""},
      {L"prog   a b", L"a b"},
      {L"\"C:\\a b\\x.exe\"\t \"c d\" e ", L"\"c d\" e "},
      {L"a\"b c\"d e", L"e"},
      {L" x", L"x"},
  };
  for (const auto &row : rows) EXPECT_EQ(std::wstring(rt_skip_program_name(row.line)), row.rest) << narrow(row.line);
}

}  // namespace
