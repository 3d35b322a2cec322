// The launcher's own executable path, as the system reports it and in the resolved form in
// which the role decision compares it with another process's path. Both are computed once per
// process and cached; callers read them and never free them.
#pragma once

#include <stdint.h>

enum : uint32_t { EXECUTABLE_PATH_CAPACITY = 4097 };

// resolved = false: GetModuleFileNameW's path, unchanged (links not followed, long names kept).
// resolved = true: the file's final path with the directory part in short (8.3) form.
const wchar_t *get_executable_path(bool resolved);

// resolve = false copies `source`. resolve = true replaces it by the final path name of the
// file it names, with the "\\?\" prefix removed where the path is a drive path or the source
// itself, and "\\?\UNC\" turned into "\\". A file that cannot be opened, or a system without
// GetFinalPathNameByHandleW, leaves the source. Aborts when the final path does not fit.
// Destination and source may be the same buffer.
void resolve_final_path(wchar_t *destination, const wchar_t *source, uint32_t capacity, bool resolve);

// Pure part of resolve_final_path: the prefix removal on a final path, given the source path.
void remove_final_path_prefix(wchar_t *path, const wchar_t *source);

// Replaces the directory part of `path` (everything before its last "\", or the whole path when
// it has none) by its short form; the file name keeps its long form. A directory that cannot be
// shortened stays as it is. Aborts when the result does not fit or memory runs out.
void shorten_directory_part(wchar_t *path, uint32_t capacity);

// Makes the process-wide target directory absolute in place; aborts when the system cannot or
// the result has more than 4095 characters.
void make_target_directory_absolute();
