// `zelbar-pack list`: finds the payload blob in an image's read-only data and lists its archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "blob.h"

namespace pack {

// The offset in `image` of the payload blob: in the .rdata section's raw data, the first
// "ZJQ" that a zstd frame magic follows and that confirmed_blob_length accepts (a trailer
// holding its own offset behind zero padding). Nothing when there is none.
std::optional<uint64_t> find_payload_blob(const std::vector<uint8_t> &image);

// The listing of the image file at `path`; throws PackError naming it.
BlobListing list_image(const std::string &path);

// The text `list` prints: one header line (blob size, window), one line per entry (size and
// name, "\" between components), one summary line.
std::string format_listing(const std::string &path, const BlobListing &listing);

}  // namespace pack
