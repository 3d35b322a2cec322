// Hand-written zstd frames of raw blocks and payload blobs around them, for the tests of the
// stream reader and the extraction: every block boundary and header field is exactly what a
// case needs, and no compressor is involved.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// One frame without content size or checksum; window descriptor 0x38 is 2^17, 0x88 is 2^27.
inline Bytes raw_frame(const Bytes &data, size_t block_size, unsigned char window_descriptor = 0x38,
                       bool leading_empty_block = false) {
  Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, window_descriptor};
  auto block = [&frame](const unsigned char *bytes, size_t size, bool last) {
    uint32_t header = (last ? 1u : 0u) | static_cast<uint32_t>(size << 3);  // block type 0: raw
    frame.push_back(header & 0xFF);
    frame.push_back((header >> 8) & 0xFF);
    frame.push_back((header >> 16) & 0xFF);
    frame.insert(frame.end(), bytes, bytes + size);
  };
  if (leading_empty_block) block(nullptr, 0, data.empty());
  if (data.empty() && !leading_empty_block) block(nullptr, 0, true);
  for (size_t at = 0; at < data.size(); at += block_size) {
    size_t size = std::min(block_size, data.size() - at);
    block(data.data() + at, size, at + size >= data.size());
  }
  return frame;
}

inline Bytes payload_blob(const Bytes &frame) {
  Bytes blob = {'Z', 'J', 'Q'};
  blob.insert(blob.end(), frame.begin(), frame.end());
  while (blob.size() % 8) blob.push_back(0);
  uint64_t offset = blob.size();
  for (int i = 0; i < 8; ++i) blob.push_back(static_cast<unsigned char>(offset >> (8 * i)));
  return blob;
}

struct Entry {
  std::wstring name;
  Bytes data;
};

// The decompressed archive: each name in UTF-16LE with its zero unit, the 64-bit size, the data.
inline Bytes archive_bytes(const std::vector<Entry> &entries, bool end_marker = true) {
  Bytes out;
  for (const Entry &entry : entries) {
    for (wchar_t unit : entry.name) {
      out.push_back(static_cast<unsigned char>(unit & 0xFF));
      out.push_back(static_cast<unsigned char>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(static_cast<uint64_t>(entry.data.size()) >> (8 * i)));
    out.insert(out.end(), entry.data.begin(), entry.data.end());
  }
  if (end_marker) {
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

inline Bytes pattern(size_t size, unsigned seed = 0) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 7 + (i >> 9) + seed);
  return data;
}
