#include <gtest/gtest.h>

#include <string>

#include "paths/random_text.h"

namespace {

std::wstring text_for(uint32_t seed) {
  wchar_t text[RANDOM_TEXT_LENGTH + 1];
  make_random_text(seed, text);
  return text;
}

TEST(RandomText, KnownVectors) {
  // State 1: the kept bytes are 21 01 C5 4F D1 D0 1A B2.
  EXPECT_EQ(text_for(1), L"IQHFT9HQGrI");
  EXPECT_EQ(text_for(0), L"IQHFT9HQGrI");  // 0 would stay 0 forever; it runs as 1
}

TEST(RandomText, IsElevenBase64UrlCharacters) {
  const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (uint32_t seed : {2u, 0xFFFFFFFFu, 0x80000000u, 12345u}) {
    std::wstring text = text_for(seed);
    ASSERT_EQ(text.size(), 11u);
    for (wchar_t c : text) EXPECT_NE(alphabet.find(c), std::wstring::npos);
    // The last character carries four bits and two zero bits: its index is a multiple of 4.
    EXPECT_EQ(alphabet.find(text.back()) % 4, 0u);
  }
}

TEST(RandomText, SeedFoldsAllInputs) {
  EXPECT_EQ(fold_random_seed(0, 0, 0), 1u);
  EXPECT_EQ(fold_random_seed(0x0000000500000003ull, 0, 0), 6u);
  EXPECT_EQ(fold_random_seed(0, 0x10, 0x0000002000000040ull), 0x70u);
  EXPECT_EQ(fold_random_seed(0x12345678ull, 0x12345678u, 0), 1u);  // folds to 0, runs as 1
}

}  // namespace
