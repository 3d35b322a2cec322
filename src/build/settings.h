// Build-time settings. zelbar-pack generates their definitions for every image it builds
// (settings.cpp and payload.S in its work folder); the launcher only declares them here.
#pragma once

#include <stdint.h>

extern const wchar_t build_target_directory_template[];  // "{TEMP}\onefile_{PID}_{TIME_US}_{RANDOM}"
extern const wchar_t build_company[];
extern const wchar_t build_product[];
extern const wchar_t build_version[];  // shared by {VERSION}, {FILE_VERSION}, {PRODUCT_VERSION}

// The payload blob in the image's read-only data: "ZJQ", one zstd frame, zero padding and the
// 8-byte trailer. Its whole length, magic included, is fixed at build time.
extern "C" const unsigned char zelbar_payload_blob[];
extern const uint64_t build_payload_length;
