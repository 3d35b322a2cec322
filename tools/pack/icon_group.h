// The application icon: an .ico file taken apart into the RT_ICON images and the
// RT_GROUP_ICON directory that the image's resources hold.
//
// windres's ICON statement would do this itself, but it writes planes 1 into every group entry,
// and the image's group entries carry colour count 0 and planes 0 beside PNG images (a PNG has no planes).
// So zelbar-pack reads the .ico (made by icotool for the default icon) and writes the group
// itself; the images go into the image exactly as the .ico holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct IconImage {
  // The group entry's fields. Width and height are 0 for 256 pixels, as in the .ico format.
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t colour_count = 0;
  uint16_t planes = 0;
  uint16_t bits_per_pixel = 0;
  bool png = false;
  std::vector<uint8_t> data;  // the image as stored in the .ico: a PNG file or a DIB
};

// Takes an .ico file apart, in the order of its directory. For a PNG image the group entry is
// made from the PNG's own header (size, bits = bit depth x channels, colour count 0, planes 0);
// for a DIB image the .ico's directory entry is kept as it stands. Throws PackError naming
// `file` when the data is not an icon file: wrong header, no images, an entry outside the file.
std::vector<IconImage> read_icon_file(const std::vector<uint8_t> &bytes, const std::string &file);

// The RT_GROUP_ICON data: header (reserved 0, type 1, count) and one 14-byte entry per image,
// whose icon identifier is its position counted from 1 (the RT_ICON identifiers).
std::vector<uint8_t> build_group_icon(const std::vector<IconImage> &images);

}  // namespace pack
