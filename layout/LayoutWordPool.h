// Finished words of one rotation, bucketed by baseline. Words are added in
// any order and filed all at once: afterwards each bucket is a chain through
// LayoutWord::next in ascending start order, the later of two equal starts
// first. Filing at once costs one pass for a bucket whose words arrived in
// reading order and one sort for any other, however the words arrive (a
// page of words in random order, columns filed one after another); the
// layout only unlinks words from the chains afterwards.
#pragma once

#include <cstddef>

namespace kestrel {

class LayoutWord;

class LayoutWordPool {
 public:
  LayoutWordPool() = default;
  ~LayoutWordPool();  // the words belong to their store (LayoutWordStore)
  LayoutWordPool(const LayoutWordPool &) = delete;
  LayoutWordPool &operator=(const LayoutWordPool &) = delete;

  // baseline * 0.25 truncated toward zero. Baselines come from files we do not
  // control: the result is clamped to [-bucketLimit, bucketLimit] and NaN gives
  // bucket 0, so no conversion overflows and no bucket array grows unbounded.
  static int bucketOf(double baseline) {
    double quarter = baseline * 0.25;
    if (quarter > -bucketLimit && quarter < bucketLimit) return static_cast<int>(quarter);
    if (quarter != quarter) return 0;
    return quarter > 0 ? bucketLimit : -bucketLimit;
  }
  static constexpr int bucketLimit = 1 << 20;

  // bucketOf raised to minBucket or lowered to maxBucket: where a walk over a
  // baseline range starts and ends in a non-empty pool.
  int clampedBucket(double baseline) const {
    int bucket = bucketOf(baseline);
    if (bucket < minBucket) return minBucket;
    if (bucket > maxBucket) return maxBucket;
    return bucket;
  }

  // The first word of a bucket after endFiling, null for an empty one. The
  // caller keeps arrayMin <= bucket <= arrayMax, as every bucket that got
  // words is (and every bucket a LayoutBucketWalk gives).
  LayoutWord *bucketHead(int bucket) const { return buckets[bucket - arrayMin]; }
  void setBucketHead(int bucket, LayoutWord *word) { buckets[bucket - arrayMin] = word; }

  // Takes a word with at least one character; it waits for
  // endFiling. The covered range grows at once.
  void addWord(LayoutWord *word);
  // Files the words waiting into their buckets, in order among the words
  // the buckets hold. Called before the buckets are read.
  void endFiling();

  bool isEmpty() const { return minBucket > maxBucket; }

  // Gives back the bucket array once every bucket is empty and no word
  // waits, leaving the pool as constructed; does nothing otherwise.
  void releaseEmptyBuckets();

  // The covered range: a new bucket beyond it widens it to that bucket and
  // bucketHeadroom more on that side.
  static constexpr int bucketHeadroom = 128;
  int minBucket = 0;
  int maxBucket = -1;
  // After endFiling, one slot per bucket arrayMin..arrayMax: the buckets
  // from the lowest to the highest that got words, not the whole range (a
  // block's pool of a few words would clear the headroom's slots for
  // nothing). Null, with arrayMin > arrayMax, before.
  LayoutWord **buckets = nullptr;
  int arrayMin = 0;
  int arrayMax = -1;

  // True while every word added has a box without NaN whose minimum edges
  // do not exceed its maximum ones: each bucket then runs in numeric order
  // of the start edge, and walks that test a position may stop early.
  bool boxesProper = true;

 private:
  // The words waiting, the latest first, their number and their lowest
  // and highest buckets.
  LayoutWord *waiting = nullptr;
  size_t waitingCount = 0;
  int waitingMin = 0;
  int waitingMax = 0;
};

}  // namespace kestrel
