/*
 * Reads and prints four-part version numbers and serialises the version resource as a tree of
 * nested, length-prefixed nodes. The writer appends to one byte vector: opening a node leaves its
 * length blank, and closing it fills the length in from the bytes added since. Nodes must
 * therefore be closed innermost first, and a parent only after its last child. A length too big
 * for its field sets a flag that is checked once, after the root is closed.
 */
#include "version_block.h"

namespace pack {

std::optional<VersionNumber> parse_version(const std::string &text) {
  VersionNumber version{};
  size_t part = 0;
  size_t i = 0;
  for (;;) {
    uint32_t value = 0;
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
      // Checking after each digit keeps the value at 65535 or less before the next multiplication,
      // so a long run of digits cannot wrap the 32-bit value.
      if (value > 0xFFFF) return std::nullopt;
      ++i;
    }
    // No digit was consumed, which covers empty text, a leading dot, and doubled or trailing dots.
    if (i == start) return std::nullopt;
    version[part++] = static_cast<uint16_t>(value);
    if (part == 4) return i == text.size() ? std::optional<VersionNumber>(version) : std::nullopt;
    if (i >= text.size() || text[i] != '.') return std::nullopt;
    ++i;
  }
}

std::string format_version(const VersionNumber &version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
         std::to_string(version[3]);
}

namespace {

// One node of the block: wLength, wValueLength, wType, the key with its zero, padding to 32 bits,
// the value, then the children, each starting at a 32-bit boundary. wLength covers the node up
// to the end of its last child (or of its value), without padding behind it.
class NodeWriter {
 public:
  explicit NodeWriter(std::vector<uint8_t> &out) : out_(out) {}

  // Returns the node's start offset, which end() needs. The unit of value_length depends on the
  // type: the binary nodes here pass bytes, the text nodes UTF-16 units including the zero.
  size_t begin(const std::u16string &key, uint16_t value_length, uint16_t type) {
    align();
    const size_t start = out_.size();
    put16(0);  // wLength, patched by end()
    put16(value_length);
    put16(type);
    put_units(key);
    put16(0);
    align();
    return start;
  }

  // Translation, for example, has 6 header bytes, 22 of key and 2 of zero, padded from 30 to 32;
  // its 4-byte value makes the length 36. Padding added later by the next begin() counts towards
  // the parent but not this node.
  void end(size_t start) {
    const size_t length = out_.size() - start;
    out_[start] = static_cast<uint8_t>(length);
    out_[start + 1] = static_cast<uint8_t>(length >> 8);
    if (length > 0xFFFF) overflow_ = true;
  }

  void put_string_value(const std::u16string &value) {
    put_units(value);
    put16(0);
  }

  void put16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void put32(uint32_t v) {
    put16(static_cast<uint16_t>(v));
    put16(static_cast<uint16_t>(v >> 16));
  }
  void align() {
    while (out_.size() % 4 != 0) out_.push_back(0);
  }
  bool overflow() const { return overflow_; }

 private:
  void put_units(const std::u16string &text) {
    for (char16_t unit : text) put16(unit);
  }
  std::vector<uint8_t> &out_;
  bool overflow_ = false;
};

constexpr uint16_t kBinary = 0, kText = 1;

}  // namespace

std::optional<std::vector<uint8_t>> build_version_block(const VersionNumber &number, const VersionStrings &strings) {
  std::vector<uint8_t> out;
  NodeWriter w(out);
  const size_t root = w.begin(u"VS_VERSION_INFO", 52, kBinary);
  const uint32_t ms = (uint32_t{number[0]} << 16) | number[1];
  const uint32_t ls = (uint32_t{number[2]} << 16) | number[3];
  w.put32(0xFEEF04BD);  // signature
  w.put32(0);           // structure version
  w.put32(ms), w.put32(ls);  // file version
  w.put32(ms), w.put32(ls);  // product version
  w.put32(0x3F);        // flags mask
  w.put32(0);           // flags
  w.put32(0x4);         // VOS__WINDOWS32
  w.put32(0x1);         // VFT_APP
  w.put32(0);           // subtype
  w.put32(0), w.put32(0);  // date

  // A value length of 0 means the children follow directly after the padded key.
  const size_t string_file_info = w.begin(u"StringFileInfo", 0, kText);
  // The key spells the same language 0000 and code page 04b0 that the Translation value holds
  // below, so the two must change together.
  const size_t table = w.begin(u"000004b0", 0, kText);
  const std::pair<const char16_t *, const std::u16string *> rows[] = {
      {u"CompanyName", &strings.company_name},       {u"ProductName", &strings.product_name},
      {u"FileDescription", &strings.file_description}, {u"ProductVersion", &strings.product_version},
      {u"FileVersion", &strings.file_version},       {u"OriginalFilename", &strings.original_filename},
      {u"InternalName", &strings.internal_name},
  };
  for (const auto &[key, value] : rows) {
    // Guards the 16-bit cast below. A string of 40000 units passes here but takes 80000 bytes,
    // which end() then flags.
    if (value->size() + 1 > 0xFFFF) return std::nullopt;
    const size_t node = w.begin(key, static_cast<uint16_t>(value->size() + 1), kText);
    w.put_string_value(*value);
    w.end(node);
  }
  w.end(table);
  w.end(string_file_info);

  const size_t var_file_info = w.begin(u"VarFileInfo", 0, kText);
  const size_t translation = w.begin(u"Translation", 4, kBinary);
  w.put16(0x0000);  // language: neutral
  w.put16(0x04B0);  // code page 1200, UTF-16
  w.end(translation);
  w.end(var_file_info);
  w.end(root);
  if (w.overflow()) return std::nullopt;
  return out;
}

}  // namespace pack
