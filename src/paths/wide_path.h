// Bounded UTF-16 buffers. Every capacity counts units with the terminating zero. A copy or
// append whose result and terminator would not fit aborts the process before anything is
// written past the buffer, so callers never see a truncated path.
#pragma once

#include <stddef.h>

enum : size_t {
  WIDE_PATH_CAPACITY = 4096,  // holds at most 4095 characters
};

struct WidePath {
  wchar_t text[WIDE_PATH_CAPACITY];
};

// dst = src. dst and src may be the same buffer.
void copy_bounded(wchar_t *dst, size_t capacity, const wchar_t *src);
// dst += src.
void append_bounded(wchar_t *dst, size_t capacity, const wchar_t *src);
// dst += one unit.
void append_unit_bounded(wchar_t *dst, size_t capacity, wchar_t unit);

inline void copy_path(WidePath &dst, const wchar_t *src) { copy_bounded(dst.text, WIDE_PATH_CAPACITY, src); }
inline void append_path(WidePath &dst, const wchar_t *src) { append_bounded(dst.text, WIDE_PATH_CAPACITY, src); }

// A bounded buffer that tracks its length, for texts built from many small appends (the child
// command line). The text stays NUL-terminated after every append.
struct WideBuilder {
  wchar_t *text;
  size_t capacity;
  size_t length;
};

void builder_reset(WideBuilder &builder);
void builder_append(WideBuilder &builder, const wchar_t *units, size_t count);
void builder_append_unit(WideBuilder &builder, wchar_t unit);
void builder_append_repeated(WideBuilder &builder, wchar_t unit, size_t count);
