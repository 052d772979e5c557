#include "layout/LayoutWordPool.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "layout/LayoutCompiler.h"
#include "layout/LayoutMemory.h"
#include "layout/LayoutWord.h"
#include "platform/ThreadSlot.h"

namespace kestrel {

namespace {

// Buckets added beyond a new bucket on the side where the range grows.
constexpr int bucketHeadroom = 128;
// Steps of a scan after which the pool keeps the tail of every bucket.
constexpr int longScan = 32;
// Words a scan passes between two checkpoints it records.
constexpr int checkpointSpacing = 8;
// Checkpoints one scan records at most.
constexpr int checkpointsPerScan = 32;

constexpr size_t freshSlots = 2 * bucketHeadroom + 1;

// Bucket arrays of a fresh pool's size with every slot null, kept by this
// thread for the next pool: each block files its words into a pool of its
// own and empties it again, and an array of this size misses the
// allocator's fast lists (its malloc and free cost more than the filing of
// a dozen words). Linked through their first slot; a few suffice, since a
// block gives its array back before the next block grows. No destructor
// (see LayoutWord.cc); the address checker sees every array freed for real.
struct FreeBucketArrays {
  LayoutWord **head;
  int count;

#ifdef KESTREL_ADDRESS_SANITIZER
  static constexpr int kept = 0;
#else
  static constexpr int kept = 16;
#endif

  // A fresh pool's array, every slot null.
  LayoutWord **take() {
    LayoutWord **array = head;
    if (!array) {
      array = layoutArray<LayoutWord *>(freshSlots);
      memset(array, 0, sizeof(LayoutWord *) * freshSlots);
      return array;
    }
    head = reinterpret_cast<LayoutWord **>(array[0]);
    array[0] = nullptr;
    --count;
    return array;
  }
  // Takes an array of freshSlots slots, every slot null, or frees it.
  void give(LayoutWord **array) {
    if (count == kept) {
      layoutFree(array);
      return;
    }
    array[0] = reinterpret_cast<LayoutWord *>(head);
    head = array;
    ++count;
  }
  void release() {
    while (head) {
      LayoutWord **array = head;
      head = reinterpret_cast<LayoutWord **>(array[0]);
      layoutFree(array);
    }
    count = 0;
  }
};

#if defined(_WIN32)
// The arrays of this thread, in a block of its own while arrays were kept
// since the last release (platform/ThreadSlot.h says why).
platform::ThreadSlot freeBucketArraysSlot;

FreeBucketArrays *threadFreeArrays() { return static_cast<FreeBucketArrays *>(freeBucketArraysSlot.get()); }

LayoutWord **takeBucketArray() {
  FreeBucketArrays *arrays = threadFreeArrays();
  if (arrays) return arrays->take();
  FreeBucketArrays none = {nullptr, 0};
  return none.take();
}

void giveBucketArray(LayoutWord **array) {
  FreeBucketArrays *arrays = threadFreeArrays();
  if (!arrays) {
    arrays = layoutNew<FreeBucketArrays>(FreeBucketArrays{nullptr, 0});
    if (!freeBucketArraysSlot.set(arrays)) {
      delete arrays;
      layoutFree(array);
      return;
    }
  }
  arrays->give(array);
}

void dropThreadFreeArrays() {
  FreeBucketArrays *arrays = threadFreeArrays();
  if (!arrays) return;
  arrays->release();
  delete arrays;
  freeBucketArraysSlot.set(nullptr);
}
#else
thread_local FreeBucketArrays freeBucketArrays = {nullptr, 0};

LayoutWord **takeBucketArray() { return freeBucketArrays.take(); }
void giveBucketArray(LayoutWord **array) { freeBucketArrays.give(array); }
void dropThreadFreeArrays() { freeBucketArrays.release(); }
#endif

}  // namespace

void LayoutWordPool::releaseFreeArrays() { dropThreadFreeArrays(); }

// Per bucket, in a small open-addressing table keyed by bucket number (so
// that the range growth need not move it): the checkpoints, words in list
// order with their start edges.
struct LayoutWordPool::Checkpoints {
  struct Mark {
    double start;
    LayoutWord *word;
  };
  struct Entry {
    int bucket;
    int count;
    int capacity;
    Mark *marks;
  };
  static constexpr int noBucket = INT_MIN;

  Checkpoints() { allocate(64); }
  ~Checkpoints() {
    for (size_t i = 0; i < size; ++i) layoutFree(table[i].marks);
    layoutFree(table);
  }
  Checkpoints(const Checkpoints &) = delete;
  Checkpoints &operator=(const Checkpoints &) = delete;

  // The bucket's entry, made empty when it has none.
  Entry &at(int bucket) {
    for (size_t i = slotOf(bucket);; i = (i + 1) & (size - 1)) {
      Entry &e = table[i];
      if (e.bucket == bucket) return e;
      if (e.bucket == noBucket) {
        if (2 * (used + 1) > size) {
          grow();
          return at(bucket);
        }
        ++used;
        e.bucket = bucket;
        return e;
      }
    }
  }

  // Puts `added` marks after mark `after` (-1: before the first).
  static void insert(Entry &e, int after, const Mark *added, int addedCount) {
    if (e.count > INT_MAX / 2 - addedCount) outOfMemory();
    if (e.count + addedCount > e.capacity) {
      int capacity = e.capacity ? 2 * e.capacity : 16;
      while (capacity < e.count + addedCount) capacity *= 2;
      e.marks = layoutGrow(e.marks, static_cast<size_t>(capacity));
      e.capacity = capacity;
    }
    int at = after + 1;
    memmove(e.marks + at + addedCount, e.marks + at, sizeof(Mark) * static_cast<size_t>(e.count - at));
    memcpy(e.marks + at, added, sizeof(Mark) * static_cast<size_t>(addedCount));
    e.count += addedCount;
  }

 private:
  size_t slotOf(int bucket) const {
    return (static_cast<uint32_t>(bucket) * 2654435761u) & static_cast<uint32_t>(size - 1);
  }
  void allocate(size_t slots) {
    table = layoutArray<Entry>(slots);
    for (size_t i = 0; i < slots; ++i) table[i] = Entry{noBucket, 0, 0, nullptr};
    size = slots;
    used = 0;
  }
  void grow() {
    Entry *old = table;
    size_t oldSize = size;
    if (oldSize > (SIZE_MAX / sizeof(Entry)) / 4) outOfMemory();
    allocate(2 * oldSize);
    for (size_t i = 0; i < oldSize; ++i) {
      if (old[i].bucket == noBucket) continue;
      size_t j = slotOf(old[i].bucket);
      while (table[j].bucket != noBucket) j = (j + 1) & (size - 1);
      table[j] = old[i];
      ++used;
    }
    layoutFree(old);
  }

  Entry *table = nullptr;
  size_t size = 0;
  size_t used = 0;
};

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
  layoutFree(tailStorage);
  delete checkpoints;
}

void LayoutWordPool::releaseEmptyBuckets() {
  if (!buckets) return;
  // Eight slots at a time: a block's pool covers some 257 slots, almost all
  // empty, and every block's pool is tested once.
  const size_t span = static_cast<size_t>(maxBucket - minBucket) + 1;
  LayoutWord *const *slots = buckets;
  size_t k = 0;
  for (; k + 8 <= span; k += 8) {
    uintptr_t any = 0;
    for (size_t i = 0; i < 8; ++i) any |= reinterpret_cast<uintptr_t>(slots[k + i]);
    if (any) return;
  }
  for (; k < span; ++k) {
    if (slots[k]) return;
  }
  if (span == freshSlots && spareBefore == 0 && spareAfter == 0)
    giveBucketArray(storage);
  else
    layoutFree(storage);
  layoutFree(tailStorage);
  delete checkpoints;
  storage = nullptr;
  tailStorage = nullptr;
  checkpoints = nullptr;
  buckets = nullptr;
  tails = nullptr;
  outermostTails[0] = nullptr;
  outermostTails[1] = nullptr;
  outermostUnsettled = false;
  spareBefore = 0;
  spareAfter = 0;
  minBucket = 0;
  maxBucket = -1;
  lastAdded = nullptr;
  lastAddedBucket = -1;
  boxesProper = true;
}

// bucketOf, in the header: the bound on absurd geometry: a quarter baseline
// beyond +-bucketLimit (about +-4.2 million device units, far off any real
// page) lands in the outermost bucket, and NaN lands in bucket 0. Converting
// a double outside int's range would be undefined, and with the clamp a
// pool's bucket array never exceeds 2 * bucketLimit + 2 * 128 + 1 slots
// (about 16 MB).

namespace {

constexpr size_t mostSlots = 2 * static_cast<size_t>(LayoutWordPool::bucketLimit) + 2 * bucketHeadroom + 1;

// Spare slots to add on the growing side of a range of `covered` slots: as
// many as it covers, but the whole allocation stays within the largest range.
size_t spareRoom(size_t covered, size_t otherSpare) {
  size_t used = covered + otherSpare;
  if (used >= mostSlots) return 0;
  return covered < mostSlots - used ? covered : mostSlots - used;
}

// Marks a bucket's tail slot when its order is not a numeric one (a word
// with a NaN start went in): appending after the last word is then not
// known to match a scan. Never dereferenced.
char unorderedTag;
LayoutWord *const unordered = reinterpret_cast<LayoutWord *>(&unorderedTag);

bool startIsNumber(const LayoutWord &w) {
  switch (w.rotation) {
    case 0:
      return w.minX == w.minX;
    case 1:
      return w.minY == w.minY;
    case 2:
      return w.maxX == w.maxX;
    default:
      return w.maxY == w.maxY;
  }
}

// The start edge along the reading direction of rotation R.
template <int R>
inline double startEdge(const LayoutWord &w) {
  return R == 0 ? w.minX : R == 1 ? w.minY : R == 2 ? w.maxX : w.maxY;
}

// word->compareStart(other) > 0 for words of rotation R: the difference,
// taken as compareStartEdges takes it, is above 0.
template <int R>
inline bool startsAfter(const LayoutWord &word, const LayoutWord &other) {
  return R < 2 ? startEdge<R>(word) - startEdge<R>(other) > 0 : startEdge<R>(other) - startEdge<R>(word) > 0;
}

// The same for a word of any rotation.
inline bool startsAfterAny(const LayoutWord &word, const LayoutWord &other) {
  return withRotation(word.rotation, [&](auto R) { return startsAfter<decltype(R)::value>(word, other); });
}

bool outermost(int b) { return b == LayoutWordPool::bucketLimit || b == -LayoutWordPool::bucketLimit; }

}  // namespace

inline void LayoutWordPool::linkBetween(LayoutWord *word, LayoutWord *prev, LayoutWord *cur, LayoutWord **head,
                                        int b) {
  word->next = cur;
  if (prev)
    prev->next = word;
  else
    *head = word;
  lastAdded = word;
  lastAddedBucket = b;
}

// Words mostly arrive in reading order: the intake files a line's words one
// after another, and a block takes a bucket's words in list order. Such a
// word either continues after the word added last, at the end of its list,
// or opens an empty list; both are settled here in a few tests, as the
// sorted insertion would settle them (no tails to keep, no scan, nothing
// else to update). The rest takes addWordGeneral.
void LayoutWordPool::addWord(LayoutWord *word) {
  const double quarter = word->baseline * 0.25;
  if (!(word->minX <= word->maxX && word->minY <= word->maxY)) boxesProper = false;
  // Within the clamp (NaN fails the test), bucketOf is the truncation.
  if (!(std::fabs(quarter) < bucketLimit)) {
    addWordGeneral(word, bucketOf(word->baseline));
    return;
  }
  const int b = static_cast<int>(quarter);
  if (!tails) {
    LayoutWord *last = lastAdded;
    // The word added last is linked in bucket lastAddedBucket until
    // endFiling drops it.
    if (b == lastAddedBucket && last) {
      if (!last->next && (word->rotation == 0 ? startsAfter<0>(*word, *last) : startsAfterAny(*word, *last))) {
        word->next = nullptr;
        last->next = word;
        lastAdded = word;
        return;
      }
    } else if (b >= minBucket && b <= maxBucket) {
      LayoutWord **head = &buckets[b - minBucket];
      if (!*head) {
        word->next = nullptr;
        *head = word;
        lastAdded = word;
        lastAddedBucket = b;
        return;
      }
    }
  }
  addWordGeneral(word, b);
}

KESTREL_NOINLINE void LayoutWordPool::addWordGeneral(LayoutWord *word, int b) {
  // Also true for every b while the pool is empty (minBucket > maxBucket).
  if (b < minBucket || b > maxBucket) {
    addWordBeyond(word, b);
    return;
  }
  fileWord(word, b);
}

void LayoutWordPool::addWordBeyond(LayoutWord *word, int b) {
  coverBucket(b);
  fileWord(word, b);
}

KESTREL_ALWAYS_INLINE void LayoutWordPool::fileWord(LayoutWord *word, int b) {
  LayoutWord **head = &buckets[b - minBucket];

  // The outermost buckets collect every baseline beyond the clamp, any
  // number of words in one list: they are filed in arrival order and put
  // in start order once, by settleOutermost.
  if (outermost(b)) {
    addOutermost(word, b, head);
    return;
  }

  withRotation(word->rotation, [&](auto R) { insertSorted<decltype(R)::value>(word, b, head); });
}

// The covered range grows by the headroom rule; only the allocation behind
// it keeps spare room. A reallocation at least doubles the spare room on the
// growing side (up to the largest range a pool can cover), so a range that
// keeps growing is copied a logarithmic number of times, not once per word
// (words filed bottom-up one headroom apart). Tails, once made, follow the
// heads slot for slot.
void LayoutWordPool::coverBucket(int b) {
  if (minBucket > maxBucket) {
    minBucket = b - bucketHeadroom;
    maxBucket = b + bucketHeadroom;
    storage = takeBucketArray();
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
      if (tailStorage) {
        LayoutWord **grownTails = layoutArray<LayoutWord *>(spare + added + old + spareAfter);
        memcpy(grownTails + spare + added, tails, sizeof(LayoutWord *) * old);
        layoutFree(tailStorage);
        tailStorage = grownTails;
        tails = grownTails + spare + added;
      }
      spareBefore = spare + added;
    }
    buckets -= added;
    memset(buckets, 0, sizeof(LayoutWord *) * added);
    if (tails) {
      tails -= added;
      memset(tails, 0, sizeof(LayoutWord *) * added);
    }
    spareBefore -= added;
    minBucket = newMin;
  } else if (b > maxBucket) {
    int newMax = b + bucketHeadroom;
    size_t old = static_cast<size_t>(maxBucket - minBucket) + 1;
    size_t added = static_cast<size_t>(newMax - maxBucket);
    if (added > spareAfter) {
      size_t spare = spareRoom(old + added, spareBefore);
      storage = layoutGrow(storage, spareBefore + old + added + spare);
      buckets = storage + spareBefore;
      if (tailStorage) {
        tailStorage = layoutGrow(tailStorage, spareBefore + old + added + spare);
        tails = tailStorage + spareBefore;
      }
      spareAfter = added + spare;
    }
    memset(buckets + old, 0, sizeof(LayoutWord *) * added);
    if (tails) memset(tails + old, 0, sizeof(LayoutWord *) * added);
    spareAfter -= added;
    maxBucket = newMax;
  }
}

void LayoutWordPool::addOutermost(LayoutWord *word, int b, LayoutWord **head) {
  LayoutWord *&last = outermostTails[b > 0 ? 1 : 0];
  if (!last) {
    for (last = *head; last && last->next;) last = last->next;
  }
  word->next = nullptr;
  if (last) {
    last->next = word;
  } else {
    *head = word;
  }
  last = word;
  outermostUnsettled = true;
  lastAdded = word;
  lastAddedBucket = b;
}

template <int R>
KESTREL_ALWAYS_INLINE void LayoutWordPool::insertSorted(LayoutWord *word, int b, LayoutWord **head) {
  const bool numeric = startEdge<R>(*word) == startEdge<R>(*word);
  LayoutWord **tail = tails ? &tails[b - minBucket] : nullptr;
  LayoutWord *prev = nullptr;
  LayoutWord *cur = *head;
  if (tail && *tail && *tail != unordered && numeric && startsAfter<R>(*word, **tail)) {
    // In a list in numeric start order, a word starting after the last one
    // is where a scan would put it: at the end.
    prev = *tail;
    cur = nullptr;
  } else if (lastAdded && lastAddedBucket == b && startsAfter<R>(*word, *lastAdded)) {
    // Words arriving in reading order continue after the last one added.
    prev = lastAdded;
    cur = lastAdded->next;
  } else if (tail && *tail != unordered && numeric) {
    insertFromCheckpoint<R>(word, b, head, tail);
    return;
  }
  int scanned = 0;
  while (cur && startsAfter<R>(*word, *cur)) {
    prev = cur;
    cur = cur->next;
    ++scanned;
  }
  linkBetween(word, prev, cur, head, b);

  if (tail) {
    if (!numeric) {
      *tail = unordered;
    } else if (!cur && *tail != unordered) {
      *tail = word;
    }
  } else if (scanned > longScan) {
    makeTails();
  }
}

// A numeric word into a list in numeric start order (tails kept, no NaN
// start in the bucket): the scan from the head stops at the first word the
// new one does not start after, and so does a scan from any word it starts
// after. The scan starts from the last checkpoint it starts after (the
// binary search below only ever passes checkpoints it starts after, so any
// checkpoint that is a word of this list with its own start edge is a
// correct place to start; their order only makes the search find the
// nearest), and records every checkpointSpacing-th word it passes.
template <int R>
KESTREL_NOINLINE void LayoutWordPool::insertFromCheckpoint(LayoutWord *word, int b, LayoutWord **head, LayoutWord **tail) {
  Checkpoints::Entry &marks = checkpoints->at(b);
  const double start = startEdge<R>(*word);
  int lo = 0, hi = marks.count;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    double other = marks.marks[mid].start;
    if (R < 2 ? start - other > 0 : other - start > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  const int from = lo - 1;
  LayoutWord *prev = nullptr;
  LayoutWord *cur = *head;
  if (from >= 0) {
    prev = marks.marks[from].word;
    cur = prev->next;
  }
  int scanned = 0;
  Checkpoints::Mark found[checkpointsPerScan];
  int foundCount = 0;
  while (cur && startsAfter<R>(*word, *cur)) {
    prev = cur;
    cur = cur->next;
    if (++scanned % checkpointSpacing == 0 && foundCount < checkpointsPerScan)
      found[foundCount++] = Checkpoints::Mark{startEdge<R>(*prev), prev};
  }
  linkBetween(word, prev, cur, head, b);
  if (!cur) *tail = word;

  // The words passed lie after checkpoint `from` and before the next one.
  if (foundCount) Checkpoints::insert(marks, from, found, foundCount);
}

// Most pages never scan far and keep no tails. Once one does (many columns
// filed one after another, each word landing at the end of a long bucket),
// the tails are made from the lists as they stand.
void LayoutWordPool::makeTails() {
  size_t span = static_cast<size_t>(maxBucket - minBucket) + 1;
  tailStorage = layoutArray<LayoutWord *>(spareBefore + span + spareAfter);
  tails = tailStorage + spareBefore;
  if (!checkpoints) checkpoints = layoutNew<Checkpoints>();
  for (size_t k = 0; k < span; ++k) {
    LayoutWord *last = buckets[k];
    bool numeric = true;
    for (LayoutWord *w = last; w; w = w->next) {
      numeric = numeric && startIsNumber(*w);
      last = w;
    }
    tails[k] = numeric ? last : unordered;
  }
}

namespace {

// Stable merge sort of a list by start edge.
LayoutWord *sortByStart(LayoutWord *list, size_t count) {
  if (count < 2) {
    if (list) list->next = nullptr;
    return list;
  }
  size_t half = count / 2;
  LayoutWord *second = list;
  for (size_t k = 1; k < half; ++k) second = second->next;
  LayoutWord *rest = second->next;
  second->next = nullptr;
  LayoutWord *a = sortByStart(list, half);
  LayoutWord *z = sortByStart(rest, count - half);
  LayoutWord *merged = nullptr;
  LayoutWord **end = &merged;
  while (a && z) {
    if (z->compareStart(*a) < 0) {
      *end = z;
      z = z->next;
    } else {
      *end = a;
      a = a->next;
    }
    end = &(*end)->next;
  }
  *end = a ? a : z;
  return merged;
}

}  // namespace

void LayoutWordPool::settleOutermost() {
  if (!outermostUnsettled) return;
  outermostUnsettled = false;
  for (int b : {-bucketLimit, bucketLimit}) {
    if (b < minBucket || b > maxBucket) continue;
    // Reversed, so that a stable sort puts the later of two equal starts
    // first, as filing one by one does.
    LayoutWord *reversed = nullptr;
    size_t count = 0;
    for (LayoutWord *w = buckets[b - minBucket]; w;) {
      LayoutWord *following = w->next;
      w->next = reversed;
      reversed = w;
      w = following;
      ++count;
    }
    LayoutWord *sorted = sortByStart(reversed, count);
    buckets[b - minBucket] = sorted;
  }
  // Later words go through the sorted insertion.
  outermostTails[0] = nullptr;
  outermostTails[1] = nullptr;
  lastAdded = nullptr;
  lastAddedBucket = -1;
}

void LayoutWordPool::endFiling() {
  settleOutermost();
  lastAdded = nullptr;
  lastAddedBucket = -1;
  // Whoever unlinks words from now on leaves the tails behind.
  layoutFree(tailStorage);
  tailStorage = nullptr;
  tails = nullptr;
  delete checkpoints;
  checkpoints = nullptr;
  outermostTails[0] = nullptr;
  outermostTails[1] = nullptr;
}

}  // namespace kestrel
