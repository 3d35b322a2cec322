#include "paths/environment.h"

#include "diagnostics/report.h"
#include "runtime/runtime.h"
#include "win32.h"

enum : size_t {
  NAME_CAPACITY = 40,
  VALUE_CAPACITY = 32768,  // the largest value the platform allows, 32,767 units, and its zero
};

// The read buffer is static rather than on the stack: 64 KiB frames would need stack probes
// and this is only ever used by the main thread.
static wchar_t value_buffer[VALUE_CAPACITY];

static void widen_name(const char *name, wchar_t (&wide)[NAME_CAPACITY]) {
  size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i + 1 >= NAME_CAPACITY) abort_process();
    if (rt_mbtowc(&wide[i], name[i]) != 1) abort_process();
  }
  wide[i] = 0;
}

wchar_t *read_environment_variable(const char *name) {
  wchar_t wide_name[NAME_CAPACITY];
  widen_name(name, wide_name);
  // The result is the value's length without its zero when it fits; otherwise the size the
  // value would need, zero included, which is then at least the capacity. 0: not set or empty.
  DWORD length = GetEnvironmentVariableW(wide_name, value_buffer, VALUE_CAPACITY);
  if (length == 0 || length >= VALUE_CAPACITY) return nullptr;
  wchar_t *copy = static_cast<wchar_t *>(rt_alloc((length + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  for (DWORD i = 0; i <= length; ++i) copy[i] = value_buffer[i];
  return copy;
}

bool read_number_variable(const char *name, uint32_t *number) {
  wchar_t *value = read_environment_variable(name);
  if (value == nullptr) return false;
  const wchar_t *end = value;
  bool range_error = false;
  *number = rt_wcstoul10(value, &end, &range_error);
  bool whole_number = !range_error && end != value && *end == 0;
  rt_free(value);
  return whole_number;
}

void set_environment_variable(const char *name, const wchar_t *value) {
  wchar_t wide_name[NAME_CAPACITY];
  widen_name(name, wide_name);
  SetEnvironmentVariableW(wide_name, value);
}

void clear_environment_variable(const char *name) {
  wchar_t wide_name[NAME_CAPACITY];
  widen_name(name, wide_name);
  SetEnvironmentVariableW(wide_name, nullptr);
}
