// Just enough of the PE format for zelbar-pack's checks: the headers and section table of an
// image, the names its export table lists, and the raw bytes of a section. It reads through a
// ByteSource, so a 40 MB DLL is checked by reading a few kilobytes, and tests hand it images
// built in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pack {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly `count` bytes at `offset`; false when they are not all there.
  virtual bool read_at(uint64_t offset, void *out, size_t count) const = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read_at(uint64_t offset, void *out, size_t count) const override;

 private:
  const std::vector<uint8_t> &bytes_;
};

// A file opened for reading; throws PackError naming the file when it cannot be opened.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string &path);
  ~FileSource() override;
  FileSource(const FileSource &) = delete;
  FileSource &operator=(const FileSource &) = delete;
  uint64_t size() const override { return size_; }
  bool read_at(uint64_t offset, void *out, size_t count) const override;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

enum : uint16_t {
  kMachineAmd64 = 0x8664,
  kMachineI386 = 0x014C,
  kOptionalMagicPe32 = 0x010B,
  kOptionalMagicPe32Plus = 0x020B,
  kCharacteristicDll = 0x2000,
};

struct PeSection {
  std::string name;
  uint32_t virtual_address = 0;
  uint32_t virtual_size = 0;
  uint32_t raw_offset = 0;
  uint32_t raw_size = 0;
};

struct PeLayout {
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  uint16_t optional_magic = 0;
  uint32_t size_of_headers = 0;
  uint32_t export_rva = 0;
  uint32_t export_size = 0;
  std::vector<PeSection> sections;
};

// The headers and section table, or the reason the bytes are no PE image.
struct PeLayoutResult {
  std::optional<PeLayout> layout;
  std::string problem;
};
PeLayoutResult read_pe_layout(const ByteSource &source);

// The names in the export table (empty when the image exports nothing), or the reason the
// table cannot be read.
struct ExportNamesResult {
  std::vector<std::string> names;
  std::string problem;  // empty on success
};
ExportNamesResult read_export_names(const ByteSource &source, const PeLayout &layout);

// Why the file cannot be the launcher's application DLL, or nothing when it can: it must be a
// PE32+ image for x86-64, flagged as a DLL, whose export table names run_code.
std::optional<std::string> main_dll_problem(const ByteSource &source);

// The section called `name`, if the layout has one.
const PeSection *find_section(const PeLayout &layout, const std::string &name);

}  // namespace pack
