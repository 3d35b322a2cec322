// Text conversions between what Linux hands zelbar-pack (UTF-8 bytes: file names, command-line
// options) and what the image holds (UTF-16 units: archive names, settings, version strings).
#pragma once

#include <optional>
#include <string>

namespace pack {

// Strict UTF-8 to UTF-16. Returns nothing for any byte sequence that is not well-formed UTF-8:
// overlong forms, encoded surrogates, code points above U+10FFFF, truncated sequences. A file
// name that fails here has no faithful Windows spelling, so it is refused rather than guessed.
std::optional<std::u16string> utf8_to_utf16(const std::string &text);

// UTF-16 to UTF-8 for messages and listings; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(const std::u16string &text);

// The text as a C++ wide string literal for the mingw compiler (wchar_t is 16 bits there):
// printable ASCII other than '"', '\\' and '?' stands as it is, every other unit as a \x escape
// of four hex digits. The literal is split after each escape (L"a\x00e9" L"b") so that a hex
// digit that follows can never be read as part of the escape.
std::string cpp_wide_literal(const std::u16string &text);

}  // namespace pack
