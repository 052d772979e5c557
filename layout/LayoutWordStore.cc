#include "layout/LayoutWordStore.h"

#include "base/Memory.h"

namespace kestrel {

namespace {

void freeChunkMemory(void *chunk, std::align_val_t alignment) { ::operator delete(chunk, alignment); }

}  // namespace

LayoutWordStore::~LayoutWordStore() {
  clear();
  while (first) {
    Chunk *chunk = first;
    first = chunk->next;
    freeChunkMemory(chunk, std::align_val_t{alignof(Chunk)});
  }
}

void LayoutWordStore::nextChunk() {
  if (current && current->next) {
    current = current->next;
    return;
  }
  void *memory = ::operator new(sizeof(Chunk), std::align_val_t{alignof(Chunk)}, std::nothrow);
  if (!memory) outOfMemory();
  Chunk *chunk = static_cast<Chunk *>(memory);
  chunk->next = nullptr;
  chunk->count = 0;
  if (current) {
    current->next = chunk;
  } else {
    first = chunk;
  }
  current = chunk;
}

void LayoutWordStore::clear() {
  int kept = 0;
  Chunk **link = &first;
  while (Chunk *chunk = *link) {
    for (int i = 0; i < chunk->count; ++i) static_cast<LayoutWord *>(chunk->slot(i))->~LayoutWord();
    chunk->count = 0;
    if (kept < keptChunks) {
      ++kept;
      link = &chunk->next;
    } else {
      *link = chunk->next;
      freeChunkMemory(chunk, std::align_val_t{alignof(Chunk)});
    }
  }
  current = first;
}

}  // namespace kestrel
