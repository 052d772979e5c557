#include "layout/LayoutWordPool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/Compiler.h"
#include "base/Memory.h"
#include "layout/LayoutWord.h"

namespace kestrel {

namespace {

// A list sorted by start edge, stable, each start along its word's reading
// direction (negated where starts decrease along it): z goes before a
// exactly when z->compareStart(*a) < 0. A NaN start sorts as the last one
// (compareStart would take it for a tie with every word, which is no order).
LayoutWord *sortByStart(LayoutWord *list, size_t count) {
  struct Item {
    double key;
    LayoutWord *word;
  };
  Item *items = layoutArray<Item>(count);
  size_t n = 0;
  for (LayoutWord *w = list; w; w = w->next) {
    double key = w->rotation == 0 ? w->minX : w->rotation == 1 ? w->minY : w->rotation == 2 ? -w->maxX : -w->maxY;
    if (key != key) key = std::numeric_limits<double>::infinity();
    items[n++] = Item{key, w};
  }
  std::stable_sort(items, items + count, [](const Item &a, const Item &b) { return a.key < b.key; });
  for (size_t k = 0; k + 1 < count; ++k) items[k].word->next = items[k + 1].word;
  items[count - 1].word->next = nullptr;
  LayoutWord *first = items[0].word;
  layoutFree(items);
  return first;
}

// Reverses a list; *count gets its length.
LayoutWord *reversed(LayoutWord *list, size_t *count) {
  LayoutWord *out = nullptr;
  while (list) {
    LayoutWord *following = list->next;
    list->next = out;
    out = list;
    list = following;
    ++*count;
  }
  return out;
}

// The words a bucket got in this filing, in arrival order, among the words
// it held (`held`, in bucket order): sorted by start, the later of two
// equal starts first, as filing one word at a time puts them.
LayoutWord *settle(LayoutWord *arrived, LayoutWord *held) {
  size_t count = 0;
  LayoutWord *latestFirst = reversed(arrived, &count);
  LayoutWord *last = latestFirst;
  while (last->next) last = last->next;
  last->next = held;
  for (LayoutWord *w = held; w; w = w->next) ++count;
  return sortByStart(latestFirst, count);
}

}  // namespace

LayoutWordPool::~LayoutWordPool() { layoutFree(buckets); }

void LayoutWordPool::addWord(LayoutWord *word) {
  if (!(word->minX <= word->maxX && word->minY <= word->maxY)) boxesProper = false;
  const int b = bucketOf(word->baseline);
  if (minBucket > maxBucket) {
    minBucket = b - bucketHeadroom;
    maxBucket = b + bucketHeadroom;
  } else if (b < minBucket) {
    minBucket = b - bucketHeadroom;
  } else if (b > maxBucket) {
    maxBucket = b + bucketHeadroom;
  }
  if (!waiting) {
    waitingMin = b;
    waitingMax = b;
  } else if (b < waitingMin) {
    waitingMin = b;
  } else if (b > waitingMax) {
    waitingMax = b;
  }
  word->next = waiting;
  waiting = word;
  ++waitingCount;
}

void LayoutWordPool::endFiling() {
  if (!waiting) return;
  int low = waitingMin, high = waitingMax;
  if (buckets) {
    if (arrayMin < low) low = arrayMin;
    if (arrayMax > high) high = arrayMax;
  }
  const size_t span = static_cast<size_t>(high - low) + 1;
  // Lists filed before (a page drawn on after its layout, a block given
  // more words after its lines) are set aside and merged back.
  LayoutWord **held = nullptr;
  if (buckets) {
    held = layoutArray<LayoutWord *>(span);
    memset(held, 0, sizeof(LayoutWord *) * span);
    memcpy(held + (arrayMin - low), buckets, sizeof(LayoutWord *) * static_cast<size_t>(arrayMax - arrayMin + 1));
    layoutFree(buckets);
  }
  buckets = layoutArray<LayoutWord *>(span);
  memset(buckets, 0, sizeof(LayoutWord *) * span);
  arrayMin = low;
  arrayMax = high;

  // The waiting list runs latest first: prepending each word gives every
  // bucket its words in arrival order. Words mostly arrive in reading order:
  // a bucket whose words each start after the one before is in order already
  // and needs no sort.
  const size_t most = waitingCount < span ? waitingCount : span;
  int *touched = layoutArray<int>(most);
  size_t touchedCount = 0;
  unsigned char *unordered = layoutArray<unsigned char>(span);
  memset(unordered, 0, span);
  for (LayoutWord *w = waiting; w;) {
    LayoutWord *following = w->next;
    const int k = bucketOf(w->baseline) - low;
    LayoutWord *later = buckets[k];
    if (!later) {
      touched[touchedCount++] = k;
    } else if (!(later->compareStart(*w) > 0)) {
      unordered[k] = 1;
    }
    w->next = later;
    buckets[k] = w;
    w = following;
  }
  waiting = nullptr;
  waitingCount = 0;

  for (size_t i = 0; i < touchedCount; ++i) {
    const int k = touched[i];
    LayoutWord *before = held ? held[k] : nullptr;
    if (!before && !unordered[k]) continue;
    buckets[k] = settle(buckets[k], before);
  }
  layoutFree(unordered);
  layoutFree(touched);
  if (held) {
    for (size_t k = 0; k < span; ++k)
      if (!buckets[k]) buckets[k] = held[k];
    layoutFree(held);
  }
}

void LayoutWordPool::releaseEmptyBuckets() {
  if (!buckets || waiting) return;
  // Eight slots at a time: every block's pool is tested once.
  const size_t span = static_cast<size_t>(arrayMax - arrayMin) + 1;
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
  layoutFree(buckets);
  buckets = nullptr;
  arrayMin = 0;
  arrayMax = -1;
  minBucket = 0;
  maxBucket = -1;
  boxesProper = true;
}

}  // namespace kestrel
