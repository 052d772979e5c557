/*
 * Wraps malloc, realloc and free so that a zero count or size gives null, while a failed or
 * overflowing request throws.
 */
#include "base/Memory.h"

#include <cstdlib>

namespace kestrel {

void outOfMemory() { throw std::bad_alloc(); }

void *layoutAlloc(size_t count, size_t size) {
  if (count == 0 || size == 0) return nullptr;
  // Dividing the largest size_t by size tests the product without letting it wrap.
  if (count > static_cast<size_t>(-1) / size) throw std::bad_array_new_length();
  void *p = malloc(count * size);
  if (!p) outOfMemory();
  return p;
}

void *layoutRealloc(void *pointer, size_t count, size_t size) {
  if (count == 0 || size == 0) {
    free(pointer);
    return nullptr;
  }
  if (count > static_cast<size_t>(-1) / size) throw std::bad_array_new_length();
  void *p = realloc(pointer, count * size);
  if (!p) outOfMemory();
  return p;
}

void layoutFree(void *pointer) { free(pointer); }

}  // namespace kestrel
