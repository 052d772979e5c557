#include "layout/LayoutWordPool.h"

#include <cstring>

#include "layout/LayoutMemory.h"
#include "layout/LayoutWord.h"

namespace kestrel {

namespace {

// Buckets added beyond a new bucket on the side where the range grows.
constexpr int bucketHeadroom = 128;

}  // namespace

LayoutWordPool::~LayoutWordPool() {
  if (buckets) {
    for (int k = 0; k <= maxBucket - minBucket; ++k) {
      LayoutWord *word = buckets[k];
      while (word) {
        LayoutWord *next = word->next;
        delete word;
        word = next;
      }
    }
  }
  layoutFree(storage);
}

// The bound on absurd geometry: a quarter baseline beyond +-bucketLimit
// (about +-4.2 million device units, far off any real page) lands in the
// outermost bucket, and NaN lands in bucket 0. Converting a double outside
// int's range would be undefined, and with the clamp a pool's bucket array
// never exceeds 2 * bucketLimit + 2 * 128 + 1 slots (about 16 MB).
int LayoutWordPool::bucketOf(double baseline) {
  double quarter = baseline * 0.25;
  if (quarter != quarter) return 0;
  if (quarter >= bucketLimit) return bucketLimit;
  if (quarter <= -bucketLimit) return -bucketLimit;
  return static_cast<int>(quarter);
}

namespace {

constexpr size_t mostSlots = 2 * static_cast<size_t>(LayoutWordPool::bucketLimit) + 2 * bucketHeadroom + 1;

// Spare slots to add on the growing side of a range of `covered` slots: as
// many as it covers, but the whole allocation stays within the largest range.
size_t spareRoom(size_t covered, size_t otherSpare) {
  size_t used = covered + otherSpare;
  if (used >= mostSlots) return 0;
  return covered < mostSlots - used ? covered : mostSlots - used;
}

}  // namespace

void LayoutWordPool::addWord(LayoutWord *word) {
  int b = bucketOf(word->baseline);

  // The covered range grows exactly as before; only the allocation behind it
  // keeps spare room. A reallocation at least doubles the spare room on the
  // growing side (up to the largest range a pool can cover), so a range
  // that keeps growing is copied a logarithmic number of times, not once per
  // word: words filed bottom-up one headroom apart used to copy the whole
  // array for every word.
  if (minBucket > maxBucket) {
    minBucket = b - bucketHeadroom;
    maxBucket = b + bucketHeadroom;
    storage = layoutArray<LayoutWord *>(2 * bucketHeadroom + 1);
    memset(storage, 0, sizeof(LayoutWord *) * (2 * bucketHeadroom + 1));
    buckets = storage;
    spareBefore = 0;
    spareAfter = 0;
  } else if (b < minBucket) {
    int newMin = b - bucketHeadroom;
    size_t added = static_cast<size_t>(minBucket - newMin);
    size_t old = static_cast<size_t>(maxBucket - minBucket) + 1;
    if (added > spareBefore) {
      size_t spare = spareRoom(old + added, spareAfter);
      LayoutWord **grown = layoutArray<LayoutWord *>(spare + added + old + spareAfter);
      memcpy(grown + spare + added, buckets, sizeof(LayoutWord *) * old);
      layoutFree(storage);
      storage = grown;
      buckets = grown + spare + added;
      spareBefore = spare + added;
    }
    buckets -= added;
    spareBefore -= added;
    memset(buckets, 0, sizeof(LayoutWord *) * added);
    minBucket = newMin;
  } else if (b > maxBucket) {
    int newMax = b + bucketHeadroom;
    size_t old = static_cast<size_t>(maxBucket - minBucket) + 1;
    size_t added = static_cast<size_t>(newMax - maxBucket);
    if (added > spareAfter) {
      size_t spare = spareRoom(old + added, spareBefore);
      storage = layoutGrow(storage, spareBefore + old + added + spare);
      buckets = storage + spareBefore;
      spareAfter = added + spare;
    }
    memset(buckets + old, 0, sizeof(LayoutWord *) * added);
    spareAfter -= added;
    maxBucket = newMax;
  }

  LayoutWord **head = &buckets[b - minBucket];
  LayoutWord *prev = nullptr;
  LayoutWord *cur = *head;
  // Words arriving in reading order continue after the last one added.
  if (lastAdded && lastAddedBucket == b && word->compareStart(*lastAdded) > 0) {
    prev = lastAdded;
    cur = lastAdded->next;
  }
  while (cur && word->compareStart(*cur) > 0) {
    prev = cur;
    cur = cur->next;
  }
  word->next = cur;
  if (prev)
    prev->next = word;
  else
    *head = word;

  lastAdded = word;
  lastAddedBucket = b;
}

}  // namespace kestrel
