#include "launcher/tree_removal.h"

#include "runtime/runtime.h"
#include "win32.h"

enum : size_t {
  WALK_CAPACITY = 32768,  // the longest path the file API takes with the "\\?\" prefix
  MAX_DEPTH = WALK_CAPACITY / 2,
};

// The walk keeps one search handle per level; every level adds at least two units to the path,
// so the depth is bounded by the buffer. Only the main thread or one clean-up pass at a time
// (under the clean-up lock) walks.
static wchar_t walk_path[WALK_CAPACITY];
static size_t walk_length;
static size_t prefix_length;  // units of "\\?\" or "\\?\UNC\" in front of the ordinary path
static HANDLE searches[MAX_DEPTH];
static size_t level_lengths[MAX_DEPTH];

static bool append_walk(const wchar_t *text) {
  size_t length = rt_wcslen(text);
  if (walk_length + length + 1 > WALK_CAPACITY) return false;
  for (size_t i = 0; i <= length; ++i) walk_path[walk_length + i] = text[i];
  walk_length += length;
  return true;
}

// "\\?\C:\dir" for "C:\dir", "\\?\UNC\server\share" for "\\server\share".
static bool start_walk(const wchar_t *root) {
  walk_length = 0;
  walk_path[0] = 0;
  if (root[0] == L'\\' && root[1] == L'\\') {
    if (!append_walk(L"\\\\?\\UNC") || !append_walk(root + 1)) return false;
    prefix_length = 8 - 2;
  } else {
    if (!append_walk(L"\\\\?\\") || !append_walk(root)) return false;
    prefix_length = 4;
  }
  return true;
}

static size_t ordinary_length() { return walk_length - prefix_length; }

static bool is_dot_entry(const wchar_t *name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// Visits every entry below the root, depth first. With `remove` set it deletes files and empty
// directories on the way back up; otherwise it stops at the first path of MAX_PATH or more and
// returns true.
static bool walk_tree(const wchar_t *root, bool remove) {
  if (!start_walk(root)) return !remove;
  if (!remove && ordinary_length() >= MAX_PATH) return true;
  size_t depth = 0;
  level_lengths[0] = walk_length;
  WIN32_FIND_DATAW entry;
  if (!append_walk(L"\\*")) return !remove;
  searches[0] = FindFirstFileW(walk_path, &entry);
  walk_path[walk_length = level_lengths[0]] = 0;
  if (searches[0] == INVALID_HANDLE_VALUE) {
    if (remove) RemoveDirectoryW(walk_path);
    return false;
  }
  bool have_entry = true;
  for (;;) {
    if (!have_entry) {
      // This level is done: close it, remove the directory, go back to the parent's search.
      FindClose(searches[depth]);
      walk_path[walk_length = level_lengths[depth]] = 0;
      if (remove) RemoveDirectoryW(walk_path);
      if (depth == 0) return false;
      --depth;
      walk_path[walk_length = level_lengths[depth]] = 0;
      have_entry = FindNextFileW(searches[depth], &entry) != 0;
      continue;
    }
    if (!is_dot_entry(entry.cFileName)) {
      walk_path[walk_length = level_lengths[depth]] = 0;
      bool fits = append_walk(L"\\") && append_walk(entry.cFileName);
      if (!remove && (!fits || ordinary_length() >= MAX_PATH)) {
        for (size_t d = 0; d <= depth; ++d) FindClose(searches[d]);
        return true;
      }
      bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (fits && directory && !link && depth + 1 < MAX_DEPTH) {
        size_t here = walk_length;
        if (append_walk(L"\\*")) {
          HANDLE search = FindFirstFileW(walk_path, &entry);
          walk_path[walk_length = here] = 0;
          if (search != INVALID_HANDLE_VALUE) {
            searches[++depth] = search;
            level_lengths[depth] = here;
            continue;
          }
        }
        walk_path[walk_length = here] = 0;
        if (remove) RemoveDirectoryW(walk_path);
      } else if (fits && remove) {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(walk_path, FILE_ATTRIBUTE_NORMAL);
        if (directory) {
          RemoveDirectoryW(walk_path);
        } else {
          DeleteFileW(walk_path);
        }
      }
    }
    walk_path[walk_length = level_lengths[depth]] = 0;
    have_entry = FindNextFileW(searches[depth], &entry) != 0;
  }
}

bool tree_has_long_path(const wchar_t *root) { return walk_tree(root, false); }

void remove_tree_by_long_paths(const wchar_t *root) { walk_tree(root, true); }
