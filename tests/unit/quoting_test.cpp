/*
 * Checks how single arguments are quoted for a Windows command line and appended to a fixed-size
 * line. One test compares exact text, one splits whole lines again and expects the same arguments
 * back, and one fills the buffer to its limit. Each line is reset before anything is appended to
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/quoting.h"
#include "runtime/runtime.h"
#include "win32.h"

namespace {

// The buffer is shared by all calls; returning a std::wstring copies the text out before the next
// call overwrites it.
std::wstring quoted(const wchar_t *argument) {
  static wchar_t text[64];
  WideBuilder line = {text, 64, 0};
  builder_reset(line);
  append_quoted_argument_to(line, argument);
  return text;
}

struct QuotingCase {
  const wchar_t *argument;
  const wchar_t *expected;
};

// In a quoted argument, n backslashes before a quote become 2n + 1, and those at the end are
// doubled so that the closing quote is not escaped.
TEST(AppendQuotedArgument, QuotesOnlyWhatNeedsIt) {
  const QuotingCase cases[] = {
      {L"plain", L"plain"},
      {L"C:\\dir\\file.txt", L"C:\\dir\\file.txt"},  // backslashes alone are no reason
      {L"trailing\\", L"trailing\\"},
      {L"a b", L"\"a b\""},
      {L"a\tb", L"\"a\tb\""},
      {L"a\nb", L"\"a\nb\""},
      {L"a\vb", L"\"a\vb\""},
      {L"a\"b", L"\"a\\\"b\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},          // n = 1 before a quote: 3
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},     // n = 2: 5
      {L"a\\\\\\\"b", L"\"a\\\\\\\\\\\\\\\"b\""}, // n = 3: 7
      {L"dir with space\\", L"\"dir with space\\\\\""},
      {L"x y\\\\", L"\"x y\\\\\\\\\""},
      {L"a\\b c", L"\"a\\b c\""},               // inner backslashes stay single
      {L"", L"\"\""},                             // empty arguments survive
      {L"\"", L"\"\\\"\""},
  };
  for (const QuotingCase &c : cases) EXPECT_EQ(quoted(c.argument), c.expected) << "argument: " << c.argument;
}

// Splitting a quoted line again gives the arguments back, with both splitters the launcher's
// two instances use: the system's for the parent, the C run time's rules for the child.
TEST(AppendQuotedArgument, RoundTripsThroughBothSplitters) {
  const std::vector<std::vector<std::wstring>> vectors = {
      {L"a", L"b c", L"", L"d"},
      {L"tab\there", L"line\nfeed", L"vertical\vtab"},
      {L"\"", L"\\\"", L"\\\\\"", L"\\\\\\\"x"},
      {L"end\\", L"end with space\\", L"\\\\server\\share dir\\"},
      {L"\x00e9t\x00e9", L"\x65e5\x672c", L"\xd83d\xde00 x"},
      {L"", L""},
  };
  for (const auto &arguments : vectors) {
    static wchar_t text[4096];
    WideBuilder line = {text, 4096, 0};
    builder_reset(line);
    // A program name comes first because CommandLineToArgvW splits the first item by rules of its
    // own; the arguments under test therefore start at index 1.
    builder_append(line, L"C:\\app.exe", 10);
    for (const auto &argument : arguments) {
      builder_append_unit(line, L' ');
      append_quoted_argument_to(line, argument.c_str());
    }
    int count = 0;
    wchar_t **system = CommandLineToArgvW(text, &count);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1) << text;
    std::vector<wchar_t> storage(rt_wcslen(text) + 1);
    std::vector<wchar_t *> ours(rt_count_arguments(text) + 1);
    ASSERT_EQ(rt_parse_command_line(text, storage.data(), ours.data()), count) << text;
    for (size_t i = 0; i < arguments.size(); ++i) {
      EXPECT_EQ(system[i + 1], arguments[i]) << text;
      EXPECT_EQ(ours[i + 1], arguments[i]) << text;
    }
    // CommandLineToArgvW returns one block that its caller must release with LocalFree.
    LocalFree(system);
  }
}

TEST(AppendQuotedArgumentDeathTest, AbortsInsteadOfOverrunningTheLine) {
  static wchar_t text[8];
  WideBuilder line = {text, 8, 0};
  builder_reset(line);
  append_quoted_argument_to(line, L"1234567");  // 7 units and the zero: exactly full
  EXPECT_EQ(std::wstring(text), L"1234567");
  builder_reset(line);
  // Eight units would fill the buffer and leave no room for the zero.
  EXPECT_EXIT(append_quoted_argument_to(line, L"12345678"), testing::ExitedWithCode(RT_ABORT_EXIT_CODE), "");
  // The abort above happened in the death test's own process, so the line is still empty here.
  // Seven units would fit bare, but the two quotes make nine.
  EXPECT_EXIT(append_quoted_argument_to(line, L"a b c d"), testing::ExitedWithCode(RT_ABORT_EXIT_CODE), "");
}

}  // namespace
