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
  layoutFree(buckets);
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

void LayoutWordPool::addWord(LayoutWord *word) {
  int b = bucketOf(word->baseline);

  if (minBucket > maxBucket) {
    minBucket = b - bucketHeadroom;
    maxBucket = b + bucketHeadroom;
    buckets = layoutArray<LayoutWord *>(2 * bucketHeadroom + 1);
    memset(buckets, 0, sizeof(LayoutWord *) * (2 * bucketHeadroom + 1));
  } else if (b < minBucket) {
    int newMin = b - bucketHeadroom;
    size_t added = static_cast<size_t>(minBucket - newMin);
    size_t old = static_cast<size_t>(maxBucket - minBucket) + 1;
    LayoutWord **grown = layoutArray<LayoutWord *>(added + old);
    memset(grown, 0, sizeof(LayoutWord *) * added);
    memcpy(grown + added, buckets, sizeof(LayoutWord *) * old);
    layoutFree(buckets);
    buckets = grown;
    minBucket = newMin;
  } else if (b > maxBucket) {
    int newMax = b + bucketHeadroom;
    size_t old = static_cast<size_t>(maxBucket - minBucket) + 1;
    size_t total = static_cast<size_t>(newMax - minBucket) + 1;
    buckets = layoutGrow(buckets, total);
    memset(buckets + old, 0, sizeof(LayoutWord *) * (total - old));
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
