// Walking the non-empty buckets of a word pool whose words are only taken out.
//
// Block growing and line forming walk bucket ranges derived from font sizes.
// On hostile pages (huge sizes, baselines spread over the whole pool) such a
// range covers up to millions of buckets, most of them empty, and is walked
// again for every word taken. This index visits only the buckets that held
// words when it was made, and skips the ones emptied since, so the walks cost
// what the words cost, not what the range spans. The visiting order and the
// buckets visited with words in them are those of a plain index loop.
#pragma once

#include <climits>
#include <cstdint>

#include "base/Memory.h"
#include "layout/LayoutWordPool.h"

namespace kestrel {

class LayoutBucketWalk {
 public:
  // Marks the pool's non-empty buckets. Words must not be added to the pool
  // while the walk is in use.
  explicit LayoutBucketWalk(const LayoutWordPool &pool) : pool(pool) {
    if (pool.isEmpty()) return;
    const int span = pool.arrayMax - pool.arrayMin + 1;
    // One pass while the buckets fit the inline storage (a block's pool
    // holds a few lines), a second one into the heap otherwise.
    eachOccupied(span, [this](int k) {
      if (count < inlineCapacity) inlineSlots[count] = this->pool.arrayMin + k;
      ++count;
    });
    if (count <= inlineCapacity) {
      buckets = inlineSlots;
    } else {
      storage = layoutArray<int>(3 * static_cast<size_t>(count));
      buckets = storage;
      int at = 0;
      eachOccupied(span, [this, &at](int k) { buckets[at++] = this->pool.arrayMin + k; });
    }
    jump = buckets + count;
    scratch = jump + count;
    for (int at = 0; at < count; ++at) jump[at] = at;
    // A page's pool is searched a few times for every line of every block:
    // where its range is not much wider than the buckets it holds, a table
    // gives the first slot at or after each bucket without a search.
    if (count >= slotTableMinimum && span <= slotTableSpread * count) {
      slotTable = layoutArray<int>(static_cast<size_t>(span));
      int k = 0;
      for (int slot = 0; slot < count; ++slot) {
        for (const int upTo = buckets[slot] - pool.arrayMin; k <= upTo; ++k) slotTable[k] = slot;
      }
      for (; k < span; ++k) slotTable[k] = count;
      tableLow = pool.arrayMin;
      tableHigh = pool.arrayMax;
    }
  }
  ~LayoutBucketWalk() {
    layoutFree(storage);
    layoutFree(slotTable);
  }
  LayoutBucketWalk(const LayoutBucketWalk &) = delete;
  LayoutBucketWalk &operator=(const LayoutBucketWalk &) = delete;

  // The lowest bucket >= bucket that still holds words, or INT_MAX.
  int firstFrom(int bucket) {
    if (slotTable) {
      if (bucket <= tableLow) return found(occupiedFrom(0));
      if (bucket > tableHigh) return found(count);
      return found(occupiedFrom(slotTable[bucket - tableLow]));
    }
    int low = 0;
    int high = count;
    while (low < high) {
      int middle = low + (high - low) / 2;
      if (buckets[middle] < bucket) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return found(occupiedFrom(low));
  }

  // The lowest bucket > bucket that still holds words, or INT_MAX. Stepping
  // on from the bucket returned last needs no search.
  int after(int bucket) {
    if (bucket == INT_MAX) return INT_MAX;
    if (lastSlot < count && buckets[lastSlot] == bucket) return found(occupiedFrom(lastSlot + 1));
    return firstFrom(bucket + 1);
  }

  // Fills the buckets first..last that hold words now, in increasing order,
  // into an internal array valid until the next call; returns their number.
  int collect(int first, int last, const int **result) {
    int n = 0;
    for (int b = firstFrom(first); b <= last; b = after(b)) scratch[n++] = b;
    *result = scratch;
    return n;
  }
  // The same array for the caller to thin out in place.
  int collect(int first, int last, int **result) {
    const int *filled;
    int n = collect(first, last, &filled);
    *result = scratch;
    return n;
  }

  // Slots: the buckets that held words when the walk was made, numbered in
  // increasing order from 0 to slotCount() - 1. Stepping from slot to slot
  // needs no search, even when other walks come in between.
  int slotCount() const { return count; }
  int bucketAt(int slot) const { return buckets[slot]; }
  // The first slot >= slot whose bucket holds words now, or slotCount().
  int slotFrom(int slot) { return occupiedFrom(slot); }

 private:
  int found(int slot) {
    lastSlot = slot;
    return slot < count ? buckets[slot] : INT_MAX;
  }

  // Calls visit(k) for each non-empty bucket slot k of the pool's array, in
  // increasing order. Most of a block's array is empty (the headroom on
  // either side of its lines): 32, then eight at a time.
  template <class Visit>
  void eachOccupied(int span, Visit visit) const {
    LayoutWord *const *slots = pool.buckets;
    int k = 0;
    for (; k + 32 <= span; k += 32) {
      uintptr_t any = 0;
      for (int j = k; j < k + 32; ++j) any |= reinterpret_cast<uintptr_t>(slots[j]);
      if (!any) continue;
      for (int j = k; j < k + 32; j += 8) {
        uintptr_t some = 0;
        for (int i = j; i < j + 8; ++i) some |= reinterpret_cast<uintptr_t>(slots[i]);
        if (!some) continue;
        for (int i = j; i < j + 8; ++i) {
          if (slots[i]) visit(i);
        }
      }
    }
    for (; k + 8 <= span; k += 8) {
      uintptr_t any = 0;
      for (int j = k; j < k + 8; ++j) any |= reinterpret_cast<uintptr_t>(slots[j]);
      if (!any) continue;
      for (int j = k; j < k + 8; ++j) {
        if (slots[j]) visit(j);
      }
    }
    for (; k < span; ++k) {
      if (slots[k]) visit(k);
    }
  }

  // Slot of the first bucket at or after `slot` that still holds words.
  int occupiedFrom(int slot) {
    int found = slot;
    while (found < count) {
      if (jump[found] == found) {
        if (pool.bucketHead(buckets[found])) break;
        jump[found] = found + 1;
      }
      found = jump[found];
    }
    while (slot < found) {
      int following = jump[slot];
      jump[slot] = found;
      slot = following;
    }
    return found;
  }

  static constexpr int inlineCapacity = 32;
  static constexpr int slotTableMinimum = 16;
  static constexpr int slotTableSpread = 32;

  const LayoutWordPool &pool;
  int count = 0;
  int *buckets = nullptr;  // indices of the buckets that held words, increasing
  int *jump = nullptr;     // slot itself while occupied, else a later slot to try
  int *scratch = nullptr;
  int lastSlot = 0;  // slot of the bucket returned last
  int *storage = nullptr;  // the three arrays when they outgrow inlineSlots
  int inlineSlots[3 * inlineCapacity];
  // slotTable[k]: the first slot whose bucket is tableLow + k or above.
  int *slotTable = nullptr;
  int tableLow = 0, tableHigh = -1;
};

}  // namespace kestrel
