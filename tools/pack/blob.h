// The payload blob: "ZJQ", one zstd frame, zero padding, the 8-byte trailer.
//
// The frame is made by libzstd's streaming compressor without content size, checksum or
// dictionary identifier, with a window just large enough for the archive (at least 2^10, at
// most 2^27: the launcher's decoder keeps libzstd's default limit of 2^27, and a small payload
// should not make it allocate a large window). The compressor always runs in libzstd's
// multithreaded mode, with one worker or more: its output does not depend on the number of
// workers (unlike its single-threaded mode, whose output differs), so the same archive gives the
// same blob on a 2-core and a 64-core machine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_folder.h"

namespace pack {

constexpr char kBlobMagic[3] = {'Z', 'J', 'Q'};
constexpr int kMinWindowLog = 10;
constexpr int kMaxWindowLog = 27;
constexpr int kDefaultLevel = 19;

// The smallest window log whose window holds `archive_bytes`, clamped to [10, 27].
int window_log_for_archive(uint64_t archive_bytes);

// The zero bytes between a frame of `frame_bytes` and the trailer: the fewest that put the
// trailer's offset, 3 + frame + padding, on a multiple of 8.
uint32_t blob_padding(uint64_t frame_bytes);

struct CompressionOptions {
  int level = kDefaultLevel;
  int workers = 0;  // 0: one per core that the process may use
};

// Compresses an archive of a known length into a blob, handing the blob's bytes to `sink` in
// order. write() takes the archive's bytes in any pieces; finish() ends the frame, adds padding
// and trailer, and returns the blob's whole length. Throws PackError when libzstd fails or the
// bytes written do not add up to the announced length, and when an interruption arrives.
//
// `progress` (may be empty) hears how many archive bytes libzstd has compressed so far. That
// is not how many it has been given: the window covers the whole archive and libzstd's jobs are
// at least a window long, so the work happens as one job, mostly inside finish().
class BlobWriter {
 public:
  using Sink = std::function<void(const uint8_t *bytes, size_t count)>;
  using Progress = std::function<void(uint64_t compressed, uint64_t total)>;
  BlobWriter(uint64_t archive_bytes, const CompressionOptions &options, Sink sink, Progress progress = {});
  ~BlobWriter();
  BlobWriter(const BlobWriter &) = delete;
  BlobWriter &operator=(const BlobWriter &) = delete;

  void write(const void *bytes, size_t count);
  uint64_t finish();
  uint64_t archive_bytes_taken() const { return taken_; }
  int window_log() const { return window_log_; }

 private:
  void compress_piece(const uint8_t *bytes, size_t count, bool last);
  struct State;
  State *state_;
  Sink sink_;
  Progress progress_;
  uint64_t expected_ = 0;
  uint64_t taken_ = 0;
  uint64_t frame_bytes_ = 0;
  int window_log_ = 0;
  std::vector<uint8_t> pending_;
};

// Streams the entries' files through a BlobWriter: each file is read in pieces and must still
// have the size the folder scan found. `progress` is the BlobWriter's.
uint64_t write_archive_blob(const std::vector<ArchiveEntry> &entries, const CompressionOptions &options,
                            const BlobWriter::Sink &sink, const BlobWriter::Progress &progress);

// What a zstd frame header says (RFC 8878, 3.1.1.1).
struct FrameHeader {
  bool has_content_size = false;
  bool has_checksum = false;
  bool has_dictionary_id = false;
  bool single_segment = false;
  uint64_t window_size = 0;
  unsigned window_descriptor = 0;  // the raw byte; 0 when the frame is single-segment
};
// Reads the header of the frame at `bytes`; nothing when it is not a zstd frame header.
std::optional<FrameHeader> read_frame_header(const uint8_t *bytes, size_t count);

// A blob read back: its frame header, its parts' sizes, and the archive's entries.
struct BlobListing {
  FrameHeader frame;
  uint64_t frame_bytes = 0;
  uint32_t padding_bytes = 0;
  uint64_t blob_bytes = 0;  // 3 + frame + padding + 8
  uint64_t archive_bytes = 0;
  struct Entry {
    std::u16string name;
    uint64_t size;
  };
  std::vector<Entry> entries;
};

// Checks that a blob starts at `bytes` (magic, frame, zero padding, a trailer holding its own
// offset, all within `count` bytes) and returns its size, or nothing.
std::optional<uint64_t> confirmed_blob_length(const uint8_t *bytes, size_t count);

// Decodes the blob at `bytes` (confirmed_blob_length must hold) and walks its archive.
// Throws PackError naming `subject` when the frame does not decode or the archive is damaged.
BlobListing read_blob_listing(const uint8_t *bytes, size_t count, const std::string &subject);

}  // namespace pack
