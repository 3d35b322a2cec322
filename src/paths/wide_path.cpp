/*
 * Copies and appends UTF-16 text in fixed buffers, ending the process when it would not fit. The
 * plain functions measure the destination at each call; a WideBuilder carries its length from
 * builder_reset through each append.
 */
#include "paths/wide_path.h"

#include "diagnostics/report.h"
#include "runtime/runtime.h"

// Copies go front to back, so copying a buffer onto itself is harmless; the length is known
// before the first unit is written, so an overflow aborts with the destination untouched.
static void store_bounded(wchar_t *dst, size_t capacity, size_t offset, const wchar_t *src) {
  size_t length = rt_wcslen(src);
  // The offset is tested first because the subtraction would otherwise wrap. Capacity 10 with
  // offset 4 leaves room for 5 units and the zero.
  if (offset >= capacity || length > capacity - offset - 1) abort_process();
  for (size_t i = 0; i < length; ++i) dst[offset + i] = src[i];
  dst[offset + length] = 0;
}

void copy_bounded(wchar_t *dst, size_t capacity, const wchar_t *src) {
  if (dst == src) {
    if (rt_wcslen(src) >= capacity) abort_process();
    return;
  }
  store_bounded(dst, capacity, 0, src);
}

void append_bounded(wchar_t *dst, size_t capacity, const wchar_t *src) {
  store_bounded(dst, capacity, rt_wcslen(dst), src);
}

void append_unit_bounded(wchar_t *dst, size_t capacity, wchar_t unit) {
  size_t length = rt_wcslen(dst);
  if (length + 1 >= capacity) abort_process();
  dst[length] = unit;
  dst[length + 1] = 0;
}

void builder_reset(WideBuilder &builder) {
  builder.length = 0;
  // With capacity 0 nothing is written, and even an empty append then aborts.
  if (builder.capacity > 0) builder.text[0] = 0;
}

// `units` needs no terminating zero, which lets builder_append_unit pass the address of a single
// unit.
void builder_append(WideBuilder &builder, const wchar_t *units, size_t count) {
  if (builder.length >= builder.capacity || count > builder.capacity - builder.length - 1) abort_process();
  for (size_t i = 0; i < count; ++i) builder.text[builder.length + i] = units[i];
  builder.length += count;
  builder.text[builder.length] = 0;
}

void builder_append_unit(WideBuilder &builder, wchar_t unit) { builder_append(builder, &unit, 1); }

void builder_append_repeated(WideBuilder &builder, wchar_t unit, size_t count) {
  // Comparing with the room left avoids a sum that a huge count could wrap.
  if (builder.length >= builder.capacity || count > builder.capacity - builder.length - 1) abort_process();
  for (size_t i = 0; i < count; ++i) builder.text[builder.length + i] = unit;
  builder.length += count;
  builder.text[builder.length] = 0;
}
