// Single-character conversion, classification, comparison and decimal parsing, each the
// "C"-locale behaviour of the Microsoft run time function named in runtime.h. Pure: no
// Windows calls.
#include "runtime/runtime.h"

int rt_mbtowc(wchar_t *out, char byte) {
  // The "C" locale has no multibyte characters: each byte is the unit of the same value. The
  // launcher widens only ASCII (variable names, digits), where every run time agrees; above
  // 0x7F this is the Microsoft run time's answer (Latin-1 values), kept rather than refused so
  // that the function means what its name says.
  wchar_t unit = static_cast<wchar_t>(static_cast<unsigned char>(byte));
  if (out) *out = unit;
  return unit == L'\0' ? 0 : 1;
}

bool rt_iswdigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

namespace {

wchar_t fold_ascii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

// iswspace of the Microsoft run time, which asks the system's character types (C1_SPACE) for
// every unit: the C white space (tab, line feed, vertical tab, form feed, carriage return,
// space) and the Unicode spaces. The list is the one seen from wcstoul under Wine 8.
bool is_wide_space(wchar_t c) {
  uint16_t u = static_cast<uint16_t>(c);
  return (u >= 0x0009 && u <= 0x000D) || u == 0x0020 || u == 0x00A0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000;
}

// The digit value that the Microsoft run time's wcstoul gives a unit (its _wchartodigit), or
// -1: besides '0'..'9' it reads the decimal digits of 17 other scripts, each a run of ten
// units from the zero below. The launcher never writes such digits; reading them as the
// Microsoft run time does keeps decide_role's answer the same as with that run time.
int decimal_digit_value(wchar_t c) {
  static const uint16_t zeros[] = {0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66,
                                   0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10};
  uint16_t u = static_cast<uint16_t>(c);
  for (uint16_t zero : zeros)
    if (u >= zero && u < zero + 10) return u - zero;
  return -1;
}

}  // namespace

int rt_wcsicmp(const wchar_t *a, const wchar_t *b) {
  // Both sides fold to lower case, as _wcsicmp does, so '_' (0x5F) sorts before letters.
  for (;; ++a, ++b) {
    int x = static_cast<uint16_t>(fold_ascii(*a));
    int y = static_cast<uint16_t>(fold_ascii(*b));
    if (x != y || x == 0) return x - y;
  }
}

uint32_t rt_wcstoul10(const wchar_t *text, const wchar_t **end, bool *range_error) {
  const wchar_t *p = text;
  while (is_wide_space(*p)) ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') {
    negative = *p == L'-';
    ++p;
  }
  uint32_t value = 0;
  bool overflow = false;
  const wchar_t *digits = p;
  for (; decimal_digit_value(*p) >= 0; ++p) {
    uint32_t digit = static_cast<uint32_t>(decimal_digit_value(*p));
    if (value > (0xFFFFFFFFu - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  if (range_error) *range_error = overflow;
  if (p == digits) {
    // No digit: nothing is consumed, not even the white space or the sign.
    if (end) *end = text;
    return 0;
  }
  if (end) *end = p;
  if (overflow) return 0xFFFFFFFFu;
  return negative ? 0u - value : value;
}

size_t rt_strlen(const char *s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

size_t rt_wcslen(const wchar_t *s) {
  size_t n = 0;
  while (s[n] != L'\0') ++n;
  return n;
}

int rt_wcscmp(const wchar_t *a, const wchar_t *b) {
  for (;; ++a, ++b) {
    int x = static_cast<uint16_t>(*a);
    int y = static_cast<uint16_t>(*b);
    if (x != y || x == 0) return x - y;
  }
}
