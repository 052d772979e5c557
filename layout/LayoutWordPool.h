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
  static int bucketOf(double baseline) {
    double quarter = baseline * 0.25;
    if (quarter != quarter) return 0;
    if (quarter >= bucketLimit) return bucketLimit;
    if (quarter <= -bucketLimit) return -bucketLimit;
    return static_cast<int>(quarter);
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

  // The caller keeps minBucket <= bucket <= maxBucket.
  LayoutWord *bucketHead(int bucket) const { return buckets[bucket - minBucket]; }
  void setBucketHead(int bucket, LayoutWord *word) { buckets[bucket - minBucket] = word; }

  // Files a word with at least one character and takes ownership of it.
  // The two outermost buckets (baselines beyond the clamp) keep their words
  // in arrival order until settleOutermost.
  void addWord(LayoutWord *word);
  // Puts the outermost buckets in start order, as filing one by one would
  // have (later first among equal starts).
  void settleOutermost();
  // Called before words are first unlinked by others, and again before
  // filing resumes after that: settles the outermost buckets and drops what
  // addWord remembers about the lists.
  void endFiling();

  bool isEmpty() const { return minBucket > maxBucket; }

  // Gives back the bucket array once every bucket is empty (all words taken
  // out), leaving the pool as constructed; does nothing while a word is left.
  void releaseEmptyBuckets();
  // Frees the calling thread's kept bucket arrays (see releaseEmptyBuckets).
  static void releaseFreeArrays();

  int minBucket = 0;
  int maxBucket = -1;
  LayoutWord **buckets = nullptr;
  LayoutWord *lastAdded = nullptr;
  int lastAddedBucket = -1;

  // True while every word filed has a box without NaN whose minimum edges
  // do not exceed its maximum ones: each bucket then runs in numeric order
  // of the start edge, and walks that test a position may stop early.
  bool boxesProper = true;

  // The allocation behind `buckets`: spare slots before and after the covered
  // range, so that a range growing bucket by bucket is not copied each time.
  LayoutWord **storage = nullptr;
  size_t spareBefore = 0;
  size_t spareAfter = 0;

  // Last word of each bucket while filing, slot for slot with `buckets`
  // (made after a long scan, null before): a word starting after it goes
  // to the end without a scan. Only addWord keeps it; see endFiling.
  LayoutWord **tails = nullptr;
  LayoutWord **tailStorage = nullptr;
  // Last words of the outermost buckets (below, above) while filing.
  LayoutWord *outermostTails[2] = {nullptr, nullptr};
  bool outermostUnsettled = false;

  // Made with the tails: for each bucket whose starts are all numbers (its
  // list then runs in start order), some of its words with their start
  // edges, in list order, picked up along long scans. A word arriving out of
  // order then scans from the last of them that it starts after, not from
  // the head: pages of words in random order (100,000 on one page) scanned
  // lists of hundreds of words, one cache miss per word. Dropped by endFiling
  // with the tails.
  struct Checkpoints;
  Checkpoints *checkpoints = nullptr;

 private:
  void makeTails();
  // addWord past the two common cases it takes at once.
  void addWordGeneral(LayoutWord *word, int b);
  // Links word between prev (or the bucket's head) and cur, as the word
  // added last.
  void linkBetween(LayoutWord *word, LayoutWord *prev, LayoutWord *cur, LayoutWord **head, int b);
  // Widens the covered range to take bucket b (outside it, or the pool empty).
  void coverBucket(int b);
  // addWord for a word in bucket b outside the covered range.
  void addWordBeyond(LayoutWord *word, int b);
  // addWord for a word in bucket b inside the covered range.
  void fileWord(LayoutWord *word, int b);
  // Files a word into one of the two outermost buckets.
  void addOutermost(LayoutWord *word, int b, LayoutWord **head);
  // The sorted insertion for words of rotation R.
  template <int R>
  void insertSorted(LayoutWord *word, int b, LayoutWord **head);
  template <int R>
  void insertFromCheckpoint(LayoutWord *word, int b, LayoutWord **head, LayoutWord **tail);
};

}  // namespace kestrel
