#include "paths/known_folder.h"

#include "paths/wide_path.h"
#include "win32.h"

bool append_known_folder(wchar_t *buffer, int folder, uint64_t capacity) {
  // SHGetFolderPathW writes at most MAX_PATH units, terminator included.
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return false;
  append_bounded(buffer, static_cast<size_t>(capacity), path);
  return true;
}
