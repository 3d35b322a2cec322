/*
 * Writes the compressed payload blob and reads one back into a listing. A blob is three magic
 * bytes, one zstd frame, zero padding up to a multiple of 8, and an 8-byte little-endian trailer
 * that holds its own offset. BlobWriter is told the archive's length in advance, takes the bytes
 * through write in any portions, and needs one finish call to close the frame and add the trailer.
 * For reading, confirmed_blob_length checks this outer layout first, and read_blob_listing then
 * decodes the frame through FrameReader and walks the entries.
 */
#include "blob.h"

// ZSTD_getFrameProgression sits in libzstd's "experimental" section, though unchanged since
// 1.3.x; Debian's shared library exports it.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include "pack_error.h"

namespace pack {

namespace {

// Archive bytes are handed to the compressor in pieces of this size whatever the file sizes,
// so the sequence of compressor calls depends on the archive's length alone.
constexpr size_t kPieceBytes = 1 << 20;

// zstd returns errors in the same size_t that otherwise carries a count, so a result must be
// tested before it is used as a number.
void check_zstd(size_t result, const char *what) {
  if (ZSTD_isError(result)) throw PackError("zstd", std::string(what) + ": " + ZSTD_getErrorName(result));
}

// Reading byte by byte from the top makes this independent of alignment and of the machine's byte
// order.
uint64_t le64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// One worker per core this process may run on (taskset and cgroup cpusets narrow it).
int default_worker_count() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) return CPU_COUNT(&cpus);
  // This may return 0 when the number is unknown; the BlobWriter constructor raises it to at least
  // one worker.
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

// Picks the smallest power of two that covers the archive, within the two limits. 5,000,000 bytes
// ask for 2^23, because 2^22 is only 4,194,304.
int window_log_for_archive(uint64_t archive_bytes) {
  int log = kMinWindowLog;
  while (log < kMaxWindowLog && (uint64_t{1} << log) < archive_bytes) ++log;
  return log;
}

// The 3 is the magic in front of the frame. A 10-byte frame ends at 13 and needs 3 more bytes; a
// 13-byte frame ends at 16, where the outer remainder turns 8 into 0.
uint32_t blob_padding(uint64_t frame_bytes) { return static_cast<uint32_t>((8 - (3 + frame_bytes) % 8) % 8); }

struct BlobWriter::State {
  // State has no destructor of its own, so whoever deletes it has to free this context first.
  ZSTD_CCtx *cctx = nullptr;
  std::vector<uint8_t> out;
};

BlobWriter::BlobWriter(uint64_t archive_bytes, const CompressionOptions &options, Sink sink, Progress progress)
    : state_(new State), sink_(std::move(sink)), progress_(std::move(progress)), expected_(archive_bytes) {
  state_->cctx = ZSTD_createCCtx();
  if (state_->cctx == nullptr) {
    delete state_;
    throw PackError("zstd", "cannot create a compression context");
  }
  state_->out.resize(ZSTD_CStreamOutSize());
  window_log_ = window_log_for_archive(archive_bytes);
  int workers = options.workers > 0 ? options.workers : default_worker_count();
  const ZSTD_bounds worker_bounds = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
  workers = std::max(workers, 1);
  if (!ZSTD_isError(worker_bounds.error)) workers = std::min(workers, worker_bounds.upperBound);
  try {
    ZSTD_CCtx *c = state_->cctx;
    check_zstd(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, options.level), "compression level");
    // With these three fields switched off the frame does not state its decoded length; a reader
    // finds the end from the stream itself.
    check_zstd(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0), "content size flag");
    check_zstd(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0), "checksum flag");
    check_zstd(ZSTD_CCtx_setParameter(c, ZSTD_c_dictIDFlag, 0), "dictionary flag");
    check_zstd(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, window_log_), "window log");
    // A libzstd without threads would silently fall back to its single-threaded output, which
    // differs: refuse rather than make images that another machine would not reproduce.
    const size_t set = ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, workers);
    if (ZSTD_isError(set)) {
      throw PackError("zstd", "this libzstd has no multithreaded mode, which reproducible payloads need");
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the context and the
    // state are released here.
    ZSTD_freeCCtx(state_->cctx);
    delete state_;
    throw;
  }
  if (verbose_requested()) {
    std::fprintf(stderr, "zelbar-pack: zstd level %d, window 2^%d, %d worker%s, archive of %llu bytes\n", options.level,
                 window_log_, workers, workers == 1 ? "" : "s", static_cast<unsigned long long>(archive_bytes));
  }
  // write never lets the buffer grow past one piece, so this one reservation is enough.
  pending_.reserve(kPieceBytes);
  // The magic goes out before any compressed data and is not counted in frame_bytes_, which is why
  // the offsets in finish add 3.
  sink_(reinterpret_cast<const uint8_t *>(kBlobMagic), sizeof kBlobMagic);
}

BlobWriter::~BlobWriter() {
  // Freeing the context waits for libzstd's worker to finish its job, which can take a minute.
  // After an interruption the process is about to end, and ending it stops the worker.
  if (interrupted()) return;
  ZSTD_freeCCtx(state_->cctx);
  delete state_;
}

// Feeds one piece and passes on whatever output appears. An ordinary piece is done once its input
// is consumed, even if libzstd still holds output back. The last call goes on until zstd reports
// nothing left to flush.
void BlobWriter::compress_piece(const uint8_t *bytes, size_t count, bool last) {
  ZSTD_inBuffer in{bytes, count, 0};
  for (;;) {
    ZSTD_outBuffer out{state_->out.data(), state_->out.size(), 0};
    const size_t left = ZSTD_compressStream2(state_->cctx, &out, &in, last ? ZSTD_e_end : ZSTD_e_continue);
    check_zstd(left, "compression failed");
    if (out.pos > 0) sink_(state_->out.data(), out.pos);
    // This sum determines the padding and the trailer, so all output of the compressor has to pass
    // through here.
    frame_bytes_ += out.pos;
    // In multithreaded mode each call returns once the worker has made some output, so this
    // loop is where a long flush reports progress and notices an interruption.
    if (progress_) progress_(ZSTD_getFrameProgression(state_->cctx).consumed, expected_);
    throw_if_interrupted();
    if (last ? left == 0 : in.pos == in.size) break;
  }
}

// Cuts the stream into equal pieces however the caller portions it. From an empty buffer,
// 2,500,000 bytes give two pieces of 1,048,576 and leave 402,848 pending.
void BlobWriter::write(const void *bytes, size_t count) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  taken_ += count;
  while (count > 0) {
    const size_t k = std::min(count, kPieceBytes - pending_.size());
    pending_.insert(pending_.end(), p, p + k);
    p += k, count -= k;
    if (pending_.size() == kPieceBytes) {
      compress_piece(pending_.data(), pending_.size(), false);
      pending_.clear();
    }
  }
}

uint64_t BlobWriter::finish() {
  // The announced length has already fixed the window size and the progress total, so a different
  // amount is refused before the frame is closed.
  if (taken_ != expected_) {
    throw PackError("archive", "took " + std::to_string(taken_) + " bytes where " + std::to_string(expected_) +
                                   " were announced");
  }
  // The last piece goes in as ZSTD_e_continue too: a first call with ZSTD_e_end would let
  // libzstd see the whole size and switch small inputs to its single-threaded mode.
  if (!pending_.empty()) compress_piece(pending_.data(), pending_.size(), false);
  pending_.clear();
  // An empty final call closes the frame and drains what the workers still hold.
  compress_piece(nullptr, 0, true);
  const uint32_t padding = blob_padding(frame_bytes_);
  const uint64_t trailer_offset = 3 + frame_bytes_ + padding;
  // At most 7 padding bytes and 8 trailer bytes are needed, so 16 suffice, and the zero fill
  // supplies the padding.
  uint8_t tail[16] = {};
  // A 1000-byte frame ends at 1003, takes 5 bytes of padding and puts the value 1008 at offset
  // 1008, for a blob of 1016 bytes.
  for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<uint8_t>(trailer_offset >> (8 * i));
  sink_(tail, padding + 8);
  if (progress_) progress_(expected_, expected_);
  return trailer_offset + 8;
}

// The total and each header come from the sizes recorded earlier, and the header is written before
// the file is read. A file therefore has to deliver exactly entry.size bytes, or the archive would
// no longer match its own headers.
uint64_t write_archive_blob(const std::vector<ArchiveEntry> &entries, const CompressionOptions &options,
                            const BlobWriter::Sink &sink, const BlobWriter::Progress &progress) {
  const uint64_t total = archive_length(entries);
  BlobWriter writer(total, options, sink, progress);
  std::vector<uint8_t> buffer(kPieceBytes);
  for (const ArchiveEntry &entry : entries) {
    const std::vector<uint8_t> header = archive_entry_header(entry.name, entry.size);
    writer.write(header.data(), header.size());
    const int fd = open(entry.source_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PackError(entry.source_path, std::string("cannot be opened: ") + std::strerror(errno));
    uint64_t left = entry.size;
    bool changed = false;
    for (;;) {
      throw_if_interrupted();
      // Near the end one byte more than the rest is asked for, which tells a file that grew
      // from one that ends in time.
      const size_t want = left >= buffer.size() ? buffer.size() : static_cast<size_t>(left) + 1;
      const ssize_t got = read(fd, buffer.data(), want);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        // close may overwrite errno, so it is kept first.
        const int error = errno;
        close(fd);
        throw PackError(entry.source_path, std::string("cannot be read: ") + std::strerror(error));
      }
      if (got == 0 || static_cast<uint64_t>(got) > left) {
        // Extra bytes mean that the file grew, and an end with bytes still due means that it
        // shrank.
        changed = got != 0 || left != 0;
        break;
      }
      writer.write(buffer.data(), static_cast<size_t>(got));
      left -= static_cast<uint64_t>(got);
    }
    close(fd);
    if (changed) throw PackError(entry.source_path, "changed size while it was being packed");
  }
  // The marker is a zero unit where the next name would begin, so it reads as an empty name.
  const uint8_t end_marker[2] = {0, 0};
  writer.write(end_marker, sizeof end_marker);
  return writer.finish();
}

std::optional<FrameHeader> read_frame_header(const uint8_t *bytes, size_t count) {
  static const uint8_t kFrameMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};
  // Six bytes are the shortest header: the magic, the descriptor, and one byte of window or
  // content size.
  if (count < 6 || std::memcmp(bytes, kFrameMagic, 4) != 0) return std::nullopt;
  const uint8_t descriptor = bytes[4];
  if (descriptor & 0x08) return std::nullopt;  // reserved bit
  FrameHeader h;
  const unsigned content_size_flag = descriptor >> 6;
  h.single_segment = (descriptor >> 5) & 1;
  h.has_checksum = (descriptor >> 2) & 1;
  const unsigned dictionary_flag = descriptor & 3;
  h.has_dictionary_id = dictionary_flag != 0;
  // In a single-segment frame a flag of 0 still means a one-byte size field.
  h.has_content_size = content_size_flag != 0 || h.single_segment;
  size_t at = 5;
  if (!h.single_segment) {
    h.window_descriptor = bytes[at++];
    // The upper five bits are an exponent and the lower three add eighths. 0x59 gives 2^21 plus
    // one eighth, 2,359,296 bytes.
    const unsigned window_log = 10 + (h.window_descriptor >> 3);
    const uint64_t base = uint64_t{1} << window_log;
    h.window_size = base + (base / 8) * (h.window_descriptor & 7);
  }
  static const size_t kDictionaryBytes[4] = {0, 1, 2, 4};
  at += kDictionaryBytes[dictionary_flag];
  if (h.single_segment) {
    static const size_t kContentSizeBytes[4] = {1, 2, 4, 8};
    const size_t n = kContentSizeBytes[content_size_flag];
    if (count < at + n) return std::nullopt;
    uint64_t size = 0;
    for (size_t i = 0; i < n; ++i) size |= uint64_t{bytes[at + i]} << (8 * i);
    // The two-byte form stores the size less 256, since smaller sizes fit into one byte.
    if (n == 2) size += 256;
    // A single-segment frame has no window descriptor; its window is the whole content.
    h.window_size = size;
  }
  return h;
}

// Returns the blob's full length, or nothing if any part of the layout fails. The input may run on
// behind the blob, so its end is worked out from the frame and not from count.
std::optional<uint64_t> confirmed_blob_length(const uint8_t *bytes, size_t count) {
  if (count < 3 + 8 || std::memcmp(bytes, kBlobMagic, 3) != 0) return std::nullopt;
  if (!read_frame_header(bytes + 3, count - 3)) return std::nullopt;
  // This finds the end of the frame from its block headers, without decompressing.
  const size_t frame = ZSTD_findFrameCompressedSize(bytes + 3, count - 3);
  if (ZSTD_isError(frame)) return std::nullopt;
  const uint32_t padding = blob_padding(frame);
  const uint64_t trailer_at = 3 + uint64_t{frame} + padding;
  // Must come before the padding and the trailer are read, as both could lie beyond the input.
  if (trailer_at + 8 > count) return std::nullopt;
  for (uint32_t i = 0; i < padding; ++i) {
    if (bytes[3 + frame + i] != 0) return std::nullopt;
  }
  if (le64(bytes + trailer_at) != trailer_at) return std::nullopt;
  return trailer_at + 8;
}

namespace {

// The archive's bytes out of one frame, in the pieces asked for, like the launcher's
// the launcher's read_payload_chunk but returning false at the frame's end instead of failing.
class FrameReader {
 public:
  // The frame is not copied, so its bytes must outlive the reader.
  FrameReader(const uint8_t *frame, size_t frame_bytes, const std::string &subject)
      : dctx_(ZSTD_createDCtx()), in_{frame, frame_bytes, 0}, buffer_(ZSTD_DStreamOutSize()), subject_(subject) {
    if (dctx_ == nullptr) throw PackError("zstd", "cannot create a decompression context");
  }
  ~FrameReader() { ZSTD_freeDCtx(dctx_); }

  // Serves bytes from the decoded buffer and refills it when it is used up. On false, part of the
  // request may already have been copied.
  bool read(void *destination, size_t count) {
    auto *d = static_cast<uint8_t *>(destination);
    while (count > 0) {
      if (cursor_ < fill_) {
        const size_t k = std::min(count, fill_ - cursor_);
        std::memcpy(d, buffer_.data() + cursor_, k);
        d += k, cursor_ += k, count -= k, taken_ += k;
        continue;
      }
      // Tested only once the buffer is empty, because the call that reports the end of the frame
      // can also deliver its last bytes.
      if (frame_done_) return false;
      ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
      const size_t result = ZSTD_decompressStream(dctx_, &out, &in_);
      if (ZSTD_isError(result)) {
        const ZSTD_ErrorCode code = ZSTD_getErrorCode(result);
        // No limit is set in this class; the error comes from libzstd's default maximum window.
        if (code == ZSTD_error_frameParameter_windowTooLarge) {
          throw PackError(subject_, "the payload's frame declares a window over 2^27 bytes, which the launcher refuses");
        }
        throw PackError(subject_, std::string("the payload's frame does not decode: ") + ZSTD_getErrorName(result));
      }
      if (result == 0) frame_done_ = true;
      fill_ = out.pos, cursor_ = 0;
      // All input is used, nothing came out and the frame has not ended, so without this check the
      // loop would never finish.
      if (out.pos == 0 && !frame_done_ && in_.pos == in_.size) {
        throw PackError(subject_, "the payload's frame is cut short");
      }
    }
    return true;
  }
  // True when the frame has ended and every decoded byte has been read.
  bool at_end() {
    // The probe consumes a byte if there is one and counts it in taken_, so this belongs after all
    // other reads.
    uint8_t probe;
    return !read(&probe, 1);
  }
  uint64_t taken() const { return taken_; }

 private:
  ZSTD_DCtx *dctx_;
  ZSTD_inBuffer in_;
  std::vector<uint8_t> buffer_;
  size_t fill_ = 0, cursor_ = 0;
  bool frame_done_ = false;
  uint64_t taken_ = 0;
  std::string subject_;
};

}  // namespace

BlobListing read_blob_listing(const uint8_t *bytes, size_t count, const std::string &subject) {
  const auto length = confirmed_blob_length(bytes, count);
  if (!length) throw PackError(subject, "holds no payload blob of the launcher's layout");
  BlobListing listing;
  listing.blob_bytes = *length;
  // Dereferencing is fine here because confirmed_blob_length has already parsed the same header
  // from the same bytes.
  listing.frame = *read_frame_header(bytes + 3, count - 3);
  listing.frame_bytes = ZSTD_findFrameCompressedSize(bytes + 3, count - 3);
  listing.padding_bytes = blob_padding(listing.frame_bytes);
  FrameReader reader(bytes + 3, static_cast<size_t>(listing.frame_bytes), subject);
  std::vector<uint8_t> skip(1 << 16);
  for (;;) {
    std::u16string name;
    for (;;) {
      uint8_t unit[2];
      if (!reader.read(unit, 2)) throw PackError(subject, "the payload's archive ends without its end marker");
      const char16_t c = static_cast<char16_t>(unit[0] | (unit[1] << 8));
      if (c == 0) break;
      name.push_back(c);
      // The limit keeps a damaged archive from growing the name without end; 1023 units pass and
      // the next one is refused.
      if (name.size() > 1023) throw PackError(subject, "the payload's archive holds a name over 1023 units");
    }
    if (name.empty()) break;
    uint8_t size_bytes[8];
    if (!reader.read(size_bytes, 8)) throw PackError(subject, "the payload's archive ends inside an entry");
    const uint64_t size = le64(size_bytes);
    // File data is decoded and dropped in pieces of at most 64 KiB, so a huge size field costs no
    // memory and simply runs into the end of the frame.
    for (uint64_t left = size; left > 0;) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(left, skip.size()));
      if (!reader.read(skip.data(), k)) throw PackError(subject, "the payload's archive ends inside an entry");
      left -= k;
    }
    listing.entries.push_back({std::move(name), size});
  }
  // Taken before at_end, whose probe could add a byte to the count.
  listing.archive_bytes = reader.taken();
  if (!reader.at_end()) throw PackError(subject, "the payload's archive has data behind its end marker");
  return listing;
}

}  // namespace pack
