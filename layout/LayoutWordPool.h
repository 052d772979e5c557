// Finished words of one rotation, bucketed by baseline; each bucket is a
// chain through LayoutWord::next in ascending start order.
#pragma once

#include <cstddef>

namespace kestrel {

class LayoutWord;

class LayoutWordPool {
 public:
  LayoutWordPool() = default;
  ~LayoutWordPool();  // destroys every word still linked in
  LayoutWordPool(const LayoutWordPool &) = delete;
  LayoutWordPool &operator=(const LayoutWordPool &) = delete;

  // baseline * 0.25 truncated toward zero. Baselines come from files we do not
  // control: the result is clamped to [-bucketLimit, bucketLimit] and NaN gives
  // bucket 0, so no conversion overflows and no bucket array grows unbounded.
  static int bucketOf(double baseline);
  static constexpr int bucketLimit = 1 << 20;

  // The caller keeps minBucket <= bucket <= maxBucket.
  LayoutWord *bucketHead(int bucket) const { return buckets[bucket - minBucket]; }
  void setBucketHead(int bucket, LayoutWord *word) { buckets[bucket - minBucket] = word; }

  // Files a word with at least one character and takes ownership of it.
  void addWord(LayoutWord *word);

  bool isEmpty() const { return minBucket > maxBucket; }

  int minBucket = 0;
  int maxBucket = -1;
  LayoutWord **buckets = nullptr;
  LayoutWord *lastAdded = nullptr;
  int lastAddedBucket = -1;

  // The allocation behind `buckets`: spare slots before and after the covered
  // range, so that a range growing bucket by bucket is not copied each time.
  LayoutWord **storage = nullptr;
  size_t spareBefore = 0;
  size_t spareAfter = 0;
};

}  // namespace kestrel
