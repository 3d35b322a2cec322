// The payload stream: the decompressed archive, read strictly front to back out of the blob in
// the image's read-only data, one 128 KiB output buffer at a time. Main thread only.
#pragma once

#include <stdint.h>

// Checks the "ZJQ" magic (before allocating anything), allocates the output buffer and creates
// the decoder with libzstd's defaults (window limit 2^27). Every failure ends the process.
void open_payload_stream();
// The same over any blob; open_payload_stream() is this over the build's blob.
void open_payload_stream_over(const unsigned char *blob, uint64_t blob_length);

// Writes exactly the next `count` bytes of the stream to `destination`. A decode error, or input
// exhausted while bytes are still wanted, ends the process with the decode message; it never
// waits for input that cannot come.
void read_payload_chunk(void *destination, uint64_t count);

// Releases the decoder and the output buffer (parent instance, after the end marker).
void close_payload_stream();
