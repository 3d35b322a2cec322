// Fuzz target over the payload stream reader and the archive walk: each input is a whole payload
// blob ("ZJQ", a zstd frame, padding, trailer, or anything else), read by the launcher's own
// payload_stream.cpp, archive_extraction.cpp, directory_cache.cpp and wide_path.cpp, built
// natively with wchar_t as a 16-bit unit. What those sources call of Windows and of the rest of
// the launcher is stood in for here:
//
// - the file calls by an in-memory file system that is new for every input and that checks
//   what the walk does with it: the file it opens is the target directory, "\" and the name it
//   read; it writes exactly the bytes it read, in pieces of at most 32 KiB, to the one file
//   open; the file gets exactly its declared size; new directories are the target directory or
//   lie between it and the file being created;
// - the reporting operations by a longjmp back to the input's start with the outcome;
// - the clean-up lock by checks that entry creation is not nested (no console event comes).
//
// Every byte the reader hands out is recorded (read_payload_chunk below wraps the real one, which
// the build renames), so each outcome is checked against what the walk was given: an abort only
// after a name of more than 1023 units or a file path of more than 4095, the end only at the end
// marker. A broken check ends the process (abort()), which libFuzzer reports as a crash and the
// replay as a failed test.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "build/settings.h"
#include "diagnostics/messages.h"
#include "diagnostics/report.h"
#include "launcher/cleanup.h"
#include "launcher/process_state.h"
#include "paths/template_expansion.h"
#include "payload/archive_extraction.h"
#include "payload/directory_cache.h"
#include "payload/payload_stream.h"
#include "payload/target_directory.h"
#include "runtime/runtime.h"
#include "win32.h"

#include "payload_walk.h"

static_assert(sizeof(wchar_t) == 2, "build with -fshort-wchar: the launcher's units are UTF-16");

typedef std::u16string Text;

void reset_directory_cache();                                          // directory_cache_access.cpp
void zelbar_read_payload_chunk(void *destination, uint64_t count);  // the real reader, renamed

namespace {

enum : size_t {
  NAME_LIMIT = 1023,  // units of a name, without its zero
  PATH_LIMIT = 4095,  // units of a file path, without its zero
  WRITE_PIECE_LIMIT = 32768,
};

const char *input_label = "(input)";
size_t target_length_wanted = 3100;  // so that names of 995 to 1023 units reach the path limit
const char *const home = "C:\\users\\fuzz";

jmp_buf input_start;
WalkOutcome outcome;

Text text_of(const wchar_t *units) { return Text(reinterpret_cast<const char16_t *>(units)); }

Text text_of(const char *ascii) {
  Text text;
  while (*ascii) text.push_back(static_cast<char16_t>(*ascii++));
  return text;
}

std::string printable(const Text &text) {
  std::string out;
  for (char16_t unit : text) {
    if (out.size() > 200) return out + "...";
    if (unit >= 0x20 && unit < 0x7F) {
      out.push_back(static_cast<char>(unit));
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      out += escape;
    }
  }
  return out;
}

[[noreturn]] void violation(const char *what, const Text &detail = Text()) {
  fprintf(stderr, "payload walk: %s: %s %s\n", input_label, what, printable(detail).c_str());
  abort();
}

[[noreturn]] void finish(WalkOutcome result) {
  outcome = result;
  longjmp(input_start, 1);
}

// ---- the bytes the reader handed out since the walk last consumed them ------------------------
std::vector<unsigned char> pending;

size_t pending_units() { return pending.size() / 2; }
char16_t pending_unit(size_t i) { return static_cast<char16_t>(pending[2 * i] | pending[2 * i + 1] << 8); }

// The name at the front of `pending`, when it holds a whole name.
bool pending_name(Text *name) {
  for (size_t i = 0; i < pending_units(); ++i) {
    if (pending_unit(i) == 0) {
      name->clear();
      for (size_t j = 0; j < i; ++j) name->push_back(pending_unit(j));
      return true;
    }
  }
  return false;
}

// ---- the in-memory file system ------------------------------------------------------------------
// Windows folds repeated and trailing separators; so does this model. It keeps names as they are
// otherwise (no case folding, no "." or ".."), since the walk is checked against the text it built.
Text normalised(const Text &path) {
  Text out;
  for (char16_t unit : path) {
    if (unit == u'\\' && !out.empty() && out.back() == u'\\') continue;
    out.push_back(unit);
  }
  while (out.size() > 1 && out.back() == u'\\') out.pop_back();
  return out;
}

Text parent_of(const Text &path) {
  size_t at = path.rfind(u'\\');
  return at == Text::npos ? Text() : path.substr(0, at);
}

Text target;
std::set<Text> directories;
std::set<Text> files;
DWORD last_error;
bool creating_entry;

// FNV-1a over the bytes written to the first file: the replay shows it, so a caller can tell
// whether the application DLL came out as it went in.
uint64_t first_file_hash;
int files_opened;

struct OpenFile {
  bool open = false;
  Text path;
  uint64_t size = 0;     // declared in the archive
  uint64_t written = 0;
} current;
int handle_token;

bool is_below_target(const Text &path) {
  return path == target || (path.size() > target.size() && path.compare(0, target.size(), target) == 0 &&
                            path[target.size()] == u'\\');
}

void reset_file_system() {
  target = text_of("C:\\users\\fuzz\\Temp\\onefile_4242_123456_");
  while (target.size() < target_length_wanted) target.push_back(u'x');
  directories.clear();
  files.clear();
  for (Text at = parent_of(target); !at.empty(); at = parent_of(at)) directories.insert(at);
  current = OpenFile();
  creating_entry = false;
  first_file_hash = 0xCBF29CE484222325ull;
  files_opened = 0;
  pending.clear();
}

}  // namespace

// ---- stand-ins for what the walk calls ----------------------------------------------------------
// open_payload_stream() names the build's blob; only open_payload_stream_over is used here.
extern "C" const unsigned char zelbar_payload_blob[] = {0};
const uint64_t build_payload_length = 0;

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

BOOL CreateDirectoryW(LPCWSTR name, void *) {
  Text path = normalised(text_of(name));
  if (directories.count(path) || files.count(path)) {
    last_error = ERROR_ALREADY_EXISTS;
    return 0;
  }
  if (!directories.count(parent_of(path))) {
    last_error = ERROR_PATH_NOT_FOUND;
    return 0;
  }
  if (!is_below_target(path)) violation("a directory created outside the target directory", path);
  Text entry;
  if (path != target) {
    if (!creating_entry || !pending_name(&entry)) violation("a directory created outside an entry's creation", path);
    // Textually: the walk cuts the file's own path at a separator.
    Text file = target + u"\\" + entry, asked = text_of(name);
    if (file.compare(0, asked.size() + 1, asked + u"\\") != 0) violation("a directory the entry does not need", asked);
  }
  directories.insert(path);
  return 1;
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void *, DWORD disposition, DWORD flags, HANDLE) {
  if (!creating_entry) violation("a file created outside the clean-up lock");
  if (current.open) violation("a second file open at once");
  if (access != GENERIC_WRITE || share != FILE_SHARE_WRITE || disposition != CREATE_ALWAYS || flags != 0) {
    violation("a file opened with other arguments");
  }
  // pending: the name with its zero unit, then the 8 size bytes, and nothing else.
  Text entry;
  if (!pending_name(&entry) || pending.size() != 2 * (entry.size() + 1) + 8) {
    violation("a file opened that does not follow a name and a size");
  }
  if (text_of(name) != target + u"\\" + entry) violation("a file opened under another name", text_of(name));
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = size << 8 | pending[2 * (entry.size() + 1) + i];
  pending.clear();

  Text path = normalised(text_of(name));
  if (directories.count(path) || !directories.count(parent_of(path))) {
    last_error = directories.count(path) ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    current.path = text_of(name);  // the open message must name it
    return INVALID_HANDLE_VALUE;
  }
  files.insert(path);
  ++files_opened;
  current.open = true;
  current.path = text_of(name);
  current.size = size;
  current.written = 0;
  return &handle_token;
}

BOOL WriteFile(HANDLE file, const void *bytes, DWORD count, DWORD *written, void *overlapped) {
  if (file != &handle_token || !current.open) violation("a write to a file that is not open");
  if (overlapped != nullptr || written == nullptr) violation("a write that is not synchronous with a count");
  if (count == 0 || count > WRITE_PIECE_LIMIT) violation("a write piece of another size");
  if (pending.size() != count || memcmp(pending.data(), bytes, count) != 0) {
    violation("a write of other bytes than the stream's", current.path);
  }
  if (files_opened == 1) {
    for (DWORD i = 0; i < count; ++i) first_file_hash = (first_file_hash ^ pending[i]) * 0x100000001B3ull;
  }
  pending.clear();
  current.written += count;
  if (current.written > current.size) violation("more bytes written than the entry holds", current.path);
  *written = count;
  return 1;
}

BOOL CloseHandle(HANDLE handle) {
  if (handle != &handle_token || !current.open) violation("a handle closed that is not open");
  if (current.written != current.size) violation("a file closed before all its bytes were written", current.path);
  current.open = false;
  return 1;
}

void *rt_alloc(size_t size) { return malloc(size); }
void rt_free(void *block) { free(block); }

size_t rt_wcslen(const wchar_t *s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

int rt_wcscmp(const wchar_t *a, const wchar_t *b) {
  for (;; ++a, ++b) {
    uint16_t x = static_cast<uint16_t>(*a), y = static_cast<uint16_t>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

bool expand_path_template(wchar_t *output, const wchar_t *path_template, uint64_t capacity) {
  if (text_of(path_template) != u"{HOME}") violation("an unexpected template", text_of(path_template));
  Text value = text_of(home);
  if (value.size() + 1 > capacity) violation("the home folder does not fit");
  for (size_t i = 0; i < value.size(); ++i) output[i] = static_cast<wchar_t>(value[i]);
  output[value.size()] = 0;
  return true;
}

// The real one adds the protected descriptor, which has no meaning here; the walk calls it under
// the clean-up lock.
void create_target_directory() {
  if (!creating_entry) violation("the target directory created outside the clean-up lock");
  create_containing_directories(target_directory.text);
  if (!CreateDirectoryW(target_directory.text, nullptr)) exit_with_system_error(MSG_UNPACK_FAILED, last_error);
}

void begin_entry_creation() {
  if (creating_entry) violation("the clean-up lock taken twice");
  creating_entry = true;
}
void end_entry_creation() {
  if (!creating_entry) violation("the clean-up lock released without being held");
  creating_entry = false;
}
bool removal_has_begun() { return false; }
void park_main_thread() { violation("the main thread parked without a console event"); }

void read_payload_chunk(void *destination, uint64_t count) {
  zelbar_read_payload_chunk(destination, count);
  const unsigned char *bytes = static_cast<const unsigned char *>(destination);
  pending.insert(pending.end(), bytes, bytes + count);
}

void exit_with_message(const char *text) {
  if (strcmp(text, MSG_DECODE_FAILED) == 0) finish(WalkOutcome::decode_failed);
  if (strcmp(text, MSG_NO_PAYLOAD_HEADER) == 0) finish(WalkOutcome::no_header);
  violation("an unexpected plain message", text_of(text));
}

void print_system_error(const char *, uint32_t) { violation("a system error printed without its exit"); }

void exit_with_system_error(const char *text, uint32_t) {
  if (strcmp(text, MSG_UNPACK_FAILED) == 0) finish(WalkOutcome::unpack_failed);
  violation("an unexpected system-error message", text_of(text));
}

void exit_with_path_message(const char *format, const wchar_t *path) {
  if (strcmp(format, MSG_OPEN_FOR_WRITING_FAILED) != 0) violation("an unexpected path message", text_of(format));
  if (text_of(path) != current.path || current.open) violation("the open message names another file", text_of(path));
  finish(WalkOutcome::open_failed);
}

void abort_after_expand_failure(const wchar_t *path_template) {
  violation("an expansion failed", text_of(path_template));
}

// An abort is the answer to exactly two limits; `pending` shows which one was met.
void abort_process() {
  WalkOutcome result = WalkOutcome::abort_name_limit;
  {  // scoped: finish() leaves by longjmp, which runs no destructor
    Text name;
    if (pending_name(&name)) {
      if (pending.size() != 2 * (name.size() + 1) || target.size() + 1 + name.size() <= PATH_LIMIT) {
        violation("an abort with a name that fits", name);
      }
      result = WalkOutcome::abort_path_limit;
    } else if (pending.size() != 2 * (NAME_LIMIT + 1)) {
      violation("an abort in the middle of a name");
    }
  }
  finish(result);
}

// ---- one input ----------------------------------------------------------------------------------
const char *walk_outcome_name(WalkOutcome result) {
  switch (result) {
    case WalkOutcome::complete: return "complete";
    case WalkOutcome::no_header: return "no-header";
    case WalkOutcome::decode_failed: return "decode-failed";
    case WalkOutcome::open_failed: return "open-failed";
    case WalkOutcome::unpack_failed: return "unpack-failed";
    case WalkOutcome::abort_name_limit: return "abort-name-limit";
    case WalkOutcome::abort_path_limit: return "abort-path-limit";
  }
  return "?";
}

uint64_t walk_first_file_hash() { return first_file_hash; }

void set_walk_label(const char *label) { input_label = label; }
void set_walk_target_length(size_t length) { target_length_wanted = length; }

static void prepare() {
  reset_file_system();
  reset_directory_cache();
  for (size_t i = 0; i <= target.size(); ++i) target_directory.text[i] = static_cast<wchar_t>(target.c_str()[i]);
  application_dll_path.text[0] = 0;
}

// Both roles walk the input: the parent to its end, the child to the first name.
static WalkOutcome walk(const uint8_t *data, size_t size, Role role) {
  prepare();
  if (setjmp(input_start) == 0) {
    open_payload_stream_over(data, size);
    extract_archive(role);
    outcome = WalkOutcome::complete;
  }
  // The process would end here; what it held goes with it.
  close_payload_stream();
  if (current.open && outcome != WalkOutcome::decode_failed) violation("a file left open by the walk");
  current.open = false;
  bool magic = size >= 3 && memcmp(data, "ZJQ", 3) == 0;
  if ((outcome == WalkOutcome::no_header) == magic) violation("the header answer for a blob with the other magic");
  if (outcome != WalkOutcome::complete) return outcome;

  Text name;
  if (role == Role::child_instance) {
    // Stopped at the first name, which became the application DLL's path, or at the end marker.
    if (!pending_name(&name) || pending.size() != 2 * (name.size() + 1)) violation("the child read past the first name");
    Text expected = name.empty() ? Text() : target + u"\\" + name;
    if (text_of(application_dll_path.text) != expected) violation("the child recorded another path", text_of(application_dll_path.text));
    if (directories.count(target)) violation("the child created the target directory");
  } else {
    if (pending.size() != 2 || pending[0] != 0 || pending[1] != 0) violation("the walk ended away from the end marker");
  }
  return outcome;
}

WalkOutcome walk_payload(const uint8_t *data, size_t size) {
  walk(data, size, Role::child_instance);
  return walk(data, size, Role::parent_instance);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  walk_payload(data, size);
  return 0;
}
