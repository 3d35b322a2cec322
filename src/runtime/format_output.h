// The formatter behind rt_vformat and rt_fprintf, private to the run time: it hands its output
// to a sink piece by piece, so a stream needs no buffer of the whole result.
#pragma once

#include <stdarg.h>
#include <stddef.h>

struct rt_format_sink {
  // Receives `count` bytes of the result, in order. Never called with count 0.
  void (*write)(rt_format_sink *sink, const char *bytes, size_t count);
};

// Formats by the directives of rt_vformat (runtime.h) into `sink` and returns the length of
// the whole result in bytes.
size_t rt_format_to_sink(rt_format_sink *sink, const char *format, va_list args);
