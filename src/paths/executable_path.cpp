#include "paths/executable_path.h"

#include "diagnostics/report.h"
#include "launcher/process_state.h"
#include "paths/wide_path.h"
#include "runtime/runtime.h"
#include "win32.h"

static wchar_t plain_executable_path[EXECUTABLE_PATH_CAPACITY];
static wchar_t resolved_executable_path[EXECUTABLE_PATH_CAPACITY];
// The source as it was before the system overwrote a shared destination; only the main thread
// resolves paths.
static wchar_t source_copy[EXECUTABLE_PATH_CAPACITY];

typedef DWORD(WINAPI *final_path_function)(HANDLE, LPWSTR, DWORD, DWORD);

const wchar_t *get_executable_path(bool resolved) {
  wchar_t *path = resolved ? resolved_executable_path : plain_executable_path;
  if (path[0] != 0) return path;
  // On a path longer than the buffer the system writes a cut, terminated path; that is taken as
  // it is.
  GetModuleFileNameW(nullptr, path, EXECUTABLE_PATH_CAPACITY);
  path[EXECUTABLE_PATH_CAPACITY - 1] = 0;
  resolve_final_path(path, path, EXECUTABLE_PATH_CAPACITY, resolved);
  if (resolved) shorten_directory_part(path, EXECUTABLE_PATH_CAPACITY);
  return path;
}

static bool starts_with(const wchar_t *text, const wchar_t *prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

static void remove_leading(wchar_t *path, size_t count) {
  size_t i = 0;
  for (; path[i + count] != 0; ++i) path[i] = path[i + count];
  path[i] = 0;
}

void remove_final_path_prefix(wchar_t *path, const wchar_t *source) {
  if (starts_with(path, L"\\\\?\\") && (rt_wcscmp(path + 4, source) == 0 || (path[4] != 0 && path[5] == L':'))) {
    remove_leading(path, 4);
  }
  if (starts_with(path, L"\\\\?\\UNC\\")) {
    // "\\?\UNC\server\share" -> "\\server\share": drop six units, then restore the two slashes.
    remove_leading(path, 6);
    path[0] = L'\\';
    path[1] = L'\\';
  }
}

void resolve_final_path(wchar_t *destination, const wchar_t *source, uint32_t capacity, bool resolve) {
  if (!resolve) {
    copy_bounded(destination, capacity, source);
    return;
  }
  HANDLE file = CreateFileW(source, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  copy_bounded(source_copy, EXECUTABLE_PATH_CAPACITY, source);
  copy_bounded(destination, capacity, source_copy);
  if (file == INVALID_HANDLE_VALUE) return;
  // Looked up at each call rather than imported, so the image also starts where kernel32 lacks it.
  DWORD length = 0;
  HMODULE kernel32 = GetModuleHandleA("Kernel32.dll");
  final_path_function get_final_path =
      kernel32 ? reinterpret_cast<final_path_function>(
                     reinterpret_cast<void *>(GetProcAddress(kernel32, "GetFinalPathNameByHandleW")))
               : nullptr;
  // The result is the path's length without its zero when it fits; otherwise the size it
  // needs with the zero, and nothing is written. 0 on failure.
  if (get_final_path != nullptr) length = get_final_path(file, destination, capacity, 0);
  CloseHandle(file);
  if (length >= capacity) abort_process();
  if (length == 0) {
    copy_bounded(destination, capacity, source_copy);
    return;
  }
  remove_final_path_prefix(destination, source_copy);
}

void shorten_directory_part(wchar_t *path, uint32_t capacity) {
  wchar_t *name = nullptr;
  size_t cut = rt_wcslen(path);
  while (cut > 0 && path[cut - 1] != L'\\') --cut;
  if (cut > 0) {
    const wchar_t *tail = path + cut;
    size_t length = rt_wcslen(tail);
    name = static_cast<wchar_t *>(rt_alloc((length + 1) * sizeof(wchar_t)));
    if (name == nullptr) abort_process();
    for (size_t i = 0; i <= length; ++i) name[i] = tail[i];
    path[cut - 1] = 0;
  }
  // Asked without a buffer, the result is the size the short form needs, zero included; asked
  // with one, it is the length written without the zero. 0 on failure either way.
  DWORD needed = GetShortPathNameW(path, nullptr, 0);
  if (needed != 0) {
    wchar_t *shortened = static_cast<wchar_t *>(rt_alloc(static_cast<size_t>(needed) * sizeof(wchar_t)));
    if (shortened == nullptr) abort_process();
    DWORD written = GetShortPathNameW(path, shortened, needed);
    if (written > needed) abort_process();
    if (written != 0) copy_bounded(path, capacity, shortened);
    rt_free(shortened);
  }
  if (name != nullptr) {
    append_unit_bounded(path, capacity, L'\\');
    append_bounded(path, capacity, name);
    rt_free(name);
  }
}

void make_target_directory_absolute() {
  static wchar_t absolute[WIDE_PATH_CAPACITY];
  // The result is the length without the zero when the path fits, else the size it needs.
  DWORD length = GetFullPathNameW(target_directory.text, WIDE_PATH_CAPACITY, absolute, nullptr);
  if (length < 1 || length > WIDE_PATH_CAPACITY - 1) abort_process();
  copy_path(target_directory, absolute);
}
