// Allocation for the layout engine's growable arrays and records. Running out
// of memory ends the process with "Out of memory" and exit status 1; callers
// never see a null result.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace kestrel {

[[noreturn]] void outOfMemory();

void *layoutAlloc(size_t count, size_t size);
// Grows or shrinks; keeps the contents up to the smaller size.
void *layoutRealloc(void *pointer, size_t count, size_t size);
void layoutFree(void *pointer);

template <class T, class... Args>
T *layoutNew(Args &&...args) {
  T *object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!object) outOfMemory();
  return object;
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
