// rt_format against the mingw run time's snprintf on the same inputs. Two references: the
// C99 snprintf that mingw-w64 gives C++ (its own formatter), checked at every capacity, and
// msvcrt.dll's _snprintf, checked where the result fits. Where the two disagree (msvcrt pads
// %05s with zeros) ours follows C99, and the row says so. %ls is compared on ASCII text only:
// for other text ours writes UTF-8, which neither reference does in the "C" locale.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "runtime/runtime.h"

namespace {

enum Reference { c99_and_msvcrt, c99_only };

template <typename... Args>
void check_format(Reference reference, const char *format, Args... args) {
  SCOPED_TRACE(format);
  char expected[256];
  int expected_length = snprintf(expected, sizeof expected, format, args...);
  ASSERT_GE(expected_length, 0);
  ASSERT_LT(expected_length, 200);
  size_t length = static_cast<size_t>(expected_length);
  char actual[256];
  EXPECT_EQ(rt_format(actual, sizeof actual, format, args...), expected_length);
  EXPECT_EQ(std::string(actual), std::string(expected));
  if (reference == c99_and_msvcrt) {
    char msvcrt[256];
    EXPECT_EQ(_snprintf(msvcrt, sizeof msvcrt, format, args...), expected_length);
    EXPECT_EQ(std::string(msvcrt, length), std::string(expected, length));
  }
  // Truncation: at most capacity - 1 bytes and a zero, and always the whole length returned.
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{2}, length / 2 + 1, length, length + 1}) {
    SCOPED_TRACE(capacity);
    char c99[256], ours[256];
    memset(c99, '#', sizeof c99);
    memset(ours, '#', sizeof ours);
    EXPECT_EQ(rt_format(ours, capacity, format, args...), snprintf(c99, capacity, format, args...));
    EXPECT_EQ(std::string(ours, capacity + 1), std::string(c99, capacity + 1));
  }
}

TEST(RuntimeFormat, DecimalAsSnprintf) {
  check_format(c99_and_msvcrt, "%d", 0);
  check_format(c99_and_msvcrt, "%d", -1);
  check_format(c99_and_msvcrt, "%d", INT32_MIN);
  check_format(c99_and_msvcrt, "%d", INT32_MAX);
  check_format(c99_and_msvcrt, "%ld", 4242L);
  check_format(c99_and_msvcrt, "%ld", -2147483647L - 1);
  check_format(c99_and_msvcrt, "%ld", static_cast<long>(0xFFFFFFFEu));  // error codes above 2^31
  check_format(c99_and_msvcrt, "%lld", 0LL);
  check_format(c99_and_msvcrt, "%lld", 133801234567890123LL);
  check_format(c99_and_msvcrt, "%lld", INT64_MIN);
  check_format(c99_and_msvcrt, "%lld", INT64_MAX);
  check_format(c99_and_msvcrt, "%u", 4294967295u);
  check_format(c99_and_msvcrt, "%lu", 4294967295ul);
  check_format(c99_and_msvcrt, "%llu", UINT64_MAX);
}

TEST(RuntimeFormat, HexadecimalAsSnprintf) {
  check_format(c99_and_msvcrt, "%x", 0u);
  check_format(c99_and_msvcrt, "%x", 0xDEADBEEFu);
  check_format(c99_and_msvcrt, "%lx", 0x7FFFFFFFul);
  check_format(c99_and_msvcrt, "%llx", 0xFEDCBA9876543210ull);
  check_format(c99_and_msvcrt, "%08x", 0xABCu);
  check_format(c99_and_msvcrt, "%-8x|", 0xABCu);
}

TEST(RuntimeFormat, WidthAndFlagsAsSnprintf) {
  check_format(c99_and_msvcrt, "%06ld", 42L);      // {TIME_US}
  check_format(c99_and_msvcrt, "%06ld", 999999L);
  check_format(c99_and_msvcrt, "%06ld", 1234567L);  // wider than the width: no cut
  check_format(c99_and_msvcrt, "%06ld", -42L);      // sign before the zeros
  check_format(c99_and_msvcrt, "%6ld", -42L);
  check_format(c99_and_msvcrt, "%-6ld|", -42L);
  check_format(c99_and_msvcrt, "%-06ld|", 42L);  // "-" wins over "0"
  check_format(c99_and_msvcrt, "%0-6d|", 42);
  check_format(c99_and_msvcrt, "%020lld", -5LL);
  check_format(c99_and_msvcrt, "%1d", 12345);
  check_format(c99_and_msvcrt, "%5s|", "ab");
  check_format(c99_and_msvcrt, "%-5s|", "ab");
  check_format(c99_and_msvcrt, "%1s|", "abc");
  check_format(c99_and_msvcrt, "%3c|", 'q');
  check_format(c99_and_msvcrt, "%-3c|", 'q');
  check_format(c99_only, "%05s|", "ab");  // msvcrt pads with zeros; "0" is for numbers only
  check_format(c99_only, "%03c|", 'q');
}

TEST(RuntimeFormat, TextAsSnprintf) {
  check_format(c99_and_msvcrt, "plain text, no directive");
  check_format(c99_and_msvcrt, "");
  check_format(c99_and_msvcrt, "100%%");
  check_format(c99_and_msvcrt, "%s", "");
  check_format(c99_and_msvcrt, "[%s]", "Error, load DLL.");
  check_format(c99_and_msvcrt, "%c", 'A');
  check_format(c99_and_msvcrt, "%ls", L"");
  check_format(c99_and_msvcrt, "'%ls'", L"C:\\users\\me\\Temp\\onefile_42_000123_AbC");
  check_format(c99_and_msvcrt, "%-6ls|", L"ab");
  check_format(c99_and_msvcrt, "%6ls|", L"ab");
  check_format(c99_and_msvcrt, "%s", static_cast<const char *>(nullptr));
  check_format(c99_and_msvcrt, "%ls", static_cast<const wchar_t *>(nullptr));
}

TEST(RuntimeFormat, MessagesAsSnprintf) {
  check_format(c99_and_msvcrt, "%s ([Error %ld] %s)\n", "Error, couldn't launch child", 2L,
               "The system cannot find the file specified.");
  check_format(c99_and_msvcrt, "%s ([Error %ld] %s)\n", "Error, load DLL.", static_cast<long>(0x8007007Eu), "");
  check_format(c99_and_msvcrt, "Error, failed to open '%ls' for writing.\n", L"C:\\t\\a.dll");
  check_format(c99_and_msvcrt, "%d %ld %lld %u %x %s %c %ls", -1, 2L, 3LL, 4u, 255u, "s", 'c', L"w");
}

// Ours alone: %ls writes UTF-8, and an unpaired surrogate becomes U+FFFD.
TEST(RuntimeFormat, WideTextIsUtf8) {
  struct Case {
    const wchar_t *text;
    const char *utf8;
  } cases[] = {
      {L"\u00e9", "\xc3\xa9"},
      {L"\u20ac", "\xe2\x82\xac"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},                // a surrogate pair
      {L"a\xd800z", "a\xef\xbf\xbdz"},                    // lone high surrogate
      {L"a\xdc00z", "a\xef\xbf\xbdz"},                    // lone low surrogate
      {L"\xd800", "\xef\xbf\xbd"},                        // high surrogate at the end
      {L"\xdc00\xd800", "\xef\xbf\xbd\xef\xbf\xbd"},      // reversed pair
      {L"C:\\\u00fcber\\\u4e2d.dll", "C:\\\xc3\xbc" "ber\\\xe4\xb8\xad.dll"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.utf8);
    char buffer[64];
    EXPECT_EQ(rt_format(buffer, sizeof buffer, "%ls", c.text), static_cast<int>(strlen(c.utf8)));
    EXPECT_STREQ(buffer, c.utf8);
  }
  char buffer[64];
  EXPECT_EQ(rt_format(buffer, sizeof buffer, "%4ls|", L"\u00e9"), 5);  // the width counts bytes
  EXPECT_STREQ(buffer, "  \xc3\xa9|");
  EXPECT_EQ(rt_format(buffer, 2, "%ls", L"\u00e9"), 2);  // a cut may split a sequence, as snprintf's
  EXPECT_STREQ(buffer, "\xc3");
}

// Ours alone: a directive outside the list is copied as it stands.
TEST(RuntimeFormat, UnknownDirectiveIsCopied) {
  char buffer[64];
  EXPECT_EQ(rt_format(buffer, sizeof buffer, "%y|%5q|%lc|%lls|%", 1), 17);
  EXPECT_STREQ(buffer, "%y|%5q|%lc|%lls|%");
}

}  // namespace
