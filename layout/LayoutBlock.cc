#include "layout/LayoutBlock.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "layout/LayoutBucketWalk.h"
#include "layout/LayoutFlowSearch.h"
#include "layout/LayoutLine.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"

namespace kestrel {

namespace {

// Duplicate tolerances, as fractions of the visited word's font size: along
// the reading direction and across it.
constexpr double duplicatePrimaryTolerance = 0.1;
constexpr double duplicateSecondaryTolerance = 0.2;
// A line takes words whose baselines lie within this of its first word's.
constexpr double lineBaselineReach = 0.5;
// Overlap with the line's last word still allowed, and the widest gap bridged.
constexpr double lineOverlapLimit = 0.2;
constexpr double lineGapLimit = 1.5;

bool sameChars(const LayoutWord &a, const LayoutWord &b) {
  return a.charCount == b.charCount &&
         (a.charCount == 0 || std::memcmp(a.chars, b.chars, sizeof(Unicode) * static_cast<size_t>(a.charCount)) == 0);
}

// Whether d is a second drawing of w (fake bold, shadow, overprint). The
// positions go first: most words near w are elsewhere, few have its text.
bool isDuplicate(const LayoutWord &w, const LayoutWord &d, int rotation) {
  double p = duplicatePrimaryTolerance * w.fontSize;
  double s = duplicateSecondaryTolerance * w.fontSize;
  double xTolerance = (rotation == 0 || rotation == 2) ? p : s;
  double yTolerance = (rotation == 0 || rotation == 2) ? s : p;
  return std::fabs(w.minX - d.minX) < xTolerance && std::fabs(w.maxX - d.maxX) < xTolerance &&
         std::fabs(w.minY - d.minY) < yTolerance && std::fabs(w.maxY - d.maxY) < yTolerance && sameChars(w, d);
}

// In a bucket in numeric start order: d, and so every word after it, starts
// too far beyond w to be a copy of it (the start-edge test of isDuplicate
// fails, and the distance only grows along the bucket).
bool pastCopies(const LayoutWord &w, const LayoutWord &d, int rotation) {
  double p = duplicatePrimaryTolerance * w.fontSize;
  switch (rotation) {
    case 0:
      return d.minX > w.minX && !(std::fabs(w.minX - d.minX) < p);
    case 1:
      return d.minY > w.minY && !(std::fabs(w.minY - d.minY) < p);
    case 2:
      return d.maxX < w.maxX && !(std::fabs(w.maxX - d.maxX) < p);
    default:
      return d.maxY < w.maxY && !(std::fabs(w.maxY - d.maxY) < p);
  }
}

int primaryRotationOf(const LayoutBlock &block) { return block.page ? block.page->primaryRotation : 0; }

bool primaryAlongX(const LayoutBlock &block) {
  int r = primaryRotationOf(block);
  return r != 1 && r != 3;
}

// Line order: > 0 when line a belongs after line b.
double lineOrder(const LayoutLine &a, const LayoutLine &b) {
  double d;
  switch (a.rotation) {
    case 0:
    case 3:
      d = a.baseline - b.baseline;
      break;
    default:
      d = b.baseline - a.baseline;
      break;
  }
  if (d == 0) {
    switch (a.rotation) {
      case 0:
        d = a.minX - b.minX;
        break;
      case 1:
        d = a.minY - b.minY;
        break;
      case 2:
        d = b.maxX - a.maxX;
        break;
      default:
        d = b.maxY - a.maxY;
        break;
    }
  }
  return d;
}

}  // namespace

LayoutBlock::LayoutBlock(LayoutPage *page, int rotation)
    : page(page), rotation(rotation), corridorMin(0), corridorMax(page ? page->pageWidth : 0) {}

LayoutBlock::~LayoutBlock() {
  LayoutLine *line = lines;
  while (line) {
    LayoutLine *following = line->next;
    delete line;
    line = following;
  }
}

void LayoutBlock::addWord(LayoutWord *word) {
  wordPool.addWord(word);
  coverBox(*this, *word);
}

void LayoutBlock::buildLines() {
  if (wordPool.isEmpty()) return;
  LayoutWordPool &pool = wordPool;
  pool.endFiling();
  LayoutBucketWalk walk(pool);
  const bool sorted = pool.boxesProper && !layoutPlainSearches;

  // Phase 1: drop later copies of a word drawn again at almost the same place.
  // The limit lies above the word's bucket only for rotations 0 and 3; for 1
  // and 2 the search never leaves the word's own bucket.
  for (int b = walk.firstFrom(pool.minBucket); b <= pool.maxBucket; b = walk.after(b)) {
    for (LayoutWord *w = pool.bucketHead(b); w; w = w->next) {
      double s = duplicateSecondaryTolerance * w->fontSize;
      double limit = (rotation == 0 || rotation == 3) ? w->baseline + s : w->baseline - s;
      int last = pool.clampedBucket(limit);
      // Removing a copy never changes whether an earlier word is one, so the
      // search goes on after the removed copy instead of starting over.
      for (int bb = b; bb <= last; bb = walk.after(bb)) {
        LayoutWord *prev = bb == b ? w : nullptr;
        LayoutWord *d = bb == b ? w->next : pool.bucketHead(bb);
        while (d && !(sorted && pastCopies(*w, *d, rotation))) {
          if (isDuplicate(*w, *d, rotation)) {
            LayoutWord *following = d->next;
            if (prev) {
              prev->next = following;
            } else {
              pool.setBucketHead(bb, following);
            }
            delete d;
            d = following;
          } else {
            prev = d;
            d = d->next;
          }
        }
      }
    }
  }

  // The lines in the order they are made; they go into `lines` at the end.
  LayoutLine **made = nullptr;
  int madeCount = 0;
  int madeCapacity = 0;
  // Phase 2: lines, seeded from the earliest-starting word among the first
  // words of four consecutive buckets.
  for (int c = walk.firstFrom(pool.minBucket); c <= pool.maxBucket; c = walk.firstFrom(c)) {
    int seed = c;
    for (int b = walk.after(c); b <= c + 3 && b <= pool.maxBucket; b = walk.after(b)) {
      if (pool.bucketHead(b)->compareStart(*pool.bucketHead(seed)) < 0) seed = b;
    }
    LayoutWord *first = pool.bucketHead(seed);
    pool.setBucketHead(seed, first->next);
    first->next = nullptr;

    LayoutLine *line = layoutNew<LayoutLine>(this, first->rotation, first->baseline);
    line->addWord(first);
    const double f = first->fontSize;
    const double lo = first->baseline - lineBaselineReach * f;
    const double hi = first->baseline + lineBaselineReach * f;
    const int firstBucket = pool.clampedBucket(lo);
    const int lastBucket = pool.clampedBucket(hi);
    LayoutWord *last = first;

    for (;;) {
      LayoutWord *best = nullptr;
      LayoutWord *bestPrev = nullptr;
      int bestBucket = 0;
      for (int b = walk.firstFrom(firstBucket); b <= lastBucket; b = walk.after(b)) {
        LayoutWord *prev = nullptr;
        for (LayoutWord *w = pool.bucketHead(b); w; prev = w, w = w->next) {
          if (!(w->baseline >= lo && w->baseline <= hi)) continue;
          double gap = last->gapTo(*w);
          if (gap < -lineOverlapLimit * f) continue;
          if (gap < lineGapLimit * f && (!best || w->compareStart(*best) < 0)) {
            best = w;
            bestPrev = prev;
            bestBucket = b;
          }
          break;
        }
      }
      if (!best) break;
      if (bestPrev) {
        bestPrev->next = best->next;
      } else {
        pool.setBucketHead(bestBucket, best->next);
      }
      best->next = nullptr;
      line->addWord(best);
      last = best;
    }

    if (madeCount == madeCapacity) {
      madeCapacity = madeCapacity < 16 ? 16 : madeCapacity * 2;
      made = layoutGrow(made, static_cast<size_t>(madeCapacity));
    }
    made[madeCount++] = line;

    line->buildText();
    charTotal += line->charCount;
  }
  insertLines(made, madeCount);
  layoutFree(made);
  // Every word is in a line now; a page of many small blocks would otherwise
  // keep a bucket array per block.
  pool.releaseEmptyBuckets();
}

// Each line goes in after every line it sorts after and before the first it
// does not, starting at lastInsertedLine when it sorts after that one. The
// list so stays sorted, and a line tying with listed ones goes before them:
// the final list is the lines sorted by line order, later ones first among
// equals. With finite positions line order is a strict weak ordering and a
// sort gives that list without walking it once per line.
void LayoutBlock::insertLines(LayoutLine *const *made, int count) {
  if (count == 0) return;
  bool finite = !layoutPlainSearches;
  for (int i = 0; finite && i < count; ++i) {
    const LayoutLine &l = *made[i];
    finite = std::isfinite(l.baseline) && std::isfinite(l.minX) && std::isfinite(l.maxX) && std::isfinite(l.minY) &&
             std::isfinite(l.maxY);
  }
  if (finite) {
    int *order = layoutArray<int>(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[i] = i;
    std::sort(order, order + count, [made](int i, int j) {
      double d = lineOrder(*made[i], *made[j]);
      if (d != 0) return d < 0;
      return i > j;
    });
    LayoutLine **tail = &lines;
    for (int k = 0; k < count; ++k) {
      *tail = made[order[k]];
      tail = &made[order[k]]->next;
    }
    *tail = nullptr;
    lastInsertedLine = made[count - 1];
    layoutFree(order);
    return;
  }
  for (int i = 0; i < count; ++i) {
    LayoutLine *line = made[i];
    LayoutLine *prev = nullptr;
    LayoutLine *at = lines;
    if (lastInsertedLine && lineOrder(*line, *lastInsertedLine) > 0) {
      prev = lastInsertedLine;
      at = lastInsertedLine->next;
    }
    while (at && lineOrder(*line, *at) > 0) {
      prev = at;
      at = at->next;
    }
    line->next = at;
    if (prev) {
      prev->next = line;
    } else {
      lines = line;
    }
    lastInsertedLine = line;
  }
}

int LayoutBlock::compareStart(const LayoutBlock &other) const { return compareStartEdges(rotation, *this, other); }

double LayoutBlock::secondaryGap(const LayoutBlock &other) const {
  switch (rotation) {
    case 0:
      return other.minY - maxY;
    case 1:
      return minX - other.maxX;
    case 2:
      return minY - other.maxY;
    default:
      return other.minX - maxX;
  }
}

bool LayoutBlock::liesBelow(const LayoutBlock &other) const {
  switch (primaryRotationOf(*this)) {
    case 1:
      return minY >= other.corridorMin && maxY <= other.corridorMax && maxX < other.maxX;
    case 2:
      return minX >= other.corridorMin && maxX <= other.corridorMax && maxY < other.maxY;
    case 3:
      return minY >= other.corridorMin && maxY <= other.corridorMax && minX > other.minX;
    default:
      return minX >= other.corridorMin && maxX <= other.corridorMax && minY > other.minY;
  }
}

void LayoutBlock::narrowCorridor(const LayoutBlock &other) {
  double low = 0, high = 0, ownLow, ownHigh;
  bool haveLow = false;
  bool haveHigh = false;
  if (primaryAlongX(*this)) {
    if (!(other.minY < maxY && other.maxY > minY)) return;
    if (other.minX < minX) {
      low = other.maxX;
      haveLow = true;
    }
    if (other.maxX > maxX) {
      high = other.minX;
      haveHigh = true;
    }
    ownLow = minX;
    ownHigh = maxX;
  } else {
    if (!(other.minX < maxX && other.maxX > minX)) return;
    if (other.minY < minY) {
      low = other.maxY;
      haveLow = true;
    }
    if (other.maxY > maxY) {
      high = other.minY;
      haveHigh = true;
    }
    ownLow = minY;
    ownHigh = maxY;
  }
  if (haveLow) {
    if (low > ownLow) low = ownLow;
    if (low > corridorMin) corridorMin = low;
  }
  if (haveHigh) {
    if (high < ownHigh) high = ownHigh;
    if (high < corridorMax) corridorMax = high;
  }
}

int LayoutBlock::compareRowOrder(const void *a, const void *b) {
  const LayoutBlock &x = **static_cast<LayoutBlock *const *>(a);
  const LayoutBlock &y = **static_cast<LayoutBlock *const *>(b);
  double d;
  switch (primaryRotationOf(x)) {
    case 1:
      d = y.maxX - x.maxX;
      if (d == 0) d = x.minY - y.minY;
      break;
    case 2:
      d = y.minY - x.minY;
      if (d == 0) d = y.maxX - x.maxX;
      break;
    case 3:
      d = x.maxX - y.maxX;
      if (d == 0) d = y.maxY - x.maxY;
      break;
    default:
      d = x.minY - y.minY;
      if (d == 0) d = x.minX - y.minX;
      break;
  }
  return compareDifference(d);
}

double LayoutBlock::firstFontSize() const { return lines && lines->words ? lines->words->fontSize : 0; }

}  // namespace kestrel
