// The fuzz target's entry points beside LLVMFuzzerTestOneInput, for the replay.
#pragma once

#include <stddef.h>
#include <stdint.h>

// How a walk over one blob ended, as the launcher would end the parent instance.
enum class WalkOutcome {
  complete,          // the end marker was read: the child instance would be started
  no_header,         // "Error, couldn't find attached data header."
  decode_failed,     // "Error, couldn't decode attached data."
  open_failed,       // "Error, failed to open '%ls' for writing."
  unpack_failed,     // "Error, couldn't unpack file to target path." (the target directory)
  abort_name_limit,  // a name of more than 1023 units
  abort_path_limit,  // a file path of more than 4095 units
};

const char *walk_outcome_name(WalkOutcome outcome);

// Walks the blob as a child instance (to the first name), then as a parent instance (to the
// end), checking both; returns the parent's outcome. A broken check ends the process.
WalkOutcome walk_payload(const uint8_t *data, size_t size);

// FNV-1a (64 bits) of the bytes the last parent walk wrote to its first file.
uint64_t walk_first_file_hash();

// Named in the message of a broken check.
void set_walk_label(const char *label);
// The target directory's length in units (default 3100, so that the path limit is in reach of
// names that the name limit allows). Its parent folders exist; it does not.
void set_walk_target_length(size_t length);
