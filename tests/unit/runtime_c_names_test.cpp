// c_names.cpp goes into the image only, where its functions are the C names. Here the same
// source is compiled under other names (the macros below), so that its logic is checked in
// process against the mingw run time's functions. Every system header is included before the
// macros, so only c_names.cpp's own definitions are renamed.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "runtime/runtime.h"
#include "win32.h"

#define malloc image_malloc
#define calloc image_calloc
#define realloc image_realloc
#define free image_free
#define memcpy image_memcpy
#define memmove image_memmove
#define memset image_memset
#define memcmp image_memcmp
#include "runtime/c_names.cpp"
#undef malloc
#undef calloc
#undef realloc
#undef free
#undef memcpy
#undef memmove
#undef memset
#undef memcmp

namespace {

std::vector<unsigned char> pattern(size_t n) {
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  return bytes;
}

int sign(int x) { return (x > 0) - (x < 0); }

TEST(RuntimeCNames, CopiesAsTheCFunctions) {
  for (size_t count : {0, 1, 7, 64, 1000}) {
    std::vector<unsigned char> source = pattern(count + 1), ours(count + 1, 0), reference(count + 1, 0);
    EXPECT_EQ(image_memcpy(ours.data(), source.data(), count), ours.data());
    memcpy(reference.data(), source.data(), count);
    EXPECT_EQ(ours, reference) << count;
  }
}

TEST(RuntimeCNames, MoveOverlapsBothWays) {
  // Offsets of destination against source within one buffer: backwards, same, forwards.
  for (int shift : {-33, -1, 0, 1, 5, 33}) {
    for (size_t count : {0, 1, 40, 200}) {
      std::vector<unsigned char> ours = pattern(300), reference = pattern(300);
      size_t from = 50, to = static_cast<size_t>(50 + shift);
      EXPECT_EQ(image_memmove(ours.data() + to, ours.data() + from, count), ours.data() + to);
      memmove(reference.data() + to, reference.data() + from, count);
      EXPECT_EQ(ours, reference) << shift << " " << count;
    }
  }
}

TEST(RuntimeCNames, SetAndCompareAsTheCFunctions) {
  for (int value : {0, 0x41, 0xFF, 0x1FF, -1}) {
    std::vector<unsigned char> ours(100, 7), reference(100, 7);
    EXPECT_EQ(image_memset(ours.data() + 1, value, 98), ours.data() + 1);
    memset(reference.data() + 1, value, 98);
    EXPECT_EQ(ours, reference) << value;
  }
  const char *texts[] = {"", "a", "b", "ab", "a\x80", "a\x7f", "\xff"};
  for (const char *a : texts)
    for (const char *b : texts) {
      size_t n = strlen(a) < strlen(b) ? strlen(a) + 1 : strlen(b) + 1;
      EXPECT_EQ(sign(image_memcmp(a, b, n)), sign(memcmp(a, b, n))) << a << " " << b;
    }
  EXPECT_EQ(image_memcmp("x", "y", 0), 0);
}

TEST(RuntimeCNames, HeapNames) {
  unsigned char *zeroed = static_cast<unsigned char *>(image_calloc(100, 3));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(zeroed[i], 0) << i;
  image_free(zeroed);
  EXPECT_EQ(image_calloc(static_cast<size_t>(1) << 33, static_cast<size_t>(1) << 31), nullptr);  // 2^64 bytes
  EXPECT_EQ(image_calloc(static_cast<size_t>(-1), 2), nullptr);

  char *block = static_cast<char *>(image_realloc(nullptr, 4));  // as malloc
  ASSERT_NE(block, nullptr);
  memcpy(block, "abc", 4);
  block = static_cast<char *>(image_realloc(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  EXPECT_EQ(image_realloc(block, 0), nullptr);  // freed, as the Microsoft run time does
  void *small = image_malloc(16);
  EXPECT_NE(small, nullptr);
  image_free(small);
  image_free(nullptr);
}

}  // namespace
