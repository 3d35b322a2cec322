#include "paths/template_expansion.h"

#include "build/settings.h"
#include "diagnostics/report.h"
#include "paths/environment.h"
#include "paths/known_folder.h"
#include "paths/random_text.h"
#include "runtime/runtime.h"
#include "win32.h"

enum : size_t { KEY_CAPACITY = 1024 };

namespace {

// The output being built: its units so far are output[0..length), always NUL-terminated, and
// capacity - length units remain, the terminator's included.
struct Expansion {
  wchar_t *output;
  uint64_t capacity;
  uint64_t length;
};

uint64_t remaining(const Expansion &e) { return e.capacity - e.length; }

void append_value(Expansion &e, const wchar_t *value) {
  uint64_t length = rt_wcslen(value);
  if (length + 1 > remaining(e)) abort_process();
  for (uint64_t i = 0; i < length; ++i) e.output[e.length + i] = value[i];
  e.length += length;
  e.output[e.length] = 0;
}

// Appends the pinned value of `name` when it is set; true when it did.
bool append_pinned(Expansion &e, const char *name) {
  wchar_t *value = read_environment_variable(name);
  if (value == nullptr) return false;
  append_value(e, value);
  rt_free(value);
  return true;
}

int64_t current_file_time() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

void expand_pid(Expansion &e) {
  wchar_t *value = read_environment_variable(ENV_PARENT);
  if (value != nullptr) {
    for (const wchar_t *c = value; *c != 0; ++c) {
      if (!rt_iswdigit(*c)) abort_process();
    }
    append_value(e, value);
    rt_free(value);
    return;
  }
  wchar_t text[NUMBER_TEXT_CAPACITY];
  format_number_text(text, "%ld", static_cast<long>(GetCurrentProcessId()));
  append_value(e, text);
}

void expand_random(Expansion &e) {
  if (append_pinned(e, ENV_RANDOM)) return;
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  uint32_t seed = fold_random_seed(static_cast<uint64_t>(counter.QuadPart), GetCurrentProcessId(),
                                   reinterpret_cast<uintptr_t>(&counter));
  wchar_t text[RANDOM_TEXT_LENGTH + 1];
  make_random_text(seed, text);
  set_environment_variable(ENV_RANDOM, text);
  append_value(e, text);
}

void expand_time_us(Expansion &e) {
  if (append_pinned(e, ENV_TIME_US)) return;
  wchar_t text[NUMBER_TEXT_CAPACITY];
  format_number_text(text, "%06ld", static_cast<long>((current_file_time() / 10) % 1000000));
  set_environment_variable(ENV_TIME_US, text);
  append_value(e, text);
}

void expand_time(Expansion &e) {
  if (append_pinned(e, ENV_START)) return;
  wchar_t text[NUMBER_TEXT_CAPACITY];
  format_number_text(text, "%lld", current_file_time());
  set_environment_variable(ENV_START, text);
  append_value(e, text);
}

void expand_program(Expansion &e) {
  if (rt_argc < 1 || rt_argv == nullptr || rt_argv[0] == nullptr) abort_process();
  append_value(e, rt_argv[0]);
}

// {PROGRAM_BASE} and {PROGRAM_DIR} expand "{PROGRAM}" at the end of the output and then work on
// that text alone.
bool expand_program_derived(Expansion &e, bool keep_directory) {
  wchar_t *start = e.output + e.length;
  if (!expand_path_template(start, L"{PROGRAM}", remaining(e))) return false;
  uint64_t length = rt_wcslen(start);
  if (keep_directory) {
    for (uint64_t i = length; i > 0; --i) {
      if (start[i - 1] == L'\\') {
        length = i - 1;
        break;
      }
    }
  } else if (length >= 4 && rt_wcsicmp(start + length - 4, L".exe") == 0) {
    length -= 4;
  }
  start[length] = 0;
  e.length += length;
  return true;
}

bool expand_temp(Expansion &e) {
  // The result is the path's length without its zero when it fits, else the size it would
  // need with the zero; 0 on failure. In neither of the latter cases is the buffer defined.
  DWORD units = remaining(e) > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(remaining(e));
  DWORD length = GetTempPathW(units, e.output + e.length);
  if (length == 0) {
    e.output[e.length] = 0;
    return false;
  }
  if (length >= units) abort_process();
  e.length += length;
  return true;
}

bool expand_known_folder(Expansion &e, int folder) {
  if (!append_known_folder(e.output + e.length, folder, remaining(e))) return false;
  e.length += rt_wcslen(e.output + e.length);
  return true;
}

void trim_trailing_backslashes(Expansion &e) {
  while (e.length > 0 && e.output[e.length - 1] == L'\\') e.output[--e.length] = 0;
}

bool is_key(const wchar_t *key, const wchar_t *name) { return rt_wcsicmp(key, name) == 0; }

// Appends the value of one key; false for an unknown key or a value the system cannot supply.
bool expand_key(Expansion &e, const wchar_t *key) {
  if (is_key(key, L"TEMP")) {
    if (!expand_temp(e)) return false;
    trim_trailing_backslashes(e);
  } else if (is_key(key, L"PROGRAM")) {
    expand_program(e);
  } else if (is_key(key, L"PROGRAM_BASE")) {
    return expand_program_derived(e, false);
  } else if (is_key(key, L"PROGRAM_DIR")) {
    return expand_program_derived(e, true);
  } else if (is_key(key, L"PID")) {
    expand_pid(e);
  } else if (is_key(key, L"HOME")) {
    if (!expand_known_folder(e, CSIDL_PROFILE)) return false;
    trim_trailing_backslashes(e);
  } else if (is_key(key, L"CACHE_DIR")) {
    if (!expand_known_folder(e, CSIDL_LOCAL_APPDATA)) return false;
    trim_trailing_backslashes(e);
  } else if (is_key(key, L"COMPANY")) {
    append_value(e, build_company);
  } else if (is_key(key, L"PRODUCT")) {
    append_value(e, build_product);
  } else if (is_key(key, L"VERSION") || is_key(key, L"FILE_VERSION") || is_key(key, L"PRODUCT_VERSION")) {
    append_value(e, build_version);
  } else if (is_key(key, L"RANDOM")) {
    expand_random(e);
  } else if (is_key(key, L"TIME_US")) {
    expand_time_us(e);
  } else if (is_key(key, L"TIME")) {
    expand_time(e);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Numbers are formatted as bytes and widened one byte at a time; each byte must give exactly
// one UTF-16 unit.
void format_number_text(wchar_t (&wide)[NUMBER_TEXT_CAPACITY], const char *format, ...) {
  char text[NUMBER_TEXT_CAPACITY];
  va_list arguments;
  va_start(arguments, format);
  int length = rt_vformat(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length < 0 || length >= static_cast<int>(sizeof text)) abort_process();
  for (int i = 0; i < length; ++i) {
    if (rt_mbtowc(&wide[i], text[i]) != 1) abort_process();
  }
  wide[length] = 0;
}

bool expand_path_template(wchar_t *output, const wchar_t *path_template, uint64_t capacity) {
  if (capacity == 0) return path_template[0] == 0;
  Expansion e{output, capacity, 0};
  output[0] = 0;
  // A key longer than the key buffer cannot be any known key; it is remembered as such and fails
  // at its closing brace instead of being stored past the buffer.
  wchar_t key[KEY_CAPACITY];
  size_t key_length = 0;
  bool key_too_long = false;
  bool in_key = false;
  // A "}" outside a key is taken as literal text; the launcher's templates hold none.
  for (const wchar_t *c = path_template; *c != 0; ++c) {
    if (*c == L'{') {
      in_key = true;
      key_length = 0;
      key_too_long = false;
    } else if (*c == L'}' && in_key) {
      key[key_length] = 0;
      in_key = false;
      if (key_too_long || !expand_key(e, key)) return false;
    } else if (in_key) {
      if (key_length + 1 < KEY_CAPACITY) {
        key[key_length++] = *c;
      } else {
        key_too_long = true;
      }
    } else {
      if (remaining(e) < 2) return false;
      output[e.length++] = *c;
      output[e.length] = 0;
    }
  }
  return true;
}
