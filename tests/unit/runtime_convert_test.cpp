// The conversions against the mingw run time's own functions (msvcrt.dll under Wine) on the
// same inputs: wcstoul, mbtowc, _wcsicmp, and the C string functions.
#include <errno.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include "runtime/runtime.h"

namespace {

struct Parsed {
  uint32_t value;
  ptrdiff_t consumed;
  bool range_error;
};

Parsed parse_ours(const wchar_t *text) {
  const wchar_t *end = nullptr;
  bool range_error = true;  // proves that every call assigns it
  uint32_t value = rt_wcstoul10(text, &end, &range_error);
  return {value, end - text, range_error};
}

Parsed parse_reference(const wchar_t *text) {
  wchar_t *end = nullptr;
  errno = 0;
  unsigned long value = wcstoul(text, &end, 10);
  return {static_cast<uint32_t>(value), end - text, errno == ERANGE};
}

std::string units(const wchar_t *text) {
  std::string s;
  for (; *text; ++text) s += *text < 0x80 ? std::string(1, static_cast<char>(*text)) : "\\u" + std::to_string(*text);
  return s;
}

TEST(RuntimeWcstoul, AsWcstoul) {
  const wchar_t *cases[] = {
      L"0", L"7", L"00012", L"4294967295", L"4294967296", L"99999999999", L"18446744073709551616",
      L"123456789012345678901234567890",
      // signs: a minus negates in unsigned arithmetic
      L"+7", L"-7", L"-1", L"-4294967295", L"+-7", L"-+7", L"--7", L"+", L"-",
      // white space before, never after the sign
      L" 42", L"\t\n\v\f\r 42", L"- 5", L"  -", L"  ", L"", L"\u3000" L"42", L"\u00a0-3",
      // where the digits end
      L"12a", L"12 ", L"1.5", L"0x10", L"12\u0661", L"\u0661\u0662", L"\uff19", L"4294967295x", L"4294967296z",
  };
  for (const wchar_t *text : cases) {
    SCOPED_TRACE(units(text));
    Parsed ours = parse_ours(text), reference = parse_reference(text);
    EXPECT_EQ(ours.value, reference.value);
    EXPECT_EQ(ours.consumed, reference.consumed);
    EXPECT_EQ(ours.range_error, reference.range_error);
  }
}

// Below -4294967295 the Microsoft run time gives ULONG_MAX, as for every overflow; Wine's
// msvcrt gives 1 there. Range error and end agree; the value is the Microsoft one.
TEST(RuntimeWcstoul, NegativeOverflowGivesAllOnes) {
  for (const wchar_t *text : {L"-4294967296", L"-99999999999999999999999"}) {
    SCOPED_TRACE(units(text));
    Parsed ours = parse_ours(text), reference = parse_reference(text);
    EXPECT_EQ(ours.value, 0xFFFFFFFFu);
    EXPECT_EQ(ours.consumed, reference.consumed);
    EXPECT_TRUE(ours.range_error);
    EXPECT_TRUE(reference.range_error);
  }
}

// Every unit as the first of a text, alone and before a digit: the white space and the digits
// of the Microsoft run time, whole.
TEST(RuntimeWcstoul, EveryLeadingUnitAsWcstoul) {
  int mismatches = 0;
  for (unsigned u = 1; u <= 0xFFFF && mismatches < 10; ++u) {
    for (const wchar_t *tail : {L"", L"7", L"-7"}) {
      std::wstring text(1, static_cast<wchar_t>(u));
      text += tail;
      Parsed ours = parse_ours(text.c_str()), reference = parse_reference(text.c_str());
      if (ours.value != reference.value || ours.consumed != reference.consumed || ours.range_error != reference.range_error) {
        ADD_FAILURE() << "unit " << u << " before \"" << units(tail) << "\"";
        ++mismatches;
      }
    }
  }
}

TEST(RuntimeWcstoul, NullEndAndRangeAreAllowed) {
  EXPECT_EQ(rt_wcstoul10(L"  815", nullptr, nullptr), 815u);
  EXPECT_EQ(rt_wcstoul10(L"4294967296", nullptr, nullptr), 0xFFFFFFFFu);
}

// All 256 bytes against mbtowc in the "C" locale. Both give the unit of the same value: the
// launcher widens only ASCII, where that is the only answer, and above 0x7F this is the
// Microsoft run time's own (Latin-1), so nothing is refused.
TEST(RuntimeMbtowc, EveryByteAsMbtowc) {
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char byte = static_cast<char>(b);
    wchar_t ours = 0xBEEF, reference = 0xBEEF;
    int result = rt_mbtowc(&ours, byte);
    EXPECT_EQ(result, mbtowc(&reference, &byte, 1));
    EXPECT_EQ(ours, reference);
    EXPECT_EQ(ours, static_cast<wchar_t>(b));
    EXPECT_EQ(result, b == 0 ? 0 : 1);
    EXPECT_EQ(rt_mbtowc(nullptr, byte), result);
  }
}

TEST(RuntimeIswdigit, AsciiDigitsOnly) {
  for (unsigned u = 0; u <= 0xFFFF; ++u)
    EXPECT_EQ(rt_iswdigit(static_cast<wchar_t>(u)), u >= '0' && u <= '9') << u;
}

int sign(int x) { return (x > 0) - (x < 0); }

// Every pair of ASCII units, and texts of different lengths, against _wcsicmp: the same sign.
TEST(RuntimeWcsicmp, AsciiAsWcsicmp) {
  for (wchar_t a = 1; a < 0x80; ++a)
    for (wchar_t b = 1; b < 0x80; ++b) {
      const wchar_t x[] = {a, L'\0'}, y[] = {b, L'\0'};
      ASSERT_EQ(sign(rt_wcsicmp(x, y)), sign(_wcsicmp(x, y))) << int(a) << " " << int(b);
    }
  const wchar_t *texts[] = {L"", L"a", L"A", L"ab", L"AB", L"aB_", L"ab[", L"Kernel32.dll", L"KERNEL32.DLL", L"kernel32.dl"};
  for (const wchar_t *a : texts)
    for (const wchar_t *b : texts) EXPECT_EQ(sign(rt_wcsicmp(a, b)), sign(_wcsicmp(a, b))) << units(a) << " " << units(b);
}

// Ours alone: only ASCII letters fold; _wcsicmp also folds other letters.
TEST(RuntimeWcsicmp, OtherUnitsCompareExactly) {
  EXPECT_NE(rt_wcsicmp(L"\u00c9", L"\u00e9"), 0);
  EXPECT_EQ(rt_wcsicmp(L"\u00e9A", L"\u00e9a"), 0);
  EXPECT_LT(rt_wcsicmp(L"a", L"\uffff"), 0);  // units compare unsigned
}

TEST(RuntimeStrings, AsTheCFunctions) {
  for (const char *s : {"", "a", "Error, load DLL."}) EXPECT_EQ(rt_strlen(s), strlen(s));
  const wchar_t *texts[] = {L"", L"a", L"b", L"ab", L"a\u00e9", L"a\uffff", L"A"};
  for (const wchar_t *a : texts) {
    EXPECT_EQ(rt_wcslen(a), wcslen(a));
    for (const wchar_t *b : texts) EXPECT_EQ(sign(rt_wcscmp(a, b)), sign(wcscmp(a, b))) << units(a) << " " << units(b);
  }
}

}  // namespace
