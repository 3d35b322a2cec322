#include <gtest/gtest.h>

#include <vector>

#include "payload/payload_stream.h"
#include "raw_frames.h"

namespace {

// Reads the whole stream in requests of the given sizes, cycling through them.
Bytes read_all(const Bytes &blob, size_t total, const std::vector<size_t> &requests) {
  open_payload_stream_over(blob.data(), blob.size());
  Bytes out;
  for (size_t i = 0; out.size() < total; ++i) {
    size_t want = std::min(requests[i % requests.size()], total - out.size());
    Bytes piece(want + 1, 0xEE);
    read_payload_chunk(piece.data(), want);
    EXPECT_EQ(piece[want], 0xEE) << "wrote past the request";
    out.insert(out.end(), piece.begin(), piece.begin() + want);
  }
  close_payload_stream();
  return out;
}

TEST(ReadPayloadChunk, YieldsTheStreamInOrderWhateverTheRequests) {
  const Bytes data = pattern(400000);
  const Bytes blob = payload_blob(raw_frame(data, 100000));
  const std::vector<std::vector<size_t>> request_patterns = {
      {1}, {2, 8, 32768}, {131072}, {131073}, {131071, 1}, {400000}, {0, 5, 0, 99999},
  };
  for (const auto &requests : request_patterns) EXPECT_EQ(read_all(blob, data.size(), requests), data);
}

TEST(ReadPayloadChunk, EmptyBlocksAndZeroCountsNeedNoData) {
  const Bytes data = pattern(1000);
  EXPECT_EQ(read_all(payload_blob(raw_frame(data, 1000, 0x38, true)), data.size(), {3}), data);
  // A count of 0 never decodes, so it succeeds even on a stream that has no frame at all.
  const Bytes magic_only = {'Z', 'J', 'Q'};
  open_payload_stream_over(magic_only.data(), magic_only.size());
  read_payload_chunk(nullptr, 0);
  close_payload_stream();
}

TEST(ReadPayloadChunk, AcceptsTheLargestDefaultWindow) {
  const Bytes data = pattern(5000);
  EXPECT_EQ(read_all(payload_blob(raw_frame(data, 5000, 0x88)), data.size(), {4096}), data);  // 2^27
}

TEST(ReadPayloadChunkDeathTest, EndsWithTheDecodeMessage) {
  const Bytes data = pattern(300000);
  Bytes frame = raw_frame(data, 100000);
  const Bytes whole = payload_blob(frame);
  auto read_everything = [](const Bytes &blob, size_t count) {
    open_payload_stream_over(blob.data(), blob.size());
    Bytes out(count);
    read_payload_chunk(out.data(), count);
    fflush(stdout);
    _exit(0);
  };
  // Bytes wanted past the frame: the decoder meets the padding and the trailer.
  EXPECT_EXIT(read_everything(whole, data.size() + 1), testing::ExitedWithCode(2), "");
  // A frame cut short: all input consumed, more bytes wanted; it must end, not wait.
  Bytes cut(whole.begin(), whole.begin() + 3 + frame.size() / 2);
  EXPECT_EXIT(read_everything(cut, data.size()), testing::ExitedWithCode(2), "");
  // A window one step above 2^27.
  EXPECT_EXIT(read_everything(payload_blob(raw_frame(data, 100000, 0x89)), 10), testing::ExitedWithCode(2), "");
  EXPECT_EXIT(read_everything(whole, data.size()), testing::ExitedWithCode(0), "");
}

TEST(OpenPayloadStreamDeathTest, ChecksEachMagicByte) {
  for (size_t i = 0; i < 3; ++i) {
    Bytes blob = payload_blob(raw_frame(pattern(10), 10));
    blob[i] ^= 0x20;
    EXPECT_EXIT(open_payload_stream_over(blob.data(), blob.size()), testing::ExitedWithCode(2), "") << i;
  }
}

}  // namespace
