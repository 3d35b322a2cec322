// Creation of the directories that archive entries need, remembering what exists so that a
// directory costs one system call however many entries it holds.
#pragma once

// Creates every missing directory above the file at `file_path`, deepest first and climbing
// only as far as ancestors are missing. True when the file's directory exists afterwards as far
// as the cache can tell. Works in one static buffer: no stack grows with the path's depth.
bool create_containing_directories(const wchar_t *file_path);

// True when `directory` is remembered, is a bare drive ("C:"), was created, or already exists.
// The first call seeds the cache with the user's profile folder ("{HOME}"); up to 1024 paths
// are remembered, the seed included.
bool create_directory_cached(const wchar_t *directory);
