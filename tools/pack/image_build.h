// Links one image: the launcher's objects, the generated settings, the payload blob and the
// resources, with the image's header settings (design.md, "Linker settings").
#pragma once

#include <string>
#include <vector>

#include "image_settings.h"

namespace pack {

// The link driver's arguments after the driver itself, in order: entry and strip settings,
// the image's header settings as -Xlinker pairs (subsystem windows:6.0, or console:6.0
// for a console build), `objects`, then the two launcher archives and the import libraries.
std::vector<std::string> link_arguments(const ImageSettings &settings, const std::vector<std::string> &objects,
                                        const std::string &library_dir, const std::string &output);

// Builds the image at `output` around the blob file at `blob_path`, taken as it is (`embed`
// does not look inside it). Works in a fresh work folder; on failure nothing is left at
// `output` that was not there before.
void build_image(const std::string &blob_path, const ImageSettings &settings, const std::string &output);

}  // namespace pack
