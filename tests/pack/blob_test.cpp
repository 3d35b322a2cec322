// The payload blob's layout, the frame's parameters, and reading a blob back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "../../tools/pack/blob.h"
#include "../../tools/pack/pack_error.h"

namespace {

using pack::BlobWriter;

// The log is the smallest whose power of two holds the whole archive: 1024 fits 2^10, 1025 needs
// 2^11. Past 2^27 it stops growing, which is also the largest window zstd's streaming decoder
// takes without being told otherwise.
TEST(WindowLogForArchive, SmallestCoveringLogClampedToTenAndTwentySeven) {
  const std::pair<uint64_t, int> cases[] = {
      {0, 10},
      {2, 10},
      {1024, 10},
      {1025, 11},
      {(1u << 20) - 1, 20},
      {1u << 20, 20},
      {(1u << 20) + 1, 21},
      {121426554, 27},  // today's archive
      {uint64_t{1} << 27, 27},
      {(uint64_t{1} << 27) + 1, 27},
      {uint64_t{1} << 40, 27},
  };
  for (const auto &[bytes, log] : cases) EXPECT_EQ(pack::window_log_for_archive(bytes), log) << bytes;
}

// The trailer follows the 3-byte mark, the frame and the padding. A frame of 6 bytes ends at 9 and
// needs 7 more to reach 16; one of 5 ends at 8 and needs none.
TEST(BlobPadding, PutsTheTrailerOnAMultipleOfEight) {
  const std::pair<uint64_t, uint32_t> cases[] = {
      {0, 5}, {1, 4}, {4, 1}, {5, 0}, {6, 7}, {12, 1}, {13, 0},
      {31463598, 7},  // today's payload: trailer at 31,463,608
  };
  for (const auto &[frame, padding] : cases) {
    EXPECT_EQ(pack::blob_padding(frame), padding) << frame;
    // Checks the table's own numbers too, since a wrong expected padding would miss the multiple
    // of eight.
    EXPECT_EQ((3 + frame + padding) % 8, 0u);
  }
}

// Builds the uncompressed archive by hand, in the order given and without checking names, so tests
// can also make archives that a reader must refuse.
std::vector<uint8_t> archive_of(const std::vector<std::pair<std::u16string, std::string>> &entries) {
  std::vector<uint8_t> out;
  for (const auto &[name, data] : entries) {
    const auto header = pack::archive_entry_header(name, data.size());
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  // One zero UTF-16 unit, an empty name, ends the archive.
  out.push_back(0), out.push_back(0);
  return out;
}

// Compresses `archive`, handing it to the writer in pieces of `piece` bytes.
std::vector<uint8_t> blob_of(const std::vector<uint8_t> &archive, int level = 3, int workers = 2,
                             size_t piece = 1000) {
  std::vector<uint8_t> blob;
  pack::CompressionOptions options;
  options.level = level, options.workers = workers;
  // The writer is told the archive's full length before the first byte, because the window is
  // derived from it.
  BlobWriter writer(archive.size(), options,
                    [&](const uint8_t *bytes, size_t count) { blob.insert(blob.end(), bytes, bytes + count); });
  // The last piece may be shorter. A piece of 0 would never advance, so callers must pass at least
  // 1.
  for (size_t at = 0; at < archive.size(); at += piece) {
    writer.write(archive.data() + at, std::min(piece, archive.size() - at));
  }
  // The blob is complete only after finish, whose result must equal the number of bytes handed to
  // the sink.
  const uint64_t length = writer.finish();
  EXPECT_EQ(length, blob.size());
  return blob;
}

// Gives the same text on every run. The line numbers jump about (0, 919, 838, ...) while the words
// repeat, so it compresses well without being trivial. The last line is cut to reach exactly n
// bytes.
std::string text_data(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
  s.resize(n);
  return s;
}

// Starts at the highest byte and shifts down to p[0], so it depends on neither the host's byte
// order nor the alignment of p.
uint64_t le64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

TEST(BlobWriter, Layout) {
  const auto archive = archive_of({{u"app.dll", "MZ" + text_data(5000)}, {u"data\\x.txt", "hello"}});
  const auto blob = blob_of(archive);
  // Must stop the test when it fails: the trailer's offset is found by subtracting 8 from the
  // size, which would wrap around on a shorter blob.
  ASSERT_GE(blob.size(), 16u);
  EXPECT_EQ(std::memcmp(blob.data(), "ZJQ", 3), 0);
  EXPECT_EQ(blob.size() % 8, 0u);
  const uint64_t trailer_at = blob.size() - 8;
  // The trailer holds its own offset from the start of the blob, so a reader that finds the
  // trailer can work back to the start.
  EXPECT_EQ(le64(&blob[trailer_at]), trailer_at);
  const auto header = pack::read_frame_header(blob.data() + 3, blob.size() - 3);
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->has_content_size);
  EXPECT_FALSE(header->has_checksum);
  EXPECT_FALSE(header->has_dictionary_id);
  EXPECT_FALSE(header->single_segment);
  EXPECT_EQ(header->window_size, uint64_t{1} << pack::window_log_for_archive(archive.size()));
  // The entries take 16 + 8 + 5002 and 22 + 8 + 5 bytes, with the end marker 5063 in all. That is
  // over 4096, so the window is 2^13.
  EXPECT_EQ(header->window_size, 8192u);  // 5,000-odd bytes of archive
}

TEST(BlobWriter, ReadsBackToTheSameEntries) {
  const std::string big = text_data(300000);
  const auto archive = archive_of({{u"app.dll", "MZ"}, {u"empty", ""}, {u"caf\u00e9\\big.txt", big}});
  const auto blob = blob_of(archive);
  // Confirms the outer layout first; the listing then looks at the entries inside the frame.
  ASSERT_EQ(pack::confirmed_blob_length(blob.data(), blob.size()), blob.size());
  const pack::BlobListing listing = pack::read_blob_listing(blob.data(), blob.size(), "t");
  ASSERT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(listing.entries[0].name, u"app.dll");
  EXPECT_EQ(listing.entries[0].size, 2u);
  EXPECT_EQ(listing.entries[1].name, u"empty");
  EXPECT_EQ(listing.entries[1].size, 0u);
  EXPECT_EQ(listing.entries[2].name, u"caf\u00e9\\big.txt");
  EXPECT_EQ(listing.entries[2].size, big.size());
  // Counts the whole decompressed archive, with names, sizes and end marker, and not just the
  // files' data.
  EXPECT_EQ(listing.archive_bytes, archive.size());
  EXPECT_EQ(listing.blob_bytes, blob.size());
  // Mark, frame, padding and trailer account for every byte of the blob.
  EXPECT_EQ(3 + listing.frame_bytes + listing.padding_bytes + 8, blob.size());
  // The archive is a little over 300,000 bytes, more than 2^18 (262,144), so the window is 2^19.
  EXPECT_EQ(listing.frame.window_size, uint64_t{1} << 19);
}

// Packing the same archive must give the same blob on any machine, so neither the number of
// workers nor the way the caller splits its writes may show in the output.
TEST(BlobWriter, SameBytesWhateverTheWorkersAndPieces) {
  const auto archive = archive_of({{u"app.dll", text_data(3 << 20)}, {u"b", text_data(100000)}});
  const auto reference = blob_of(archive, 3, 1, 1 << 20);
  for (int workers : {2, 3, 8}) {
    for (size_t piece : {size_t{1}, size_t{4096}, size_t{777777}, archive.size()}) {
      // The archive is over 3 MiB, so pieces of one byte mean more than three million writes per
      // run.
      if (piece == 1 && workers != 2) continue;  // byte by byte once is enough
      EXPECT_EQ(blob_of(archive, 3, workers, piece), reference) << workers << " workers, pieces of " << piece;
    }
  }
}

TEST(BlobWriter, EmptyArchiveIsJustTheEndMarker) {
  // The braces are a list of two zero bytes, the end marker, and not a count and a value.
  const auto blob = blob_of({0, 0});
  const auto listing = pack::read_blob_listing(blob.data(), blob.size(), "t");
  EXPECT_TRUE(listing.entries.empty());
  EXPECT_EQ(listing.archive_bytes, 2u);
  // Two bytes would fit a far smaller window, but the lower limit of 2^10 applies.
  EXPECT_EQ(listing.frame.window_size, 1024u);
}

TEST(BlobWriter, WindowStopsAtTwoToTheTwentySeven) {
  // 150 MiB of zeros compress in a moment at level 1, and pass 2^27.
  const uint64_t total = 150ull << 20;
  std::vector<uint8_t> blob;
  pack::CompressionOptions options;
  options.level = 1;
  BlobWriter writer(total, options, [&](const uint8_t *b, size_t n) { blob.insert(blob.end(), b, b + n); });
  const std::vector<uint8_t> zeros(1 << 20, 0);
  // The total is a whole number of 1 MiB writes, 150 of them, so the writer receives exactly the
  // length it was promised. Zeros are no useful archive, but only the frame header is read here.
  for (uint64_t done = 0; done < total; done += zeros.size()) writer.write(zeros.data(), zeros.size());
  writer.finish();
  const auto header = pack::read_frame_header(blob.data() + 3, blob.size() - 3);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->window_size, uint64_t{1} << 27);
  // The writer must report the same log that it put into the frame: 27, where 150 MiB without the
  // limit would need 28.
  EXPECT_EQ(writer.window_log(), 27);
}

// Ten bytes are announced and three written. The shortfall can be known only at the end, so finish
// is the call that throws.
TEST(BlobWriter, RefusesALengthOtherThanAnnounced) {
  std::vector<uint8_t> blob;
  BlobWriter writer(10, {}, [&](const uint8_t *b, size_t n) { blob.insert(blob.end(), b, b + n); });
  writer.write("abc", 3);
  EXPECT_THROW(writer.finish(), pack::PackError);
}

TEST(ConfirmedBlobLength, RefusesAnythingOffLayout) {
  const auto good = blob_of(archive_of({{u"a.dll", "MZ"}}));
  ASSERT_TRUE(pack::confirmed_blob_length(good.data(), good.size()));
  // Each change is made to a fresh copy of the good blob, so a refusal has one cause and the order
  // of the checks does not matter.
  auto with = [&](std::function<void(std::vector<uint8_t> &)> change) {
    std::vector<uint8_t> b = good;
    change(b);
    return pack::confirmed_blob_length(b.data(), b.size());
  };
  EXPECT_FALSE(with([](auto &b) { b[0] = 'X'; }));
  EXPECT_FALSE(with([](auto &b) { b[2] = 'R'; }));
  EXPECT_FALSE(with([](auto &b) { b[3] = 0; }));                    // no frame magic
  // Flipping this bit moves the stored offset by 8. It stays a multiple of eight, so only a
  // comparison with the trailer's real position can catch it.
  EXPECT_FALSE(with([](auto &b) { b[b.size() - 8] ^= 8; }));       // trailer names another offset
  EXPECT_FALSE(with([](auto &b) { b.resize(b.size() - 1); }));     // trailer cut short
  EXPECT_FALSE(with([](auto &b) { b.resize(3); }));
  // Bytes after the blob (the rest of a section) do not matter.
  EXPECT_EQ(with([](auto &b) { b.insert(b.end(), 100, 0xEE); }), good.size());
}

TEST(ConfirmedBlobLength, RefusesNonZeroPadding) {
  // Find a blob with padding, then spoil one padding byte.
  for (size_t n = 1; n < 40; ++n) {
    const auto blob = blob_of(archive_of({{u"a.dll", std::string(n, 'x')}}));
    const auto listing = pack::read_blob_listing(blob.data(), blob.size(), "t");
    if (listing.padding_bytes == 0) continue;
    std::vector<uint8_t> spoiled = blob;
    // The padding begins right behind the frame, at 3 plus the frame's length.
    spoiled[3 + listing.frame_bytes] = 1;
    EXPECT_FALSE(pack::confirmed_blob_length(spoiled.data(), spoiled.size()));
    return;
  }
  FAIL() << "no blob with padding found";
}

// The damaged archive is compressed and framed normally, so the outer layout is intact and the
// error comes from the archive's content. An empty result means it was read without complaint.
std::string listing_error(const std::vector<uint8_t> &archive) {
  const auto blob = blob_of(archive);
  try {
    pack::read_blob_listing(blob.data(), blob.size(), "img.exe");
  } catch (const pack::PackError &e) {
    return e.what();
  }
  return "";
}

TEST(ReadBlobListing, DamagedArchives) {
  std::vector<uint8_t> no_end = archive_of({{u"a.dll", "MZ"}});
  // Cuts off the two bytes of the end marker, leaving a complete entry with nothing behind it.
  no_end.resize(no_end.size() - 2);
  EXPECT_NE(listing_error(no_end).find("ends without its end marker"), std::string::npos);
  std::vector<uint8_t> trailing = archive_of({{u"a.dll", "MZ"}});
  trailing.push_back('x');
  EXPECT_NE(listing_error(trailing).find("data behind its end marker"), std::string::npos);
  std::vector<uint8_t> short_data = archive_of({});
  const auto header = pack::archive_entry_header(u"a.dll", 100);
  // The header promises 100 bytes of data, but only the two of the end marker follow.
  short_data.insert(short_data.begin(), header.begin(), header.end());
  EXPECT_NE(listing_error(short_data).find("ends inside an entry"), std::string::npos);
  // One unit over the limit; the last line of the test shows that 1023 units are still accepted.
  const auto long_name = archive_of({{std::u16string(1024, u'n'), ""}});
  EXPECT_NE(listing_error(long_name).find("over 1023"), std::string::npos);
  EXPECT_EQ(listing_error(archive_of({{std::u16string(1023, u'n'), ""}})), "");
}

// For a row with `valid` false, the flags and the window are not compared.
struct FrameHeaderCase {
  const char *label;
  std::vector<uint8_t> bytes;
  bool valid;
  bool content_size, checksum, dictionary, single;
  uint64_t window;
};

TEST(ReadFrameHeader, Table) {
  const std::vector<uint8_t> magic = {0x28, 0xB5, 0x2F, 0xFD};
  // Puts the magic in front and fills up with zeros to 16 bytes, so that no row fails merely for
  // being short.
  auto frame = [&](std::vector<uint8_t> rest) {
    std::vector<uint8_t> b = magic;
    b.insert(b.end(), rest.begin(), rest.end());
    b.resize(std::max<size_t>(b.size(), 16), 0);
    return b;
  };
  // The first byte after the magic holds the flags. The second gives the window: its upper five
  // bits add to 10 for the power of two, its lower three add eighths, so a 1 on 2^27 adds 2^24. A
  // single-segment frame has no such byte, and its window is the content size, here 200.
  const FrameHeaderCase cases[] = {
      {"window 2^10", frame({0x00, 0x00}), true, false, false, false, false, 1024},
      {"window 2^27", frame({0x00, (27 - 10) << 3}), true, false, false, false, false, uint64_t{1} << 27},
      {"window 2^27 + 2^24", frame({0x00, ((27 - 10) << 3) | 1}), true, false, false, false, false,
       (uint64_t{1} << 27) + (uint64_t{1} << 24)},
      {"checksum flag", frame({0x04, 0x00}), true, false, true, false, false, 1024},
      {"dictionary id", frame({0x01, 0x00, 7}), true, false, false, true, false, 1024},
      {"content size, 2 bytes", frame({0x40, 0x00, 0x10, 0x00}), true, true, false, false, false, 1024},
      {"single segment, 1-byte size", frame({0x20, 200}), true, true, false, false, true, 200},
      {"reserved bit", frame({0x08, 0x00}), false, false, false, false, false, 0},
      {"no magic", std::vector<uint8_t>(16, 0), false, false, false, false, false, 0},
  };
  for (const FrameHeaderCase &c : cases) {
    const auto h = pack::read_frame_header(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(h.has_value(), c.valid) << c.label;
    // Skips rows without a header, and also keeps a failed row from reading an empty optional,
    // since EXPECT_EQ does not stop the test.
    if (!h || !c.valid) continue;
    EXPECT_EQ(h->has_content_size, c.content_size) << c.label;
    EXPECT_EQ(h->has_checksum, c.checksum) << c.label;
    EXPECT_EQ(h->has_dictionary_id, c.dictionary) << c.label;
    EXPECT_EQ(h->single_segment, c.single) << c.label;
    EXPECT_EQ(h->window_size, c.window) << c.label;
  }
}

}  // namespace
