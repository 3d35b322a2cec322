// Taking .ico files apart into RT_ICON images and the RT_GROUP_ICON directory.
#include <gtest/gtest.h>

#include "../../tools/pack/icon_group.h"
#include "../../tools/pack/pack_error.h"

namespace {

// The first 33 bytes of a PNG: signature and IHDR (CRC not checked by the reader).
std::vector<uint8_t> png_header(uint32_t size, uint8_t bit_depth, uint8_t colour_type) {
  // These 16 bytes are the signature, the chunk length 13 and the chunk type. Width and height (4
  // + 4) and five more bytes make up the 13, and four checksum bytes bring the total to 33.
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG stores numbers with the high byte first, so 256 becomes 0, 0, 1, 0. This loop writes the
  // width and the next one the equal height.
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(size >> (8 * i)));
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(size >> (8 * i)));
  b.insert(b.end(), {bit_depth, colour_type, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD});
  return b;
}

// Width and height have one byte each, as in the file's directory, so 256 is given as 0.
struct IcoImage {
  uint8_t width, height, colours;
  uint16_t planes, bits;
  std::vector<uint8_t> data;
};

// An .ico as icotool writes it: header, directory (planes 1 for every image), image data.
std::vector<uint8_t> ico(const std::vector<IcoImage> &images) {
  std::vector<uint8_t> b = {0, 0, 1, 0, static_cast<uint8_t>(images.size()), 0};
  // Image data starts behind the 6-byte header and 16 bytes of directory per image: at 22 for one
  // image, at 38 for two.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const IcoImage &i : images) {
    const uint32_t size = static_cast<uint32_t>(i.data.size());
    b.insert(b.end(), {i.width, i.height, i.colours, 0, static_cast<uint8_t>(i.planes), 0,
                       static_cast<uint8_t>(i.bits), static_cast<uint8_t>(i.bits >> 8)});
    // Size and offset are written low byte first, the opposite of the PNG header above.
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(size >> (8 * k)));
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(offset >> (8 * k)));
    offset += size;
  }
  // Data must follow in directory order with no gaps, because the offsets were added up that way.
  for (const IcoImage &i : images) b.insert(b.end(), i.data.begin(), i.data.end());
  return b;
}

TEST(ReadIconFile, PngImagesGetPlanesZeroAndColourCountZero) {
  std::vector<IcoImage> images;
  for (uint32_t size : {16u, 32u, 48u, 64u, 128u, 256u}) {
    // Masking turns 256 into 0, the directory's way to write it. Planes is 1 here although the
    // test expects 0 back, which proves the reader replaces it for PNG images.
    images.push_back({static_cast<uint8_t>(size & 0xFF), static_cast<uint8_t>(size & 0xFF), 0, 1, 32, png_header(size, 8, 6)});
  }
  const auto read = pack::read_icon_file(ico(images), "t.ico");
  ASSERT_EQ(read.size(), 6u);
  const uint8_t widths[] = {16, 32, 48, 64, 128, 0};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(read[i].png);
    EXPECT_EQ(read[i].width, widths[i]);
    EXPECT_EQ(read[i].height, widths[i]);
    EXPECT_EQ(read[i].colour_count, 0);
    EXPECT_EQ(read[i].planes, 0);
    EXPECT_EQ(read[i].bits_per_pixel, 32);
    EXPECT_EQ(read[i].data, images[i].data);
  }
}

// The directory says 32 bits in every row, so the expected values can only come from the PNG
// header. They are bit depth times channels: type 6 has four (16 x 4 = 64), type 2 three, type 4
// two, types 0 and 3 one.
TEST(ReadIconFile, PngBitsFollowTheColourType) {
  const std::pair<std::vector<uint8_t>, uint16_t> cases[] = {
      {png_header(32, 8, 6), 32}, {png_header(32, 8, 2), 24}, {png_header(32, 16, 6), 64},
      {png_header(32, 8, 3), 8},  {png_header(32, 8, 0), 8},  {png_header(32, 8, 4), 16},
  };
  for (const auto &[data, bits] : cases) {
    const auto read = pack::read_icon_file(ico({{32, 32, 0, 1, 32, data}}), "t.ico");
    EXPECT_EQ(read[0].bits_per_pixel, bits);
  }
}

TEST(ReadIconFile, DibImagesKeepTheirDirectoryEntry) {
  // The filler has no PNG signature and no usable header fields, so the 4 bits and 16 colours
  // checked below must come from the directory entry.
  const std::vector<uint8_t> dib(40 + 16 * 16 * 1, 0x11);
  const auto read = pack::read_icon_file(ico({{16, 16, 16, 1, 4, dib}}), "t.ico");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_FALSE(read[0].png);
  EXPECT_EQ(read[0].width, 16);
  EXPECT_EQ(read[0].colour_count, 16);
  EXPECT_EQ(read[0].planes, 1);
  EXPECT_EQ(read[0].bits_per_pixel, 4);
}

// Most rows damage one valid icon in a single place, so each reaches the check it is named for.
TEST(ReadIconFile, RefusesWhatIsNoIcon) {
  const std::vector<uint8_t> good = ico({{16, 16, 0, 1, 32, png_header(16, 8, 6)}});
  std::vector<uint8_t> cursor = good;
  cursor[2] = 2;
  std::vector<uint8_t> no_images = {0, 0, 1, 0, 0, 0};
  // 12 bytes hold the header and only 6 of the 16 bytes of the directory entry.
  std::vector<uint8_t> cut_directory(good.begin(), good.begin() + 12);
  // Losing the last byte makes the size in the directory reach one byte past the end.
  std::vector<uint8_t> cut_image(good.begin(), good.end() - 1);
  // The size byte 0 can stand for 256 at most, so a 512 pixel PNG does not fit.
  std::vector<uint8_t> too_big_png = ico({{0, 0, 0, 1, 32, png_header(512, 8, 6)}});
  std::vector<uint8_t> png_without_ihdr = good;
  png_without_ihdr[6 + 16 + 12] = 'X';
  const std::pair<std::vector<uint8_t>, const char *> cases[] = {
      {{}, "not an icon file"},
      {{'P', 'K', 3, 4, 0, 0}, "not an icon file"},
      {cursor, "not an icon file"},
      {no_images, "holds no images"},
      {cut_directory, "cut short"},
      {cut_image, "outside the file"},
      {too_big_png, "size or kind"},
      {png_without_ihdr, "header chunk"},
  };
  for (const auto &[bytes, part] : cases) {
    try {
      pack::read_icon_file(bytes, "bad.ico");
      ADD_FAILURE() << "accepted: " << part;
    } catch (const pack::PackError &e) {
      EXPECT_NE(std::string(e.what()).find("bad.ico: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
      // A bad input file gives status 1, whereas command line mistakes give 2.
      EXPECT_EQ(e.status(), 1);
    }
  }
}

// Each entry takes 14 bytes, ending in a two-byte identifier where the .ico directory has a
// four-byte offset. Identifiers follow the position in the vector, so the images have to be stored
// under the same numbers. Sizes are low byte first: 747 is 0x02EB and 9929 is 0x26C9.
TEST(BuildGroupIcon, EntriesInOrderWithIdentifiersFromOne) {
  std::vector<pack::IconImage> images(2);
  images[0].width = 16, images[0].height = 16, images[0].bits_per_pixel = 32, images[0].data.resize(747);
  images[1].width = 0, images[1].height = 0, images[1].bits_per_pixel = 32, images[1].data.resize(9929);
  const std::vector<uint8_t> expected = {
      0, 0, 1, 0, 2, 0,                                            // reserved, type 1, count 2
      16, 16, 0, 0, 0, 0, 32, 0, 0xEB, 0x02, 0, 0, 1, 0,           // 16 px, planes 0, 747 bytes, id 1
      0, 0, 0, 0, 0, 0, 32, 0, 0xC9, 0x26, 0, 0, 2, 0,             // 256 px as 0, 9929 bytes, id 2
  };
  EXPECT_EQ(pack::build_group_icon(images), expected);
}

}  // namespace
