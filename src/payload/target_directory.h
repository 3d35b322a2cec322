// The target directory's own creation. The temporary folder may be shared with other users (a
// service's TEMP can be the system's own Temp, writable by every local user); a directory
// another user could write to would let them add or replace a DLL before the child instance
// loads it. So the parent instance creates the directory itself, with access for the current
// user alone, inherited by every file and folder below, and refuses one that already exists:
// its name is new for every run, so an existing one was made by someone else.
#pragma once

#include "win32.h"

// Creates the target directory's missing parents as the extraction would, then the directory
// itself with the protected descriptor. Any failure, an existing directory included, ends the
// process with "Error, couldn't unpack file to target path." and the system error.
void create_target_directory();

// The descriptor itself: a protected DACL with one ACE that gives the current user full
// access, inherited by files and folders. False, with the system error, when the user's SID
// cannot be read. The descriptor points into static storage.
bool build_target_directory_descriptor(SECURITY_DESCRIPTOR *descriptor, DWORD *error);
