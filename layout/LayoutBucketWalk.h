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

#include "layout/LayoutMemory.h"
#include "layout/LayoutWordPool.h"

namespace kestrel {

class LayoutBucketWalk {
 public:
  // Marks the pool's non-empty buckets. Words must not be added to the pool
  // while the walk is in use.
  explicit LayoutBucketWalk(const LayoutWordPool &pool) : pool(pool) {
    if (pool.isEmpty()) return;
    int span = pool.maxBucket - pool.minBucket + 1;
    for (int k = 0; k < span; ++k) {
      if (pool.buckets[k]) ++count;
    }
    buckets = layoutArray<int>(static_cast<size_t>(count));
    jump = layoutArray<int>(static_cast<size_t>(count));
    scratch = layoutArray<int>(static_cast<size_t>(count));
    int at = 0;
    for (int k = 0; k < span; ++k) {
      if (pool.buckets[k]) {
        buckets[at] = pool.minBucket + k;
        jump[at] = at;
        ++at;
      }
    }
  }
  ~LayoutBucketWalk() {
    layoutFree(buckets);
    layoutFree(jump);
    layoutFree(scratch);
  }
  LayoutBucketWalk(const LayoutBucketWalk &) = delete;
  LayoutBucketWalk &operator=(const LayoutBucketWalk &) = delete;

  // The lowest bucket >= bucket that still holds words, or INT_MAX.
  int firstFrom(int bucket) {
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

 private:
  int found(int slot) {
    lastSlot = slot;
    return slot < count ? buckets[slot] : INT_MAX;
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

  const LayoutWordPool &pool;
  int count = 0;
  int *buckets = nullptr;  // indices of the buckets that held words, increasing
  int *jump = nullptr;     // slot itself while occupied, else a later slot to try
  int *scratch = nullptr;
  int lastSlot = 0;  // slot of the bucket returned last
};

}  // namespace kestrel
