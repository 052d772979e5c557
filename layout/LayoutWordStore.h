// The memory of a page's words: records made one after another in large
// blocks and freed all at once with the page, as a page's words all go
// together. Pools, blocks and lines only link the words; none frees one.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "layout/LayoutWord.h"

namespace kestrel {

class LayoutWordStore {
 public:
  LayoutWordStore() = default;
  ~LayoutWordStore();
  LayoutWordStore(const LayoutWordStore &) = delete;
  LayoutWordStore &operator=(const LayoutWordStore &) = delete;

  // A new word, constructed with `args`; it lives until clear().
  template <class... Args>
  LayoutWord *make(Args &&...args) {
    if (!current || current->count == Chunk::capacity) nextChunk();
    void *slot = current->slot(current->count++);
    return ::new (slot) LayoutWord(std::forward<Args>(args)...);
  }

  // Destroys every word made (freeing the character arrays that outgrew
  // their records). The first keptChunks blocks stay for the next page:
  // memory the allocator had handed back to the system would be faulted in
  // and cleared again for every page.
  void clear();

  static constexpr int keptChunks = 16;  // a megabyte

 private:
  // Words made in order, a block at a time: consecutive words lie side by
  // side, which is how the layout's passes mostly visit them.
  struct Chunk {
    static constexpr int capacity = 511;
    void *slot(int i) { return storage + static_cast<size_t>(i) * sizeof(LayoutWord); }

    Chunk *next;
    int count;
    alignas(LayoutWord) unsigned char storage[capacity * sizeof(LayoutWord)];
  };

  // Moves on to the block after `current`, made when there is none.
  void nextChunk();

  // The blocks in order of making, linked through `next`; words go into
  // `current`, and the blocks after it are empty.
  Chunk *first = nullptr;
  Chunk *current = nullptr;
};

}  // namespace kestrel
