/*
 * Takes an .ico file apart into its images and writes the group directory that lists them as
 * Windows resources. The file's directory finds an image by offset, the group by a 16-bit number
 * that build_group_icon hands out from 1 in vector order, so the image resources must be numbered
 * the same way.
 */
#include "icon_group.h"

#include <cstring>

#include "pack_error.h"

namespace pack {

namespace {

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return le16(p) | (static_cast<uint32_t>(le16(p + 2)) << 16); }
// PNG stores its numbers big-endian, unlike the icon directory.
uint32_t be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (p[2] << 8) | p[3];
}

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Channels per pixel for the PNG colour types (0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA).
int png_channels(uint8_t colour_type) {
  switch (colour_type) {
    case 0: case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

}  // namespace

std::vector<IconImage> read_icon_file(const std::vector<uint8_t> &bytes, const std::string &file) {
  if (bytes.size() < 6 || le16(&bytes[0]) != 0 || le16(&bytes[2]) != 1) {
    throw PackError(file, "is not an icon file (.ico header missing)");
  }
  const size_t count = le16(&bytes[4]);
  if (count == 0) throw PackError(file, "holds no images");
  // Covers every directory entry read in the loop; count is at most 65535, so the product cannot
  // overflow.
  if (bytes.size() < 6 + 16 * count) throw PackError(file, "is cut short inside its directory");
  std::vector<IconImage> images;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *entry = &bytes[6 + 16 * i];
    const uint32_t size = le32(entry + 8);
    const uint32_t offset = le32(entry + 12);
    // Subtracting avoids a 32-bit wrap: offset 0xFFFFFFF0 plus size 0x20 would come out as 0x10
    // and seem to fit.
    if (size == 0 || offset > bytes.size() || size > bytes.size() - offset) {
      throw PackError(file, "image " + std::to_string(i + 1) + " lies outside the file");
    }
    IconImage image;
    image.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
    image.png = size >= 8 && std::memcmp(image.data.data(), kPngSignature, 8) == 0;
    if (image.png) {
      // The IHDR chunk comes first: length, "IHDR", width, height, bit depth, colour type.
      const uint8_t *d = image.data.data();
      // Signature, chunk length and type, and 13 bytes of IHDR data make 29 bytes, enough for the
      // reads up to d[25].
      if (size < 8 + 8 + 13 || std::memcmp(d + 12, "IHDR", 4) != 0) {
        throw PackError(file, "image " + std::to_string(i + 1) + " is a PNG without its header chunk");
      }
      const uint32_t width = be32(d + 16), height = be32(d + 20);
      const int channels = png_channels(d[25]);
      if (width == 0 || height == 0 || width > 256 || height > 256 || channels == 0) {
        throw PackError(file, "image " + std::to_string(i + 1) + " is a PNG of a size or kind icons cannot hold");
      }
      // One byte cannot hold 256, so icon directories write it as 0.
      image.width = static_cast<uint8_t>(width == 256 ? 0 : width);
      image.height = static_cast<uint8_t>(height == 256 ? 0 : height);
      image.colour_count = 0;
      image.planes = 0;
      // PNG depth is per channel: RGBA at 8 bits gives 32.
      image.bits_per_pixel = static_cast<uint16_t>(d[24] * channels);
    } else {
      image.width = entry[0];
      image.height = entry[1];
      image.colour_count = entry[2];
      image.planes = le16(entry + 4);
      image.bits_per_pixel = le16(entry + 6);
    }
    images.push_back(std::move(image));
  }
  return images;
}

// Writes 6 bytes of header and 14 per image, two fewer than in the file, since a 2-byte number
// replaces the 4-byte offset.
std::vector<uint8_t> build_group_icon(const std::vector<IconImage> &images) {
  std::vector<uint8_t> out;
  auto put16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(0);  // reserved
  put16(1);  // type: icon
  put16(static_cast<uint32_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage &image = images[i];
    out.push_back(image.width);
    out.push_back(image.height);
    out.push_back(image.colour_count);
    out.push_back(0);  // reserved
    put16(image.planes);
    put16(image.bits_per_pixel);
    const uint32_t size = static_cast<uint32_t>(image.data.size());
    // Low half first gives a little-endian 32-bit size: 0x12345 is written as 45 23 01 00.
    put16(size & 0xFFFF);
    put16(size >> 16);
    put16(static_cast<uint32_t>(i + 1));
  }
  return out;
}

}  // namespace pack
