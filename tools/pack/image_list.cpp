/*
 * Finds the packed payload inside a finished Windows image and turns its archive listing into
 * text. The image is read whole into memory, its PE headers give the bounds of .rdata, and a byte
 * search there yields the offset at which the blob reader starts.
 */
#include "image_list.h"

#include <cstring>

#include "pack_error.h"
#include "pe_file.h"
#include "text.h"
#include "work_folder.h"

namespace pack {

std::optional<uint64_t> find_payload_blob(const std::vector<uint8_t> &image) {
  const PeLayoutResult read = read_pe_layout(MemorySource(image));
  if (!read.layout) return std::nullopt;
  const PeSection *rdata = find_section(*read.layout, ".rdata");
  if (rdata == nullptr || rdata->raw_offset > image.size()) return std::nullopt;
  const uint64_t end = std::min<uint64_t>(image.size(), uint64_t{rdata->raw_offset} + rdata->raw_size);
  static const uint8_t kStart[7] = {'Z', 'J', 'Q', 0x28, 0xB5, 0x2F, 0xFD};
  // Jumps from one 'Z' to the next. A candidate that fails either test costs one step, since ++at
  // resumes just behind that 'Z', so a chance match earlier in .rdata cannot hide the real blob.
  for (uint64_t at = rdata->raw_offset; at + sizeof kStart <= end; ++at) {
    const uint8_t *p = static_cast<const uint8_t *>(
        std::memchr(image.data() + at, 'Z', static_cast<size_t>(end - at)));
    if (p == nullptr) break;
    at = static_cast<uint64_t>(p - image.data());
    if (at + sizeof kStart > end) break;
    if (std::memcmp(p, kStart, sizeof kStart) == 0 && confirmed_blob_length(p, static_cast<size_t>(end - at))) {
      return at;
    }
  }
  return std::nullopt;
}

BlobListing list_image(const std::string &path) {
  const std::vector<uint8_t> image = read_file(path);
  const PeLayoutResult read = read_pe_layout(MemorySource(image));
  // Parsed here as well because find_payload_blob answers nothing both for a broken PE file and
  // for a missing blob; this keeps the two messages apart.
  if (!read.layout) throw PackError(path, read.problem);
  const auto at = find_payload_blob(image);
  if (!at) throw PackError(path, "no payload blob in its .rdata section (\"ZJQ\", a zstd frame, padding, trailer)");
  return read_blob_listing(image.data() + *at, static_cast<size_t>(image.size() - *at), path);
}

std::string format_listing(const std::string &path, const BlobListing &listing) {
  std::string out = path + ": payload blob of " + std::to_string(listing.blob_bytes) + " bytes, zstd window " +
                    std::to_string(listing.frame.window_size) + " bytes";
  // Adds the exponent for exact powers of two: 8388608 prints " (2^23)", while 9437184 matches no
  // shift and stays plain.
  for (int log = 10; log <= 41; ++log) {
    if (listing.frame.window_size == (uint64_t{1} << log)) out += " (2^" + std::to_string(log) + ")";
  }
  out += "\n";
  for (const BlobListing::Entry &e : listing.entries) {
    char size[32];
    std::snprintf(size, sizeof size, "%14llu  ", static_cast<unsigned long long>(e.size));
    out += size + utf16_to_utf8(e.name) + "\n";
  }
  out += std::to_string(listing.entries.size()) + (listing.entries.size() == 1 ? " entry, " : " entries, ") +
         "archive of " + std::to_string(listing.archive_bytes) + " bytes\n";
  return out;
}

}  // namespace pack
