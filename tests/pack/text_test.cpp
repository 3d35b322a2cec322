// UTF-8 to UTF-16 and back, and the wide literals of the generated settings file.
#include <gtest/gtest.h>

#include "../../tools/pack/text.h"

namespace {

using pack::cpp_wide_literal;
using pack::utf16_to_utf8;
using pack::utf8_to_utf16;

// Checks the text conversions in both directions and the C++ literals made from UTF-16. Decoding
// is strict and gives no value for ill-formed input, while encoding always yields text and puts
// U+FFFD in place of a lone surrogate. Each table row is independent; for rows marked invalid, the
// utf16 field is not looked at.
struct Utf8Case {
  const char *label;
  std::string utf8;
  bool valid;
  std::u16string utf16;
};

// The rows sit on both sides of each boundary: ED 9F BF is the last character before the
// surrogates and ED A0 80 the first one refused, F4 8F BF BF is the highest code point and F4 90
// 80 80 the next.
TEST(Utf8ToUtf16, Table) {
  const Utf8Case cases[] = {
      // well-formed
      {"empty", "", true, u""},
      {"ASCII", "data\\x.txt", true, u"data\\x.txt"},
      {"two-byte", "caf\xC3\xA9", true, u"caf\u00e9"},
      {"three-byte", "\xE2\x82\xAC", true, u"\u20ac"},
      {"last BMP before surrogates", "\xED\x9F\xBF", true, u"\ud7ff"},
      {"first after surrogates", "\xEE\x80\x80", true, u"\ue000"},
      {"four-byte, surrogate pair", "\xF0\x9F\x98\x80", true, u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
      // ill-formed
      {"lone continuation byte", "\x80", false, u""},
      {"overlong slash C0 AF", "\xC0\xAF", false, u""},
      {"overlong three-byte", "\xE0\x80\xAF", false, u""},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false, u""},
      {"encoded high surrogate", "\xED\xA0\x80", false, u""},
      {"encoded low surrogate", "\xED\xBF\xBF", false, u""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, u""},
      {"F5 lead byte", "\xF5\x80\x80\x80", false, u""},
      {"FF byte", "a\xFF", false, u""},
      {"truncated two-byte", "a\xC3", false, u""},
      {"truncated four-byte", "\xF0\x9F\x98", false, u""},
      {"lead byte then ASCII", "\xC3(", false, u""},
      {"Latin-1 spelling", "caf\xE9", false, u""},
  };
  for (const Utf8Case &c : cases) {
    const auto got = utf8_to_utf16(c.utf8);
    EXPECT_EQ(got.has_value(), c.valid) << c.label;
    // Text is compared only for rows meant to be valid; a wrongly accepted one has already failed
    // above.
    if (got && c.valid) {
      EXPECT_EQ(*got, c.utf16) << c.label;
    }
  }
}

TEST(Utf16ToUtf8, RoundTripsAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"caf\u00e9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // The literal is split since "a" is a hex digit and would be read as part of the escape before
  // it.
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00), u'a'}), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', char16_t(0xD83D)}), "a\xEF\xBF\xBD");
}

struct LiteralCase {
  std::u16string text;
  const char *literal;
};

// Each escape closes its literal and opens another, because \x takes all hex digits that follow:
// joined, the é row would read \x00e9abc. An escape at the end therefore leaves an empty L"".
// U+1F600 is escaped as its two units, d83d and de00.
TEST(CppWideLiteral, Table) {
  const LiteralCase cases[] = {
      {u"", "L\"\""},
      {u"Tesmira", "L\"Tesmira\""},
      {u"Quorvel LLC", "L\"Quorvel LLC\""},
      {u"{TEMP}\\onefile_{PID}", "L\"{TEMP}\\x005c\" L\"onefile_{PID}\""},
      {u"a\"b", "L\"a\\x0022\" L\"b\""},
      {u"why?", "L\"why\\x003f\" L\"\""},
      {u"caf\u00e9" u"abc", "L\"caf\\x00e9\" L\"abc\""},  // the hex digits after the escape stay apart
      {u"\U0001F600", "L\"\\xd83d\" L\"\\xde00\" L\"\""},
      {u"tab\there", "L\"tab\\x0009\" L\"here\""},
  };
  for (const LiteralCase &c : cases) EXPECT_EQ(cpp_wide_literal(c.text), c.literal);
}

}  // namespace
