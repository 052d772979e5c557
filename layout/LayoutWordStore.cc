/*
 * Keeps the chunks that hold words and reuses them after clear. nextChunk moves on to a chunk
 * already linked, or allocates one and links it last. Words whose characters moved to the heap are
 * listed in grown, so clear runs destructors for those alone.
 */
#include "layout/LayoutWordStore.h"

#include <cstdint>

#include "base/Memory.h"

namespace kestrel {

LayoutWordStore::~LayoutWordStore() {
  clear();
  while (first) {
    Chunk *chunk = first;
    first = chunk->next;
    ::operator delete(static_cast<void *>(chunk), std::align_val_t{chunkAlignment});
  }
  layoutFree(grown);
}

void LayoutWordStore::nextChunk() {
  if (current && current->next) {
    current = current->next;
    return;
  }
  void *memory = ::operator new(sizeof(Chunk), std::align_val_t{chunkAlignment}, std::nothrow);
  if (!memory) outOfMemory();
  Chunk *chunk = static_cast<Chunk *>(memory);
  chunk->store = this;
  chunk->next = nullptr;
  chunk->count = 0;
  if (current) {
    current->next = chunk;
  } else {
    first = chunk;
  }
  current = chunk;
}

void LayoutWordStore::noteGrown(LayoutWord *word) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(word);
  // A word has no pointer to its store: masking its address down to the chunk alignment gives its
  // chunk, which names the store.
  LayoutWordStore *store = reinterpret_cast<Chunk *>(address & ~static_cast<uintptr_t>(chunkAlignment - 1))->store;
  if (store->grownCount == store->grownCapacity) {
    store->grownCapacity = store->grownCapacity ? 2 * store->grownCapacity : 64;
    store->grown = layoutGrow(store->grown, store->grownCapacity);
  }
  store->grown[store->grownCount++] = word;
}

void LayoutWordStore::clear() {
  // Has to come before the chunks are freed below, since these words live inside them.
  for (size_t i = 0; i < grownCount; ++i) grown[i]->~LayoutWord();
  grownCount = 0;
  int kept = 0;
  Chunk **link = &first;
  while (Chunk *chunk = *link) {
    chunk->count = 0;
    if (kept < keptChunks) {
      ++kept;
      link = &chunk->next;
    } else {
      *link = chunk->next;
      ::operator delete(static_cast<void *>(chunk), std::align_val_t{chunkAlignment});
    }
  }
  current = first;
}

}  // namespace kestrel
