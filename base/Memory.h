// Allocation for the layout engine's growable arrays and records. An
// allocation that fails, or whose size does not fit a size_t, throws
// std::bad_alloc (std::bad_array_new_length for the size), as the bundled
// library's allocation functions do: callers never see a null result, and the
// worker's boundary catches it (ARCHITECTURE.md, "Running out of memory").
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace kestrel {

// Throws std::bad_alloc: for sizes the engine's counters cannot hold.
[[noreturn]] void outOfMemory();

void *layoutAlloc(size_t count, size_t size);
// Grows or shrinks; keeps the contents up to the smaller size. When it
// throws, `pointer` is still valid and unchanged.
void *layoutRealloc(void *pointer, size_t count, size_t size);
void layoutFree(void *pointer);

template <class T, class... Args>
T *layoutNew(Args &&...args) {
  return new T(std::forward<Args>(args)...);
}

template <class T>
T *layoutArray(size_t count) {
  return static_cast<T *>(layoutAlloc(count, sizeof(T)));
}

template <class T>
T *layoutGrow(T *array, size_t count) {
  return static_cast<T *>(layoutRealloc(array, count, sizeof(T)));
}

}  // namespace kestrel
