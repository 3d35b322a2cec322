// The random part of the target directory's name: pure functions, no platform calls.
#pragma once

#include <stdint.h>

enum : unsigned { RANDOM_TEXT_LENGTH = 11 };

// The seed folded from the performance counter, the process ID and the address of the local
// variable that held the counter, all in unsigned 32-bit arithmetic. 0 becomes 1, since the
// xorshift generator would stay at 0 forever.
uint32_t fold_random_seed(uint64_t counter, uint32_t process_id, uint64_t counter_address);

// Eight advances of Marsaglia's xorshift32 (13, 17, 5) from `seed`, keeping the lowest byte of
// the state after each, encoded as unpadded base64url (RFC 4648 section 5): 11 characters and
// a terminating zero.
void make_random_text(uint32_t seed, wchar_t (&text)[RANDOM_TEXT_LENGTH + 1]);
