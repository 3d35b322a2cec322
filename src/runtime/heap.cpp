// The run time's heap: the process heap, with no flags, so a failed allocation returns null
// rather than raising an exception.
#include "runtime/runtime.h"
#include "win32.h"

void *rt_alloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void rt_free(void *block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}
