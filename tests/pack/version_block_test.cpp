// The version number's form and the VS_VERSIONINFO block, read back node by node.
#include <gtest/gtest.h>

#include "../../tools/pack/version_block.h"

namespace {

using pack::parse_version;
using pack::VersionNumber;

struct VersionCase {
  const char *text;
  bool valid;
  VersionNumber number;
};

TEST(ParseVersion, Table) {
  const VersionCase cases[] = {
      {"1.21.0.0", true, {1, 21, 0, 0}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"65535.65535.65535.65535", true, {65535, 65535, 65535, 65535}},
      {"01.002.0003.4", true, {1, 2, 3, 4}},
      {"65536.0.0.0", false, {}},
      {"1.2.3.65536", false, {}},
      {"1.2.3.99999999999999999999", false, {}},
      {"1.2.3", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1.2..4", false, {}},
      {".1.2.3", false, {}},
      {"1.2.3.", false, {}},
      {"", false, {}},
      {"1.2.3.-4", false, {}},
      {"+1.2.3.4", false, {}},
      {" 1.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"1,2,3,4", false, {}},
      {"1.2.3.4a", false, {}},
      {"v1.2.3.4", false, {}},
      {"\xd9\xa1.2.3.4", false, {}},  // an Arabic-Indic digit is no ASCII digit
  };
  for (const VersionCase &c : cases) {
    const auto got = parse_version(c.text);
    EXPECT_EQ(got.has_value(), c.valid) << c.text;
    // A refused row that should be valid fails the check above without stopping the test, so an
    // empty result must not be dereferenced here.
    if (got && c.valid) {
      EXPECT_EQ(*got, c.number) << c.text;
    }
  }
}

TEST(FormatVersion, PlainDecimal) {
  EXPECT_EQ(pack::format_version({1, 21, 0, 0}), "1.21.0.0");
  EXPECT_EQ(pack::format_version({65535, 0, 7, 65535}), "65535.0.7.65535");
}

// A node of the block as read back: the reader follows the layout's own rules, so a block that
// reads back whole, with lengths that add up, has them right.
struct Node {
  uint16_t length, value_length, type;
  std::u16string key;
  std::vector<uint8_t> value;  // bytes
  std::vector<Node> children;
};

uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// Rounds up to a multiple of 4 and leaves multiples alone: 38 becomes 40, 40 stays 40.
size_t align4(size_t v) { return (v + 3) & ~size_t{3}; }

// Reads one node and, by recursion, its children. Offsets count from the start of the block, so
// padding is worked out on absolute positions. For the root at 0, the 15-unit key and its zero end
// at 6 + 32 = 38, the value starts at 40, and after its 52 bytes the first child starts at 92.
Node read_node(const std::vector<uint8_t> &b, size_t at) {
  Node n;
  n.length = le16(b, at), n.value_length = le16(b, at + 2), n.type = le16(b, at + 4);
  size_t p = at + 6;
  while (le16(b, p) != 0) n.key.push_back(le16(b, p)), p += 2;
  p = align4(p + 2);
  // Nodes of type 1 hold text and give the value length in 16-bit units; for the others it is
  // already in bytes.
  const size_t value_bytes = n.type == 1 ? 2u * n.value_length : n.value_length;
  n.value.assign(b.begin() + p, b.begin() + p + value_bytes);
  p = align4(p + value_bytes);
  while (p < at + n.length) {
    n.children.push_back(read_node(b, p));
    // Siblings start on multiples of 4, while a node's length may stop before the padding behind
    // it.
    p = align4(p + n.children.back().length);
  }
  // The position was rounded up after the last part, so it may lie up to three bytes past the end
  // that the length gives: a node of length 62 at offset 0 leaves it at 64.
  EXPECT_EQ(p == at + n.length || align4(at + n.length) == p, true);
  return n;
}

// Joins byte pairs, low byte first, into UTF-16 units, then checks the closing zero and takes it
// off, so an empty string stored as a single zero comes back as u"".
std::u16string text_of(const Node &n) {
  std::u16string s;
  for (size_t i = 0; i + 1 < n.value.size(); i += 2) s.push_back(static_cast<char16_t>(n.value[i] | (n.value[i + 1] << 8)));
  EXPECT_FALSE(s.empty() && n.value.size() < 2);
  EXPECT_EQ(s.back(), u'\0') << "a string value ends with its zero";
  s.pop_back();
  return s;
}

pack::VersionStrings sample_strings() {
  pack::VersionStrings s;
  s.company_name = u"Quorvel LLC";
  s.product_name = u"Tesmira";
  s.file_description = u"Tesmira launcher: unpacks and runs the Tesmira application";
  s.product_version = u"1.21.0.0";
  s.file_version = u"1.21.0.0";
  s.original_filename = u"Tesmira-zelbar.exe";
  s.internal_name = u"Tesmira-zelbar";
  return s;
}

TEST(BuildVersionBlock, LayoutOfThePart) {
  const auto block = pack::build_version_block({1, 21, 0, 0}, sample_strings());
  ASSERT_TRUE(block);
  const Node root = read_node(*block, 0);
  EXPECT_EQ(root.length, block->size());
  EXPECT_EQ(root.key, u"VS_VERSION_INFO");
  EXPECT_EQ(root.type, 0);
  ASSERT_EQ(root.value.size(), 52u);
  // Each version field packs two numbers, the first in the high word: 1.21 is 1 << 16 | 21 =
  // 0x00010015, and 0.0 is 0.
  const uint32_t fixed[13] = {0xFEEF04BD, 0, 0x00010015, 0, 0x00010015, 0, 0x3F, 0, 0x4, 0x1, 0, 0, 0};
  for (int i = 0; i < 13; ++i) {
    // The top byte is widened before its shift, since 0xFE << 24 does not fit the int it would
    // otherwise be promoted to.
    const uint32_t got = root.value[4 * i] | (root.value[4 * i + 1] << 8) | (root.value[4 * i + 2] << 16) |
                         (uint32_t{root.value[4 * i + 3]} << 24);
    EXPECT_EQ(got, fixed[i]) << "fixed information field " << i;
  }
  ASSERT_EQ(root.children.size(), 2u);
  const Node &sfi = root.children[0];
  EXPECT_EQ(sfi.key, u"StringFileInfo");
  ASSERT_EQ(sfi.children.size(), 1u);
  const Node &table = sfi.children[0];
  // Eight hex digits: language 0000, then code page 04b0, which is 1200. The Translation value
  // below repeats both as little-endian words.
  EXPECT_EQ(table.key, u"000004b0");
  const std::pair<std::u16string, std::u16string> expected[] = {
      {u"CompanyName", u"Quorvel LLC"},
      {u"ProductName", u"Tesmira"},
      {u"FileDescription", u"Tesmira launcher: unpacks and runs the Tesmira application"},
      {u"ProductVersion", u"1.21.0.0"},
      {u"FileVersion", u"1.21.0.0"},
      {u"OriginalFilename", u"Tesmira-zelbar.exe"},
      {u"InternalName", u"Tesmira-zelbar"},
  };
  ASSERT_EQ(table.children.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    const Node &s = table.children[i];
    EXPECT_EQ(s.key, expected[i].first);
    EXPECT_EQ(s.type, 1);
    EXPECT_EQ(s.value_length, expected[i].second.size() + 1) << "value length counts the zero";
    EXPECT_EQ(text_of(s), expected[i].second);
  }
  const Node &vfi = root.children[1];
  EXPECT_EQ(vfi.key, u"VarFileInfo");
  ASSERT_EQ(vfi.children.size(), 1u);
  EXPECT_EQ(vfi.children[0].key, u"Translation");
  EXPECT_EQ(vfi.children[0].type, 0);
  EXPECT_EQ(vfi.children[0].value, (std::vector<uint8_t>{0x00, 0x00, 0xB0, 0x04}));
}

TEST(BuildVersionBlock, VersionWordsAndUnicodeText) {
  // Four different version numbers expose swapped words, and the emoji in the name takes two
  // UTF-16 units, so a length counted in characters would fail.
  pack::VersionStrings s = sample_strings();
  s.company_name = u"Caf\u00e9 \U0001F600 \"quoted\"";
  const auto block = pack::build_version_block({2, 3, 4, 5}, s);
  ASSERT_TRUE(block);
  const Node root = read_node(*block, 0);
  EXPECT_EQ(root.value[8] | (root.value[9] << 8), 3);    // file version MS: low word is B
  EXPECT_EQ(root.value[10] | (root.value[11] << 8), 2);  // high word is A
  // Bytes 12 to 15 hold 4.5 as 0x00040005, low word first.
  EXPECT_EQ(root.value[12] | (root.value[13] << 8), 5);
  EXPECT_EQ(root.value[14] | (root.value[15] << 8), 4);
  EXPECT_EQ(text_of(root.children[0].children[0].children[0]), s.company_name);
}

TEST(BuildVersionBlock, EmptyStringKeepsItsZero) {
  pack::VersionStrings s = sample_strings();
  s.company_name.clear();
  const auto block = pack::build_version_block({1, 0, 0, 0}, s);
  ASSERT_TRUE(block);
  const Node root = read_node(*block, 0);
  const Node &company = root.children[0].children[0].children[0];
  EXPECT_EQ(company.value_length, 1);
  EXPECT_EQ(text_of(company), u"");
}

TEST(BuildVersionBlock, RefusesWhatPassesSixteenBits) {
  pack::VersionStrings s = sample_strings();
  s.file_description = std::u16string(30000, u'x');
  EXPECT_TRUE(pack::build_version_block({1, 0, 0, 0}, s));
  // 33000 still fits a 16-bit value length, but the text takes 66000 bytes, more than a node's
  // 16-bit length can state; the 30000 units above take 60000 and fit.
  s.file_description = std::u16string(33000, u'x');
  EXPECT_FALSE(pack::build_version_block({1, 0, 0, 0}, s));
}

}  // namespace
