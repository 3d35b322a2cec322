// Finding the payload blob inside an image's .rdata section.
#include <gtest/gtest.h>

#include "../../tools/pack/blob.h"
#include "../../tools/pack/image_list.h"
#include "pe_fixture.h"

namespace {

// Makes a small but real blob with BlobWriter and places it in images from build_pe, so that
// find_payload_blob searches genuine output. The archive size is given to the writer before any
// data, and finish follows the last write. The listing test needs no blob: it fills a BlobListing
// by hand and compares the whole text.
std::vector<uint8_t> small_blob() {
  std::vector<uint8_t> archive = pack::archive_entry_header(u"a.dll", 2);
  archive.push_back('M'), archive.push_back('Z'), archive.push_back(0), archive.push_back(0);
  std::vector<uint8_t> blob;
  pack::BlobWriter writer(archive.size(), {}, [&](const uint8_t *b, size_t n) { blob.insert(blob.end(), b, b + n); });
  writer.write(archive.data(), archive.size());
  writer.finish();
  return blob;
}

TEST(FindPayloadBlob, SkipsDecoysAndFindsTheConfirmedBlob) {
  const std::vector<uint8_t> blob = small_blob();
  pack_test::PeSpec spec;
  spec.extra = {'Z', 'J', 'Q', 'x', 'Z', 'Z', 'J', 'Q', 0x28, 0xB5, 0x2F, 0xFD, 0, 0, 0, 0};  // decoys
  // Taken before the blob is appended, so it is the blob's offset within extra: 16. With no
  // exports, extra starts the section at file offset 0x200, and the result must be 0x210.
  const size_t blob_in_extra = spec.extra.size();
  spec.extra.insert(spec.extra.end(), blob.begin(), blob.end());
  spec.extra.insert(spec.extra.end(), {1, 2, 3});  // other constants behind it
  const std::vector<uint8_t> image = pack_test::build_pe(spec);
  const auto at = pack::find_payload_blob(image);
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, 0x200 + blob_in_extra);
}

// The same blob in a section of another name is not found, and bytes that are no PE image give an
// empty result, not an exception.
TEST(FindPayloadBlob, OnlyInRdata) {
  pack_test::PeSpec spec;
  spec.section_name = ".data";
  spec.extra = small_blob();
  EXPECT_FALSE(pack::find_payload_blob(pack_test::build_pe(spec)));
  EXPECT_FALSE(pack::find_payload_blob(std::vector<uint8_t>(1000, 0)));
}

// Sizes are right-aligned in 14 columns and names are printed as UTF-8. The summary prints
// archive_bytes as given and does not add up the entries.
TEST(FormatListing, HeaderEntriesSummary) {
  pack::BlobListing l;
  l.blob_bytes = 64;
  l.frame.window_size = 1u << 20;
  l.archive_bytes = 40;
  l.entries = {{u"Tesmira.dll", 12345}, {u"data\\caf\u00e9.txt", 0}};
  EXPECT_EQ(pack::format_listing("x.exe", l),
            "x.exe: payload blob of 64 bytes, zstd window 1048576 bytes (2^20)\n"
            "         12345  Tesmira.dll\n"
            "             0  data\\caf\xC3\xA9.txt\n"
            "2 entries, archive of 40 bytes\n");
}

}  // namespace
