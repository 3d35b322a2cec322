// Small PE images built in memory for the tests: just the headers, one section and, when asked,
// an export table. They are not runnable, only well-formed enough for zelbar-pack's readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pack_test {

struct PeSpec {
  uint16_t machine = 0x8664;
  bool pe32_plus = true;
  bool dll = true;
  std::vector<std::string> exports;  // names in the export table; none: no export directory
  std::string section_name = ".rdata";
  std::vector<uint8_t> extra;        // bytes placed in the section behind the export table
  bool export_rva_outside = false;   // the export directory's RVA points past every section
};

inline void put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16);
}

// Layout: DOS header (e_lfanew 0x40), PE signature, COFF header, optional header, one section
// header; the section's raw data at file offset 0x200, mapped at RVA 0x1000.
inline std::vector<uint8_t> build_pe(const PeSpec &spec) {
  constexpr uint32_t kRaw = 0x200, kRva = 0x1000;
  std::vector<uint8_t> section;
  uint32_t export_rva = 0, export_size = 0;
  if (!spec.exports.empty()) {
    const uint32_t n = static_cast<uint32_t>(spec.exports.size());
    section.resize(40 + 4 * n);
    std::vector<uint32_t> name_rvas;
    for (const std::string &name : spec.exports) {
      name_rvas.push_back(kRva + static_cast<uint32_t>(section.size()));
      section.insert(section.end(), name.begin(), name.end());
      section.push_back(0);
    }
    put32(section, 24, n);                // NumberOfNames
    put32(section, 32, kRva + 40);        // AddressOfNames
    for (uint32_t i = 0; i < n; ++i) put32(section, 40 + 4 * i, name_rvas[i]);
    export_rva = spec.export_rva_outside ? 0x900000 : kRva;
    export_size = static_cast<uint32_t>(section.size());
  }
  section.insert(section.end(), spec.extra.begin(), spec.extra.end());
  while (section.size() % 0x200 != 0) section.push_back(0);

  const uint32_t optional_size = spec.pe32_plus ? 240 : 224;
  std::vector<uint8_t> b(kRaw, 0);
  b[0] = 'M', b[1] = 'Z';
  put32(b, 0x3C, 0x40);
  std::memcpy(&b[0x40], "PE\0\0", 4);
  const size_t coff = 0x44;
  put16(b, coff + 0, spec.machine);
  put16(b, coff + 2, 1);  // sections
  put16(b, coff + 16, optional_size);
  put16(b, coff + 18, 0x0022 | (spec.dll ? 0x2000 : 0));
  const size_t opt = coff + 20;
  put16(b, opt, spec.pe32_plus ? 0x20B : 0x10B);
  put32(b, opt + 60, kRaw);  // SizeOfHeaders
  const size_t count_at = spec.pe32_plus ? 108 : 92;
  put32(b, opt + count_at, 16);
  put32(b, opt + count_at + 4, export_rva);
  put32(b, opt + count_at + 8, export_size);
  const size_t sh = opt + optional_size;
  std::memcpy(&b[sh], spec.section_name.data(), std::min<size_t>(8, spec.section_name.size()));
  put32(b, sh + 8, static_cast<uint32_t>(section.size()));  // VirtualSize
  put32(b, sh + 12, kRva);
  put32(b, sh + 16, static_cast<uint32_t>(section.size()));  // SizeOfRawData
  put32(b, sh + 20, kRaw);
  b.insert(b.end(), section.begin(), section.end());
  return b;
}

}  // namespace pack_test
