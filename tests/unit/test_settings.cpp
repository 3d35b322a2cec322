// Build-time settings for the in-Wine unit tests, standing where zelbar-pack's generated file
// stands in an image. The blob is a valid one-entry payload; tests of the reader open their own.
#include <stdint.h>

extern const wchar_t build_target_directory_template[] = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
extern const wchar_t build_company[] = L"Quorvel LLC";
extern const wchar_t build_product[] = L"Tesmira";
extern const wchar_t build_version[] = L"1.21.0.0";
extern "C" const unsigned char zelbar_payload_blob[] = {'Z', 'J', 'Q'};
extern const uint64_t build_payload_length = 3;
