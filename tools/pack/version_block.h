// The version number and the version block (the platform's VS_VERSIONINFO) of an image.
// The block is built here as bytes and handed to windres as a plain resource: windres's own
// VERSIONINFO statement writes structure version 1.0 where the image needs 0, and its string
// lexer cannot carry arbitrary user text (quotes, non-ASCII) through an .rc file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pack {

// A.B.C.D, each part a decimal number of at most 65535.
using VersionNumber = std::array<uint16_t, 4>;

// Parses "A.B.C.D": exactly four parts, each one or more ASCII digits with a value of at most
// 65535. Nothing else is accepted (no sign, no space, no empty part, no fifth part).
std::optional<VersionNumber> parse_version(const std::string &text);

// "A.B.C.D" in plain decimal, the form the image stores ("01.2.3.4" reads back as "1.2.3.4").
std::string format_version(const VersionNumber &version);

// What the block says, in the order the image carries it.
struct VersionStrings {
  std::u16string company_name;
  std::u16string product_name;
  std::u16string file_description;
  std::u16string product_version;
  std::u16string file_version;
  std::u16string original_filename;
  std::u16string internal_name;
};

// The VS_VERSIONINFO block: fixed information (signature 0xFEEF04BD, structure version 0, the
// file and product version `number`, flags mask 0x3F, flags 0, OS 0x4, type 0x1 application,
// subtype and date 0), one StringFileInfo table "000004b0" with the seven strings in the order
// above, and VarFileInfo\Translation 0x0000, 0x04B0. Each node starts at a 32-bit boundary of the
// block; a string's value length counts UTF-16 units with the terminating zero. Returns nothing
// when the block would pass the 65535 bytes its 16-bit length field can state.
std::optional<std::vector<uint8_t>> build_version_block(const VersionNumber &number, const VersionStrings &strings);

}  // namespace pack
