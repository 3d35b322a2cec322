// Standard output and error in text mode, straight over the standard handles. Each "\n" goes
// out as "\r\n", as the Microsoft run time's text mode has it. Standard output collects in a
// static buffer that rt_flush_stdout empties (rt_exit calls it, and so does a full buffer);
// standard error goes out before rt_write returns. A handle that is null or invalid, or a
// write that fails, loses the bytes: nothing reports the failure and nothing retries.
#include "runtime/format_output.h"
#include "runtime/runtime.h"
#include "win32.h"

namespace {

// Large enough for every message of the launcher and its CR LF expansion in one WriteFile.
char stdout_buffer[4096];
size_t stdout_length = 0;

void write_handle(rt_stream stream, const char *bytes, size_t count) {
  HANDLE handle = GetStdHandle(stream == RT_STDOUT ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (count > 0) {
    DWORD piece = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    // WriteFile may write less than asked to a pipe; the rest follows in the next round.
    if (!WriteFile(handle, bytes, piece, &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

void put_stdout_byte(char byte) {
  if (stdout_length == sizeof stdout_buffer) rt_flush_stdout();
  stdout_buffer[stdout_length++] = byte;
}

// Standard error's translation buffer, on the stack of one rt_write call.
struct StderrChunk {
  char bytes[1024];
  size_t length;
  void put(char byte) {
    if (length == sizeof bytes) drain();
    bytes[length++] = byte;
  }
  void drain() {
    write_handle(RT_STDERR, bytes, length);
    length = 0;
  }
};

// Collects the formatter's pieces so that a message reaches rt_write, and so standard error's
// handle, in one piece whenever it fits the collection buffer.
struct StreamSink {
  rt_format_sink base;  // first, so the sink pointer is the StreamSink pointer
  rt_stream stream;
  size_t length;
  char pending[1000];  // a typical message and its CRs fit stderr's 1024-byte translation buffer
};

void write_to_stream(rt_format_sink *sink, const char *bytes, size_t count) {
  StreamSink *self = reinterpret_cast<StreamSink *>(sink);
  for (size_t i = 0; i < count; ++i) {
    if (self->length == sizeof self->pending) {
      rt_write(self->stream, self->pending, self->length);
      self->length = 0;
    }
    self->pending[self->length++] = bytes[i];
  }
}

}  // namespace

void rt_flush_stdout() {
  size_t length = stdout_length;
  stdout_length = 0;
  write_handle(RT_STDOUT, stdout_buffer, length);
}

void rt_write(rt_stream stream, const char *bytes, size_t count) {
  if (stream == RT_STDOUT) {
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] == '\n') put_stdout_byte('\r');
      put_stdout_byte(bytes[i]);
    }
    return;
  }
  StderrChunk chunk;
  chunk.length = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n') chunk.put('\r');
    chunk.put(bytes[i]);
  }
  if (chunk.length > 0) chunk.drain();
}

void rt_fputs(rt_stream stream, const char *text) { rt_write(stream, text, rt_strlen(text)); }

void rt_fprintf(rt_stream stream, const char *format, ...) {
  // Formatted through a bounded collection buffer, so a message of any length (a 4095-unit
  // path is up to 12 KiB of UTF-8) needs no buffer of the whole result.
  StreamSink sink;
  sink.base.write = write_to_stream;
  sink.stream = stream;
  sink.length = 0;
  va_list args;
  va_start(args, format);
  rt_format_to_sink(&sink.base, format, args);
  va_end(args);
  if (sink.length > 0) rt_write(stream, sink.pending, sink.length);
}
