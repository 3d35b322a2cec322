// The C names that libzstd and the compiler call, for the image only: test executables get
// them from the mingw run time, and defining them there would clash.
//
// gcc turns a byte loop that looks like a copy or a fill into a call to memcpy or memset,
// even with -ffreestanding; inside memcpy that call is memcpy itself, an endless recursion.
// Each loop below is therefore compiled without that pattern rewrite
// (no-tree-loop-distribute-patterns); the copies and fills use the string instructions, which
// are fast on every x86-64 that runs Windows 7 or later and cannot be rewritten at all.
#include "runtime/runtime.h"
#include "win32.h"

#define RT_NO_LIBCALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" {

void *malloc(size_t size) { return rt_alloc(size); }

void *calloc(size_t count, size_t size) {
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  // HEAP_ZERO_MEMORY zeroes the block without a second pass.
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size);
}

void *realloc(void *block, size_t size) {
  if (!block) return rt_alloc(size);
  if (size == 0) {
    // As the Microsoft run time does: the block is freed and there is no new one.
    rt_free(block);
    return nullptr;
  }
  // On failure HeapReAlloc leaves the block as it was, and so realloc returns null with the
  // caller's block intact.
  return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

void free(void *block) { rt_free(block); }

RT_NO_LIBCALLS void *memcpy(void *destination, const void *source, size_t count) {
  void *d = destination;
  asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
  return destination;
}

RT_NO_LIBCALLS void *memmove(void *destination, const void *source, size_t count) {
  unsigned char *d = static_cast<unsigned char *>(destination);
  const unsigned char *s = static_cast<const unsigned char *>(source);
  if (d <= s || d >= s + count) {
    // No overlap that a forward copy would trample.
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  } else {
    while (count > 0) {
      --count;
      d[count] = s[count];
    }
  }
  return destination;
}

RT_NO_LIBCALLS void *memset(void *destination, int value, size_t count) {
  void *d = destination;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return destination;
}

RT_NO_LIBCALLS int memcmp(const void *a, const void *b, size_t count) {
  const unsigned char *x = static_cast<const unsigned char *>(a);
  const unsigned char *y = static_cast<const unsigned char *>(b);
  for (size_t i = 0; i < count; ++i)
    if (x[i] != y[i]) return x[i] - y[i];
  return 0;
}

}  // extern "C"
