/*
 * Folds a counter, a process ID and an address into a 32-bit seed, then stretches a seed into text
 * that depends on nothing else, so equal seeds give equal text.
 */
#include "paths/random_text.h"

static const char base64url_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

uint32_t fold_random_seed(uint64_t counter, uint32_t process_id, uint64_t counter_address) {
  uint32_t seed = static_cast<uint32_t>(counter) ^ static_cast<uint32_t>(counter >> 32) ^ process_id ^
                  static_cast<uint32_t>(counter_address) ^ static_cast<uint32_t>(counter_address >> 32);
  return seed == 0 ? 1 : seed;
}

void make_random_text(uint32_t seed, wchar_t (&text)[RANDOM_TEXT_LENGTH + 1]) {
  uint32_t state = seed == 0 ? 1 : seed;
  uint8_t bytes[8];
  for (uint8_t &byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Seed 1 becomes 0x42021 in the first round, which gives the byte 0x21 and the first character
    // "I".
    byte = static_cast<uint8_t>(state);
  }
  // 64 bits make ten full sextets and four bits left over, padded with two zero bits.
  unsigned out = 0;
  uint32_t accumulator = 0;
  unsigned bits = 0;
  for (uint8_t byte : bytes) {
    // At most 12 bits are pending here, so bits pushed out of the top have already been encoded.
    accumulator = (accumulator << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      text[out++] = static_cast<wchar_t>(base64url_alphabet[(accumulator >> bits) & 0x3F]);
    }
  }
  text[out++] = static_cast<wchar_t>(base64url_alphabet[(accumulator << (6 - bits)) & 0x3F]);
  text[out] = 0;
}
