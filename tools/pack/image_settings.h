// What one image says about itself: the product texts that the launcher's settings, path
// template keys and version block carry, the icon, and the subsystem. The defaults are the
// present build's values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "version_block.h"

namespace pack {

struct ImageSettings {
  std::u16string product = u"Tesmira";
  std::u16string company = u"Quorvel LLC";
  VersionNumber version = {1, 21, 0, 0};
  std::optional<std::u16string> description;  // default: default_description(product)
  std::optional<std::string> icon_path;        // default: the build's default-icon.ico
  bool console = false;                        // console subsystem instead of GUI
  std::u16string target_directory_template = u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
};

// FileDescription when --description is not given: one line that names the product and says
// what the packaged application does.
std::u16string default_description(const std::u16string &product);

// The version block's strings: the product texts, the version as text for both version
// strings, OriginalFilename "<product>-zelbar.exe" and InternalName "<product>-zelbar".
VersionStrings version_strings(const ImageSettings &settings);

// settings.cpp: the definitions of src/build/settings.h's symbols except the blob itself
// (payload.S defines zelbar_payload_blob), as `extern const` so they keep external linkage.
std::string settings_source(const ImageSettings &settings, uint64_t payload_length);

// payload.S: the blob file, taken in whole by .incbin, in the read-only data section.
// `blob_file` is a plain relative name; the assembler runs in the work folder.
std::string payload_assembly(const std::string &blob_file);

// The windres script: RT_ICON 1..icon_count from icon-N.bin, RT_GROUP_ICON 1 from
// group-icon.bin, RT_VERSION 1 from version.bin, RT_MANIFEST 1 from manifest.xml, all in the
// neutral language. The resources are given by number and read as plain data, so windres
// neither reinterprets nor rebuilds them.
std::string resource_script(size_t icon_count);

}  // namespace pack
