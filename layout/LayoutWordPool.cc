#include "layout/LayoutWordPool.h"

#include <cstring>

#include "layout/LayoutMemory.h"
#include "layout/LayoutWord.h"

namespace kestrel {

namespace {

// Buckets added beyond a new bucket on the side where the range grows.
constexpr int bucketHeadroom = 128;
// Steps of a scan after which the pool keeps the tail of every bucket.
constexpr int longScan = 32;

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
  layoutFree(tailStorage);
}

void LayoutWordPool::releaseEmptyBuckets() {
  if (!buckets) return;
  for (int k = 0; k <= maxBucket - minBucket; ++k) {
    if (buckets[k]) return;
  }
  layoutFree(storage);
  layoutFree(tailStorage);
  storage = nullptr;
  tailStorage = nullptr;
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

bool outermost(int b) { return b == LayoutWordPool::bucketLimit || b == -LayoutWordPool::bucketLimit; }

}  // namespace

void LayoutWordPool::addWord(LayoutWord *word) {
  int b = bucketOf(word->baseline);
  if (!(word->minX <= word->maxX && word->minY <= word->maxY)) boxesProper = false;

  // The covered range grows exactly as before; only the allocation behind it
  // keeps spare room. A reallocation at least doubles the spare room on the
  // growing side (up to the largest range a pool can cover), so a range
  // that keeps growing is copied a logarithmic number of times, not once per
  // word: words filed bottom-up one headroom apart used to copy the whole
  // array for every word. Tails, once made, follow the heads slot for slot.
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

  LayoutWord **head = &buckets[b - minBucket];

  // The outermost buckets collect every baseline beyond the clamp, any
  // number of words in one list: they are filed in arrival order and put
  // in start order once, by settleOutermost.
  if (outermost(b)) {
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
    return;
  }

  const bool numeric = startIsNumber(*word);
  LayoutWord **tail = tails ? &tails[b - minBucket] : nullptr;
  LayoutWord *prev = nullptr;
  LayoutWord *cur = *head;
  if (tail && *tail && *tail != unordered && numeric && word->compareStart(**tail) > 0) {
    // In a list in numeric start order, a word starting after the last one
    // is where a scan would put it: at the end.
    prev = *tail;
    cur = nullptr;
  } else if (lastAdded && lastAddedBucket == b && word->compareStart(*lastAdded) > 0) {
    // Words arriving in reading order continue after the last one added.
    prev = lastAdded;
    cur = lastAdded->next;
  }
  int scanned = 0;
  while (cur && word->compareStart(*cur) > 0) {
    prev = cur;
    cur = cur->next;
    ++scanned;
  }
  word->next = cur;
  if (prev)
    prev->next = word;
  else
    *head = word;

  if (tail) {
    if (!numeric) {
      *tail = unordered;
    } else if (!cur && *tail != unordered) {
      *tail = word;
    }
  } else if (scanned > longScan) {
    makeTails();
  }

  lastAdded = word;
  lastAddedBucket = b;
}

// Most pages never scan far and keep no tails. Once one does (many columns
// filed one after another, each word landing at the end of a long bucket),
// the tails are made from the lists as they stand.
void LayoutWordPool::makeTails() {
  size_t span = static_cast<size_t>(maxBucket - minBucket) + 1;
  tailStorage = layoutArray<LayoutWord *>(spareBefore + span + spareAfter);
  tails = tailStorage + spareBefore;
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
  outermostTails[0] = nullptr;
  outermostTails[1] = nullptr;
}

}  // namespace kestrel
