/*
 * Reads the headers, section table and export names of a PE file and judges whether a DLL can
 * serve as the launcher's main entry. Bytes come through a source, either memory or an open file,
 * whose read_at delivers the full count or reports false. read_pe_layout must succeed first,
 * because its layout is what turns the addresses used by the export tables into file offsets.
 * Damage found while parsing is returned as a problem text for the caller to word into an error;
 * failing to open a file throws instead.
 */
#include "pe_file.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pack_error.h"

namespace pack {

bool MemorySource::read_at(uint64_t offset, void *out, size_t count) const {
  // The offset is tested first so that the subtraction cannot wrap; offset + count could overflow
  // for a huge offset and pass. An empty read exactly at the end succeeds.
  if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
  if (count != 0) std::memcpy(out, bytes_.data() + offset, count);
  return true;
}

FileSource::FileSource(const std::string &path) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw PackError(path, std::string("cannot be opened: ") + std::strerror(errno));
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    // close may overwrite errno, so the cause is saved first. The descriptor must be closed by
    // hand because a constructor that throws never gets its destructor run.
    const int error = errno;
    close(fd_);
    throw PackError(path, std::string("cannot be read: ") + std::strerror(error));
  }
  size_ = static_cast<uint64_t>(st.st_size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) close(fd_);
}

// Loops because pread may return fewer bytes than asked. End of file before `count` bytes is a
// failure, and `out` may then be partly filled. A read broken off by a signal is simply repeated.
bool FileSource::read_at(uint64_t offset, void *out, size_t count) const {
  auto *p = static_cast<uint8_t *>(out);
  while (count > 0) {
    const ssize_t got = pread(fd_, p, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got, offset += static_cast<uint64_t>(got), count -= static_cast<size_t>(got);
  }
  return true;
}

namespace {

// Put together byte by byte, so neither the alignment of `p` nor the host's byte order matters.
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return le16(p) | (static_cast<uint32_t>(le16(p + 2)) << 16); }

// The file offset of `rva`, when the image maps it from the file: the headers, or the raw data
// of a section (the part of a section beyond its raw data is zero-filled memory, not file).
std::optional<uint64_t> rva_to_offset(const PeLayout &layout, uint32_t rva) {
  if (rva < layout.size_of_headers) return rva;
  for (const PeSection &s : layout.sections) {
    // A virtual size of 0 falls back to the raw size. With a section at address 0x1000, virtual
    // size 0x300, raw size 0x200 and raw offset 0x400, address 0x1010 gives offset 0x410, while
    // 0x1250 lies in the zero-filled tail and gives nothing.
    const uint32_t span = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
    if (rva >= s.virtual_address && rva - s.virtual_address < span) {
      const uint32_t delta = rva - s.virtual_address;
      if (delta >= s.raw_size) return std::nullopt;
      return uint64_t{s.raw_offset} + delta;
    }
  }
  return std::nullopt;
}

// An export name: ASCII up to its zero, read in small pieces so that a name near the end of the
// file is still found. Names longer than 4096 bytes are taken as damage.
std::optional<std::string> read_name_at(const ByteSource &source, uint64_t offset) {
  std::string name;
  char piece[64];
  // The terminating zero has to turn up within the first 4096 bytes, or before the file ends;
  // otherwise there is no name.
  while (name.size() < 4096) {
    const uint64_t left = source.size() > offset ? source.size() - offset : 0;
    const size_t n = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
    if (n == 0 || !source.read_at(offset, piece, n)) return std::nullopt;
    for (size_t i = 0; i < n; ++i) {
      if (piece[i] == 0) return name;
      name.push_back(piece[i]);
    }
    offset += n;
  }
  return std::nullopt;
}

}  // namespace

// The layout is filled in only after the last check, so a result without one always has a problem
// text, and callers test `layout` alone.
PeLayoutResult read_pe_layout(const ByteSource &source) {
  PeLayoutResult result;
  uint8_t dos[64];
  if (!source.read_at(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
    result.problem = "is not a Windows PE file (no MZ header)";
    return result;
  }
  const uint32_t pe_offset = le32(dos + 0x3C);
  // The four signature bytes and the 20-byte COFF header are read together, which is why the COFF
  // fields below sit 4 bytes further on than in the header itself.
  uint8_t coff[24];
  if (!source.read_at(pe_offset, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0) {
    result.problem = "is not a Windows PE file (no PE signature)";
    return result;
  }
  PeLayout layout;
  layout.machine = le16(coff + 4);
  const uint16_t section_count = le16(coff + 6);
  const uint16_t optional_size = le16(coff + 20);
  layout.characteristics = le16(coff + 22);
  std::vector<uint8_t> optional(optional_size);
  if (optional_size < 2 || !source.read_at(pe_offset + 24, optional.data(), optional_size)) {
    result.problem = "is damaged: its optional header is cut short";
    return result;
  }
  layout.optional_magic = le16(optional.data());
  // Offsets of SizeOfHeaders, NumberOfRvaAndSizes and the data directories differ between
  // PE32 and PE32+ (the image base and the stack/heap fields are 64-bit in PE32+).
  size_t count_at, directories_at;
  if (layout.optional_magic == kOptionalMagicPe32Plus) {
    count_at = 108, directories_at = 112;
  } else if (layout.optional_magic == kOptionalMagicPe32) {
    count_at = 92, directories_at = 96;
  } else {
    result.problem = "is damaged: unknown optional header kind";
    return result;
  }
  // This one test covers the fixed reads below: the size of the headers ends at byte 64 and the
  // directory count ends exactly at directories_at.
  if (optional_size < directories_at) {
    result.problem = "is damaged: its optional header is cut short";
    return result;
  }
  layout.size_of_headers = le32(&optional[60]);
  const uint32_t directory_count = le32(&optional[count_at]);
  // The export directory is the first entry. It has to be both counted and within the optional
  // header's stated size, as either number may be too small.
  if (directory_count >= 1 && optional_size >= directories_at + 8) {
    layout.export_rva = le32(&optional[directories_at]);
    layout.export_size = le32(&optional[directories_at + 4]);
  }
  // The section table starts where the optional header's stated size ends: with the signature at
  // 128 and a size of 240, at 128 + 24 + 240 = 392.
  const uint64_t sections_at = uint64_t{pe_offset} + 24 + optional_size;
  for (uint16_t i = 0; i < section_count; ++i) {
    uint8_t header[40];
    if (!source.read_at(sections_at + 40u * i, header, sizeof header)) {
      result.problem = "is damaged: its section table is cut short";
      return result;
    }
    PeSection section;
    // A name of the full eight characters has no terminating zero, so the length is capped rather
    // than searched for.
    section.name.assign(reinterpret_cast<const char *>(header), strnlen(reinterpret_cast<const char *>(header), 8));
    section.virtual_size = le32(header + 8);
    section.virtual_address = le32(header + 12);
    section.raw_size = le32(header + 16);
    section.raw_offset = le32(header + 20);
    // A file cut short (an interrupted copy) would not load; say so rather than read past it.
    if (uint64_t{section.raw_offset} + section.raw_size > source.size()) {
      result.problem = "is damaged: section " + section.name + " lies past the end of the file";
      return result;
    }
    layout.sections.push_back(section);
  }
  result.layout = std::move(layout);
  return result;
}

// No names and no problem means the file exports nothing by name, which is not damage. When a
// problem is set, the names are empty.
ExportNamesResult read_export_names(const ByteSource &source, const PeLayout &layout) {
  ExportNamesResult result;
  if (layout.export_rva == 0 || layout.export_size == 0) return result;
  const auto directory_at = rva_to_offset(layout, layout.export_rva);
  uint8_t directory[40];
  if (!directory_at || !source.read_at(*directory_at, directory, sizeof directory)) {
    result.problem = "is damaged: its export directory lies outside the file";
    return result;
  }
  const uint32_t name_count = le32(directory + 24);
  const uint32_t names_rva = le32(directory + 32);
  if (name_count == 0) return result;
  const auto names_at = rva_to_offset(layout, names_rva);
  // A real DLL has at most a few ten thousand named exports; a larger count is damage, and
  // would otherwise have us allocate what the file claims.
  if (!names_at || name_count > (1u << 20) || uint64_t{name_count} * 4 > source.size()) {
    result.problem = "is damaged: its export name table lies outside the file";
    return result;
  }
  std::vector<uint8_t> rvas(size_t{name_count} * 4);
  if (!source.read_at(*names_at, rvas.data(), rvas.size())) {
    result.problem = "is damaged: its export name table lies outside the file";
    return result;
  }
  for (uint32_t i = 0; i < name_count; ++i) {
    // Each table entry is itself an address, so every name is located separately; one bad entry
    // rejects the whole list.
    const auto name_at = rva_to_offset(layout, le32(&rvas[4 * i]));
    std::optional<std::string> name;
    if (name_at) name = read_name_at(source, *name_at);
    if (!name) {
      result.problem = "is damaged: an export name lies outside the file";
      result.names.clear();
      return result;
    }
    result.names.push_back(std::move(*name));
  }
  return result;
}

// Returns nothing when the DLL is acceptable. The checks run from general to specific, so the
// reader is told the most basic obstacle: a 32-bit DLL without run_code is reported as 32-bit.
std::optional<std::string> main_dll_problem(const ByteSource &source) {
  const PeLayoutResult read = read_pe_layout(source);
  if (!read.layout) return read.problem;
  const PeLayout &layout = *read.layout;
  if (layout.machine == kMachineI386 || layout.optional_magic == kOptionalMagicPe32) {
    return std::string("is a 32-bit DLL; the launcher is x86-64 and can only load a PE32+ x86-64 DLL");
  }
  if (layout.machine != kMachineAmd64) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", layout.machine);
    return std::string("is built for machine 0x") + hex + ", not x86-64";
  }
  if ((layout.characteristics & kCharacteristicDll) == 0) {
    return std::string("is not a DLL (the launcher loads the main entry as a DLL that exports run_code)");
  }
  const ExportNamesResult exports = read_export_names(source, layout);
  if (!exports.problem.empty()) return exports.problem;
  // The match is exact and by name, so a function exported by ordinal alone counts as absent.
  for (const std::string &name : exports.names) {
    if (name == "run_code") return std::nullopt;
  }
  return std::string("does not export run_code, which the launcher calls to start the application");
}

// The first section of that name wins. The pointer leads into `layout` and is valid only while
// that object lives and its section list is unchanged.
const PeSection *find_section(const PeLayout &layout, const std::string &name) {
  for (const PeSection &s : layout.sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace pack
