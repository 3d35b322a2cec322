#include "payload/directory_cache.h"

#include "diagnostics/report.h"
#include "paths/template_expansion.h"
#include "paths/wide_path.h"
#include "runtime/runtime.h"
#include "win32.h"

enum : size_t {
  CACHE_CAPACITY = 1024,
  NO_SEPARATOR = static_cast<size_t>(-1),
};

static wchar_t *cached_directories[CACHE_CAPACITY];
static size_t cached_count;
static WidePath working_path;

static wchar_t *heap_copy(const wchar_t *text) {
  size_t length = rt_wcslen(text);
  wchar_t *copy = static_cast<wchar_t *>(rt_alloc((length + 1) * sizeof(wchar_t)));
  if (copy != nullptr) __builtin_memcpy(copy, text, (length + 1) * sizeof(wchar_t));
  return copy;
}

static void seed_cache() {
  static WidePath home;
  if (!expand_path_template(home.text, L"{HOME}", WIDE_PATH_CAPACITY)) abort_after_expand_failure(L"{HOME}");
  wchar_t *copy = heap_copy(home.text);
  if (copy == nullptr) abort_process();
  cached_directories[cached_count++] = copy;
}

bool create_directory_cached(const wchar_t *directory) {
  if (cached_count == 0) seed_cache();
  for (size_t i = 0; i < cached_count; ++i) {
    if (rt_wcscmp(cached_directories[i], directory) == 0) return true;
  }
  if (directory[0] != 0 && directory[1] == L':' && directory[2] == 0) return true;
  bool exists = CreateDirectoryW(directory, nullptr) != 0;
  if (!exists) exists = GetLastError() == ERROR_ALREADY_EXISTS;
  if (exists && cached_count < CACHE_CAPACITY) {
    wchar_t *copy = heap_copy(directory);
    if (copy != nullptr) cached_directories[cached_count++] = copy;
  }
  return exists;
}

// The last "\" in path[0..limit) at an index of at least 1.
static size_t last_separator(const wchar_t *path, size_t limit) {
  for (size_t i = limit; i > 1; --i) {
    if (path[i - 1] == L'\\') return i - 1;
  }
  return NO_SEPARATOR;
}

// The levels are cut in place: climbing writes a zero over each separator, descending writes
// the separator back, so the depth of the path costs no stack.
bool create_containing_directories(const wchar_t *file_path) {
  copy_path(working_path, file_path);
  wchar_t *path = working_path.text;
  size_t end = last_separator(path, rt_wcslen(path));
  if (end == NO_SEPARATOR) return true;
  path[end] = 0;
  if (create_directory_cached(path)) return true;

  // Climb while the parent is missing too; stop below the first ancestor that exists, or at the
  // top level when it has no parent.
  size_t level = end;
  for (;;) {
    size_t parent = last_separator(path, level);
    if (parent == NO_SEPARATOR) break;
    path[parent] = 0;
    if (create_directory_cached(path)) {
      path[parent] = L'\\';
      break;
    }
    level = parent;
  }
  // Create the missing levels from the top down; the file's own directory gives the result.
  for (;;) {
    bool exists = create_directory_cached(path);
    if (level == end) return exists;
    path[level] = L'\\';
    level += 1 + rt_wcslen(path + level + 1);
  }
}
