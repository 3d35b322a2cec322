#include "payload/payload_stream.h"

#include "build/settings.h"
#include "diagnostics/messages.h"
#include "diagnostics/report.h"
#include "runtime/runtime.h"

#include <zstd.h>

enum : uint64_t { OUTPUT_BUFFER_SIZE = 131072 };

static const unsigned char payload_magic[3] = {'Z', 'J', 'Q'};

// Between decodes `output.size` is the fill level and `output.pos` the read cursor; during a
// decode they are the buffer's size and 0.
static ZSTD_DCtx *decoder;
static ZSTD_inBuffer input;
static ZSTD_outBuffer output;

void open_payload_stream() { open_payload_stream_over(zelbar_payload_blob, build_payload_length); }

void open_payload_stream_over(const unsigned char *blob, uint64_t blob_length) {
  if (blob_length < 3 || blob[0] != payload_magic[0] || blob[1] != payload_magic[1] || blob[2] != payload_magic[2]) {
    exit_with_message(MSG_NO_PAYLOAD_HEADER);
  }
  void *buffer = rt_alloc(OUTPUT_BUFFER_SIZE);
  if (buffer == nullptr) exit_with_message(MSG_NO_MEMORY);
  decoder = ZSTD_createDCtx();
  if (decoder == nullptr) exit_with_message(MSG_NO_MEMORY);
  input.src = blob + 3;
  input.size = blob_length - 3;
  input.pos = 0;
  output.dst = buffer;
  output.size = 0;
  output.pos = 0;
}

void read_payload_chunk(void *destination, uint64_t count) {
  unsigned char *d = static_cast<unsigned char *>(destination);
  // Set when the last decode filled the whole buffer: the decoder may then hold more output
  // even though it has consumed all input.
  bool buffer_was_filled = false;
  while (count > 0) {
    uint64_t available = output.size - output.pos;
    if (available > 0) {
      uint64_t k = count < available ? count : available;
      __builtin_memcpy(d, static_cast<unsigned char *>(output.dst) + output.pos, k);
      output.pos += k;
      d += k;
      count -= k;
      continue;
    }
    if (input.pos >= input.size && !buffer_was_filled) {
      // All input is consumed and the decoder has nothing left to give: the archive is cut
      // short or damaged, and more input will never come.
      exit_with_message(MSG_DECODE_FAILED);
    }
    output.size = OUTPUT_BUFFER_SIZE;
    output.pos = 0;
    size_t result = ZSTD_decompressStream(decoder, &output, &input);
    if (ZSTD_isError(result)) exit_with_message(MSG_DECODE_FAILED);
    buffer_was_filled = output.pos == OUTPUT_BUFFER_SIZE;
    output.size = output.pos;
    output.pos = 0;
  }
}

void close_payload_stream() {
  ZSTD_freeDCtx(decoder);
  decoder = nullptr;
  rt_free(output.dst);
  output.dst = nullptr;
  output.size = 0;
  output.pos = 0;
}
