// LayoutPage::buildLayout: pooled words into blocks, blocks into row order,
// corridors and flows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/Memory.h"
#include "layout/LayoutBlock.h"
#include "layout/LayoutBucketWalk.h"
#include "layout/LayoutFlow.h"
#include "layout/LayoutFlowSearch.h"
#include "layout/LayoutLine.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"
#include "layout/UnicodeDirection.h"

namespace kestrel {

namespace {

// All reaches and tolerances are multiples of the seed word's font size f.
constexpr double lineReach = 1.5;             // new lines above and below
constexpr double ownLineBaselineReach = 0.5;  // words on the block's own lines and beside it
constexpr double ownLineWidening = 0.3;       // block sides widened for words on its own lines
constexpr double sideReach = 1.0;             // outlying words before or after the block
constexpr double newLineSizeTolerance = 0.05;
constexpr double ownLineSizeTolerance = 0.6;
constexpr double sideSizeTolerance = 0.2;
constexpr int sideBucketsMax = 3;  // more buckets with outliers means a column gap, not stray words
// Largest distance from the block on top of the stack to a block appended after it,
// as a multiple of that block's first font size.
constexpr double flowGapLimit = 2.5;

// The buckets none of whose words can have a baseline outside low..high:
// first..last, empty when first > last. Bucket b holds baselines between
// 4b - 4 and 4b + 4 (NaN ones only in bucket 0, where no test accepts them);
// the two outermost buckets collect everything beyond and never count.
void bucketsWithin(double low, double high, int *first, int *last) {
  *first = 0;
  *last = -1;
  const double limit = LayoutWordPool::bucketLimit - 1;
  double a = std::ceil((low + 4) * 0.25);
  double z = std::floor((high - 4) * 0.25);
  if (!(a <= z)) return;  // NaN too
  if (a < -limit) a = -limit;
  if (z > limit) z = limit;
  if (!(a <= z)) return;
  int lo = static_cast<int>(a);
  int hi = static_cast<int>(z);
  // Rounding of the quarters: settle the ends by the exact test.
  while (lo <= hi && !(4.0 * lo - 4 >= low)) ++lo;
  while (hi >= lo && !(4.0 * hi + 4 <= high)) --hi;
  *first = lo;
  *last = hi;
}

// Grows one block around its seed word out of a page pool. The rotation is
// a template argument: every word visited asks for it several times.
template <int R>
class BlockGrower {
 public:
  BlockGrower(LayoutWordPool &pool, LayoutBucketWalk &walk, LayoutBlock *block, const LayoutWord &seed)
      : pool(pool),
        walk(walk),
        block(block),
        f(seed.fontSize),
        minBase(seed.baseline),
        maxBase(seed.baseline),
        sorted(pool.boxesProper) {}

  void grow() {
    // Every test takes a size within a positive multiple of f; when that
    // multiple is not above 0 (size 0, negative or NaN), no word passes and
    // the walks would only look.
    if (!(ownLineSizeTolerance * f > 0)) return;
    for (;;) {
      bool tookAbove = takeAbove();
      bool tookBelow = takeBelow();
      bool tookOwn = takeOwnLines();
      if (tookAbove || tookBelow || tookOwn) continue;
      bool tookBefore = takeBeside(false);
      bool tookAfter = takeBeside(true);
      if (!tookBefore && !tookAfter) return;
    }
  }

 private:
  static constexpr bool alongX() { return R == 0 || R == 2; }

  bool overlaps(const LayoutWord &w, double widen) const {
    if (alongX()) return w.minX < block->maxX + widen && w.maxX > block->minX - widen;
    return w.minY < block->maxY + widen && w.maxY > block->minY - widen;
  }

  bool sizeWithin(const LayoutWord &w, double tolerance) const { return std::fabs(w.fontSize - f) < tolerance * f; }

  bool besideQualifies(const LayoutWord &w, bool after) const {
    double reach = ownLineBaselineReach * f;
    if (!(w.baseline >= minBase - reach && w.baseline <= maxBase + reach)) return false;
    bool beside;
    if (after) {
      beside = alongX() ? (w.minX >= block->maxX && w.minX < block->maxX + sideReach * f)
                        : (w.minY >= block->maxY && w.minY < block->maxY + sideReach * f);
    } else {
      beside = alongX() ? (w.maxX <= block->minX && w.maxX > block->minX - sideReach * f)
                        : (w.maxY <= block->minY && w.maxY > block->minY - sideReach * f);
    }
    return beside && sizeWithin(w, sideSizeTolerance);
  }

  // In a pool of proper boxes each bucket runs in increasing start order
  // (minX, minY, decreasing maxX, decreasing maxY by rotation). Once a word
  // starts where it cannot overlap the block's far end, neither can any
  // later word of its bucket: a walk stops there. Each test is the negation
  // of a part of the overlap test, so NaN in the block stops the walk
  // exactly when that part fails for every word.
  bool pastOverlap(const LayoutWord &w, double widen) const {
    if (!sorted) return false;
    if (R == 0) return !(w.minX < block->maxX + widen);
    if (R == 1) return !(w.minY < block->maxY + widen);
    if (R == 2) return !(w.maxX > block->minX - widen);
    return !(w.maxY > block->minY - widen);
  }

  // The same for the side tests. Where the side's edge is not the one the
  // bucket is ordered by, the word's own extent (start edge not past its
  // end edge in a proper box) carries the bound over.
  bool pastSide(const LayoutWord &w, bool after) const {
    if (!sorted) return false;
    const double reach = sideReach * f;
    if (R == 0) return after ? !(w.minX < block->maxX + reach) : w.minX > block->minX;
    if (R == 1) return after ? !(w.minY < block->maxY + reach) : w.minY > block->minY;
    if (R == 2) return after ? w.maxX < block->maxX : !(w.maxX > block->minX - reach);
    return after ? w.maxY < block->maxY : !(w.maxY > block->minY - reach);
  }

  // Unlinks w (after prev, or the head) from its bucket and gives it to the block.
  void take(int bucket, LayoutWord *prev, LayoutWord *w) {
    if (prev) {
      prev->next = w->next;
    } else {
      pool.setBucketHead(bucket, w->next);
    }
    w->next = nullptr;
    block->addWord(w);
  }

  // Takes every word of bucket b that `wanted` accepts, in bucket order;
  // lastBase gets the baseline of the word taken last.
  template <class Wanted>
  bool takeFromBucket(int b, Wanted wanted, double *lastBase) {
    bool taken = false;
    LayoutWord *prev = nullptr;
    for (LayoutWord *w = pool.bucketHead(b); w;) {
      if (pastOverlap(*w, 0)) break;
      LayoutWord *following = w->next;
      if (wanted(*w)) {
        take(b, prev, w);
        taken = true;
        *lastBase = w->baseline;
      } else {
        prev = w;
      }
      w = following;
    }
    return taken;
  }

  // Words only leave the pool, and whether one passes the test above
  // depends on minBase and the block's extent alone: while those stay as
  // they were at a walk that took nothing, the next walk takes nothing too.
  bool takeAbove() {
    if (aboveFailed && minBase == aboveFailedBase &&
        extentIs(aboveFailedExtentLow, aboveFailedExtentHigh))
      return false;
    const double low = minBase - lineReach * f;
    const int *buckets;
    int n = walk.collect(pool.clampedBucket(low), pool.clampedBucket(minBase), &buckets);
    bool taken = false;
    double lastBase = 0;
    // Upward from the block, so the word taken last is the topmost.
    for (int k = n - 1; k >= 0; --k) {
      taken |= takeFromBucket(
          buckets[k],
          [&](const LayoutWord &w) {
            return w.baseline >= low && w.baseline < minBase && overlaps(w, 0) && sizeWithin(w, newLineSizeTolerance);
          },
          &lastBase);
    }
    if (taken) {
      minBase = lastBase;
    } else {
      aboveFailed = true;
      aboveFailedBase = minBase;
      aboveFailedExtentLow = extentLow();
      aboveFailedExtentHigh = extentHigh();
    }
    return taken;
  }

  bool takeBelow() {
    const double high = maxBase + lineReach * f;
    const int last = pool.clampedBucket(high);
    bool taken = false;
    double lastBase = 0;
    for (int b = walk.firstFrom(pool.clampedBucket(maxBase)); b <= last; b = walk.after(b)) {
      taken |= takeFromBucket(
          b,
          [&](const LayoutWord &w) {
            return w.baseline > maxBase && w.baseline <= high && overlaps(w, 0) && sizeWithin(w, newLineSizeTolerance);
          },
          &lastBase);
    }
    if (taken) maxBase = lastBase;
    return taken;
  }

  // The block's extent along the reading direction, which the own-lines
  // test reads (besides fixed fields of the word).
  double extentLow() const { return alongX() ? block->minX : block->minY; }
  double extentHigh() const { return alongX() ? block->maxX : block->maxY; }
  bool extentIs(double low, double high) const { return extentLow() == low && extentHigh() == high; }

  // Words only leave the pool, and whether a word passes the own-lines test
  // depends on its baseline, its size and the block's extent alone. So after
  // a walk over which the extent stayed put, every word left with a baseline
  // in the walked range is known to fail while the extent stays put, and
  // the next walk need not test it again. A block growing line by line thus
  // tests each word near its lines a few times instead of once per line.
  bool takeOwnLines() {
    const double reach = ownLineBaselineReach * f;
    const double low = minBase - reach;
    const double high = maxBase + reach;
    const int last = pool.clampedBucket(high);
    const double startLow = extentLow();
    const double startHigh = extentHigh();
    bool skipping = ownKnown && extentIs(knownExtentLow, knownExtentHigh);
    int insideFirst = 0, insideLast = -1;
    if (skipping) bucketsWithin(knownLow, knownHigh, &insideFirst, &insideLast);
    auto wanted = [&](const LayoutWord &w) {
      return w.baseline >= low && w.baseline <= high && overlaps(w, ownLineWidening * f) &&
             sizeWithin(w, ownLineSizeTolerance);
    };
    bool taken = false;
    for (int b = walk.firstFrom(pool.clampedBucket(low)); b <= last;) {
      if (skipping && b >= insideFirst && b <= insideLast) {
        if (insideLast >= last) break;
        b = walk.firstFrom(insideLast + 1);
        continue;
      }
      LayoutWord *prev = nullptr;
      for (LayoutWord *w = pool.bucketHead(b); w;) {
        if (pastOverlap(*w, ownLineWidening * f)) break;
        LayoutWord *following = w->next;
        if (skipping && w->baseline >= knownLow && w->baseline <= knownHigh) {
          prev = w;
        } else if (wanted(*w)) {
          take(b, prev, w);
          taken = true;
          if (skipping && !extentIs(knownExtentLow, knownExtentHigh)) skipping = false;
        } else {
          prev = w;
        }
        w = following;
      }
      b = walk.after(b);
    }
    ownKnown = extentIs(startLow, startHigh);
    if (ownKnown) {
      knownLow = low;
      knownHigh = high;
      knownExtentLow = startLow;
      knownExtentHigh = startHigh;
    }
    return taken;
  }

  // Outlying words just before (or after) the block on its lines; taken only
  // when one to three buckets hold such words.
  bool takeBeside(bool after) {
    const double reach = ownLineBaselineReach * f;
    const int first = pool.clampedBucket(minBase - reach);
    int holding = 0;
    const int last = pool.clampedBucket(maxBase + reach);
    for (int b = walk.firstFrom(first); b <= last && holding <= sideBucketsMax; b = walk.after(b)) {
      for (LayoutWord *w = pool.bucketHead(b); w && !pastSide(*w, after); w = w->next) {
        if (besideQualifies(*w, after)) {
          ++holding;
          break;
        }
      }
    }
    if (holding < 1 || holding > sideBucketsMax) return false;

    bool taken = false;
    for (int b = walk.firstFrom(first); b <= pool.clampedBucket(maxBase + reach); b = walk.after(b)) {
      LayoutWord *prev = nullptr;
      for (LayoutWord *w = pool.bucketHead(b); w && !pastSide(*w, after); prev = w, w = w->next) {
        if (!besideQualifies(*w, after)) continue;
        take(b, prev, w);
        taken = true;
        if (w->baseline < minBase) {
          minBase = w->baseline;
        } else if (w->baseline > maxBase) {
          maxBase = w->baseline;
        }
        break;
      }
    }
    return taken;
  }

  LayoutWordPool &pool;
  LayoutBucketWalk &walk;
  LayoutBlock *block;
  double f;
  double minBase;
  double maxBase;
  const bool sorted;  // buckets known to run in start order, walks may stop early
  // The own-lines walk's knowledge: with the extent knownExtentLow..High,
  // no word left with a baseline in knownLow..knownHigh passes.
  bool ownKnown = false;
  double knownLow = 0, knownHigh = 0;
  double knownExtentLow = 0, knownExtentHigh = 0;
  // The last walk above took nothing with this minBase and extent.
  bool aboveFailed = false;
  double aboveFailedBase = 0, aboveFailedExtentLow = 0, aboveFailedExtentHigh = 0;
};

// Bottom-up merge sort. The comparison is not trusted to be a strict weak
// ordering (NaN coordinates break it), so no index ever depends on its answers.
void sortRowOrder(LayoutBlock **items, size_t count) {
  if (count < 2) return;
  LayoutBlock **merged = layoutArray<LayoutBlock *>(count);
  for (size_t width = 1; width < count; width *= 2) {
    for (size_t low = 0; low < count - width; low += 2 * width) {
      size_t middle = low + width;
      size_t high = count - middle > width ? middle + width : count;
      size_t i = low;
      size_t j = middle;
      size_t k = low;
      while (i < middle && j < high) {
        if (LayoutBlock::compareRowOrder(&items[j], &items[i]) < 0) {
          merged[k++] = items[j++];
        } else {
          merged[k++] = items[i++];
        }
      }
      while (i < middle) merged[k++] = items[i++];
      while (j < high) merged[k++] = items[j++];
      std::memcpy(items + low, merged + low, (high - low) * sizeof(LayoutBlock *));
    }
    if (width > count / 2) break;
  }
  layoutFree(merged);
}

// +1 for a strong left-to-right character below 256, -1 for a strong
// right-to-left one, 0 for the rest.
struct LatinVotes {
  LatinVotes() {
    for (Unicode c = 0; c < 256; ++c) vote[c] = unicodeTypeL(c) ? 1 : unicodeTypeR(c) ? -1 : 0;
  }
  signed char vote[256];
};

// Strong left-to-right characters less strong right-to-left ones over the
// words of the blocks' lines. A line's text holds its words' characters and
// the spaces between them (neutral), one array instead of a chain of words.
long long directionVote(const LayoutBlock *blocks) {
  static const LatinVotes latin;
  auto voteOf = [](Unicode c) -> int {
    if (c < 256) return latin.vote[c];
    return unicodeTypeL(c) ? 1 : unicodeTypeR(c) ? -1 : 0;
  };
  long long direction = 0;
  for (const LayoutBlock *block = blocks; block; block = block->next) {
    for (const LayoutLine *line = block->lines; line; line = line->next) {
      const Unicode *text = line->chars;
      const int n = line->charCount;
      // Four at a time while all four are below 256, the common case.
      int i = 0;
      int sum = 0;
      for (; i + 4 <= n; i += 4) {
        const Unicode a = text[i], b = text[i + 1], c = text[i + 2], d = text[i + 3];
        if ((a | b | c | d) < 256) {
          sum += latin.vote[a] + latin.vote[b] + latin.vote[c] + latin.vote[d];
        } else {
          sum += voteOf(a) + voteOf(b) + voteOf(c) + voteOf(d);
        }
      }
      for (; i < n; ++i) sum += voteOf(text[i]);
      direction += sum;
    }
  }
  return direction;
}

}  // namespace

void LayoutPage::buildLayout() {
  // Called once per page on a cleared page; a repeated call starts afresh
  // instead of leaking the earlier result.
  while (flows) {
    LayoutFlow *following = flows->next;
    delete flows;
    flows = following;
  }
  layoutFree(blocks);
  blocks = nullptr;

  primaryRotation = -1;
  primaryLeftToRight = true;
  blockCount = 0;

  // Step 1: grow blocks around seed words, rotation by rotation.
  LayoutBlock *newBlocks = nullptr;
  LayoutBlock *newBlocksTail = nullptr;
  long long rotationChars[4] = {0, 0, 0, 0};
  for (int r = 0; r < 4; ++r) {
    LayoutWordPool *pool = pools[r];
    if (!pool || pool->isEmpty()) continue;
    pool->endFiling();
    LayoutBucketWalk walk(*pool);
    for (int c = walk.firstFrom(pool->minBucket); c <= pool->maxBucket; c = walk.firstFrom(c)) {
      int seed = c;
      for (int b = walk.after(c); b <= c + 3 && b <= pool->maxBucket; b = walk.after(b)) {
        if (pool->bucketHead(b)->compareStart(*pool->bucketHead(seed)) < 0) seed = b;
      }
      LayoutWord *w0 = pool->bucketHead(seed);
      pool->setBucketHead(seed, w0->next);
      w0->next = nullptr;

      LayoutBlock *block = layoutNew<LayoutBlock>(this, r);
      block->addWord(w0);
      withRotation(r, [&](auto R) { BlockGrower<decltype(R)::value>(*pool, walk, block, *w0).grow(); });
      block->buildLines();

      if (newBlocksTail) {
        newBlocksTail->next = block;
      } else {
        newBlocks = block;
      }
      newBlocksTail = block;
      rotationChars[r] += block->charTotal;
      if (primaryRotation == -1 || rotationChars[r] > rotationChars[primaryRotation]) primaryRotation = r;
      ++blockCount;
    }
  }

  // Step 2: the page's direction by a vote of its strong characters.
  primaryLeftToRight = directionVote(newBlocks) >= 0;

  if (blockCount == 0) return;

  // Step 3: row order.
  blocks = layoutArray<LayoutBlock *>(static_cast<size_t>(blockCount));
  int at = 0;
  for (LayoutBlock *block = newBlocks; block; block = block->next) blocks[at++] = block;
  sortRowOrder(blocks, static_cast<size_t>(blockCount));

  // Step 4: corridors, every ordered pair that shares rows.
  narrowCorridors(blocks, blockCount);

  // Step 5: flows.
  buildFlows();
}

// Taken blocks leave the working copy as nulls. On a page of many blocks the
// index leads each search to the next block that may end it or be chosen.
void LayoutPage::buildFlows() {
  if (blockCount <= 0) return;
  LayoutBlock **rest = layoutArray<LayoutBlock *>(static_cast<size_t>(blockCount));
  std::memcpy(rest, blocks, sizeof(LayoutBlock *) * static_cast<size_t>(blockCount));
  const bool plain = blockCount <= layoutIndexedFrom;
  FlowBlockIndex index(blocks, plain ? 0 : blockCount);
  // At a leaf the index's boxes are the block's own edges, so every block a
  // search meets through it ends the search or is chosen.
  auto nextFrom = [&](int i, auto mayMatter) {
    if (!plain) return index.next(i, mayMatter);
    while (i < blockCount && !rest[i]) ++i;
    return i;
  };
  auto take = [&](int i) {
    rest[i] = nullptr;
    if (!plain) index.take(i);
  };
  int left = blockCount;
  int first = 0;
  LayoutFlow *flowsTail = nullptr;
  while (left > 0) {
    while (!rest[first]) ++first;
    int candidate = first;
    auto endsOrStartsBefore = [&](const BlockEdges &inner, const BlockEdges &earliest) {
      const LayoutBlock &c = *rest[candidate];
      return secondaryGapEdges(c.rotation, c, inner) > 0 || mayStartBefore(earliest, c);
    };
    for (int i = nextFrom(first + 1, endsOrStartsBefore); i < blockCount; i = nextFrom(i + 1, endsOrStartsBefore)) {
      if (rest[candidate]->secondaryGap(*rest[i]) > 0) break;
      if (rest[i]->compareStart(*rest[candidate]) < 0) candidate = i;
    }
    LayoutBlock *start = rest[candidate];
    take(candidate);
    --left;
    start->next = nullptr;
    LayoutFlow *flow = layoutNew<LayoutFlow>(this, start);
    if (flowsTail) {
      flowsTail->next = flow;
    } else {
      flows = flow;
    }
    flowsTail = flow;

    start->stackLink = nullptr;
    LayoutBlock *top = start;
    while (top) {
      const double space = flowGapLimit * top->firstFontSize();
      int best = -1;
      auto endsOrMayBeBest = [&](const BlockEdges &inner, const BlockEdges &earliest) {
        if (secondaryGapEdges(top->rotation, *top, inner) > space) return true;
        if (best >= 0 && secondaryGapEdges(rest[best]->rotation, *rest[best], inner) > 0) return true;
        return liesBelowEdges(primaryRotation, inner, *top) && (best < 0 || mayStartBefore(earliest, *rest[best]));
      };
      for (int i = nextFrom(first, endsOrMayBeBest); i < blockCount; i = nextFrom(i + 1, endsOrMayBeBest)) {
        LayoutBlock *entry = rest[i];
        if (top->secondaryGap(*entry) > space) break;
        if (best >= 0 && rest[best]->secondaryGap(*entry) > 0) break;
        if (entry->liesBelow(*top) && (best < 0 || entry->compareStart(*rest[best]) < 0)) best = i;
      }
      if (best >= 0 && flow->accepts(*rest[best])) {
        LayoutBlock *block = rest[best];
        take(best);
        --left;
        block->next = nullptr;
        flow->appendBlock(block);
        block->stackLink = top;
        top = block;
      } else {
        top = top->stackLink;
      }
    }
  }
  layoutFree(rest);
}

}  // namespace kestrel
