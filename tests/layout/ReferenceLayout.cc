/*
 * Lays out a page from its word pools by plain searching: words become blocks, blocks get lines,
 * and blocks are chained into flows. buildLayout is the entry point. For each rotation it moves
 * the pool's words into a Buckets, seeds a block, lets Grower pull neighbouring words in until
 * none qualify, and has buildLines repeat the bucket scheme on the block's own pool. The finished
 * blocks are then sorted by rows, narrowed against each other and passed to buildFlows, whose
 * early exits rely on that sort. A word sits in one bucket list until taken, so every search sees
 * just what is left.
 */
#include "ReferenceLayout.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "layout/LayoutBlock.h"
#include "layout/LayoutFlow.h"
#include "layout/LayoutLine.h"
#include "base/Memory.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"
#include "layout/UnicodeDirection.h"

namespace kestrel {
namespace reference {
namespace {

// A pool's words taken out of it, bucket by bucket in pool order. Buckets
// only lose words; the covered range stays the pool's.
class Buckets {
 public:
  // Filing has to be ended before the lists are read, since that is what puts each bucket in start
  // order. The walk covers the pool's array, which can be narrower than minBucket to maxBucket.
  explicit Buckets(LayoutWordPool &pool) : minBucket(pool.minBucket), maxBucket(pool.maxBucket) {
    pool.endFiling();
    for (int b = pool.arrayMin; b <= pool.arrayMax; ++b) {
      if (!pool.bucketHead(b)) continue;
      for (LayoutWord *w = pool.bucketHead(b); w;) {
        // The link is saved and then cleared, because the word will later be linked into another
        // list.
        LayoutWord *following = w->next;
        w->next = nullptr;
        lists[b].push_back(w);
        w = following;
      }
      // The pool must let go of the words here, as blocks and lines take them over from the lists.
      pool.setBucketHead(b, nullptr);
    }
  }

  // Keeps a search bound inside the covered range: with buckets -103 to 153, baseline 800 falls in
  // bucket 200 and gives 153.
  int clamped(double baseline) const {
    int b = LayoutWordPool::bucketOf(baseline);
    return b < minBucket ? minBucket : b > maxBucket ? maxBucket : b;
  }

  // The first bucket at or after b that holds words, INT_MAX when none does.
  int firstFrom(int b) const {
    // Lists emptied by take stay in the map, so finding a key is not enough and empty ones are
    // stepped over.
    for (auto it = lists.lower_bound(b); it != lists.end(); ++it)
      if (!it->second.empty()) return it->first;
    return INT_MAX;
  }
  // INT_MAX is passed through because adding one to it would overflow. It exceeds any real bucket,
  // so loops of the form b <= last end on it.
  int after(int b) const { return b == INT_MAX ? INT_MAX : firstFrom(b + 1); }
  // The first bucket at or before b that holds words, INT_MIN when none does.
  int lastUpTo(int b) const {
    // upper_bound lands just past b, so stepping back first gives the largest key not above b.
    for (auto it = lists.upper_bound(b); it != lists.begin();) {
      --it;
      if (!it->second.empty()) return it->first;
    }
    return INT_MIN;
  }

  // Asking for an absent bucket adds an empty list, which the searches above skip.
  std::vector<LayoutWord *> &operator[](int b) { return lists[b]; }
  // The bucket must hold a word; front() on an empty list is undefined.
  LayoutWord *head(int b) { return lists[b].front(); }
  // Later words move down one place, so after a take the same index names the next word.
  LayoutWord *take(int b, size_t i) {
    std::vector<LayoutWord *> &list = lists[b];
    LayoutWord *w = list[i];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    return w;
  }

  const int minBucket, maxBucket;

 private:
  std::map<int, std::vector<LayoutWord *>> lists;
};

// The seed of the next block or line: the earliest-starting first word of
// the first four buckets from c (by bucket number) that hold words.
int seedBucket(Buckets &words, int c) {
  // Bucket c must hold words. With c = 25 the candidates are buckets 25 to 28, and on equal starts
  // the lower bucket wins because the comparison is strict.
  int seed = c;
  for (int b = words.after(c); b <= c + 3 && b <= words.maxBucket; b = words.after(b))
    if (words.head(b)->compareStart(*words.head(seed)) < 0) seed = b;
  return seed;
}

// Apart from sideBucketsMax, which counts buckets, these are multiples of a font size. At size 10,
// lineReach spans 15 units of baseline and newLineSizeTolerance allows a size difference below
// 0.5.
constexpr double lineReach = 1.5;
constexpr double ownLineBaselineReach = 0.5;
constexpr double ownLineWidening = 0.3;
constexpr double sideReach = 1.0;
constexpr double newLineSizeTolerance = 0.05;
constexpr double ownLineSizeTolerance = 0.6;
constexpr double sideSizeTolerance = 0.2;
constexpr int sideBucketsMax = 3;
constexpr double flowGapLimit = 2.5;
constexpr double duplicatePrimaryTolerance = 0.1;
constexpr double duplicateSecondaryTolerance = 0.2;
constexpr double lineBaselineReach = 0.5;
constexpr double lineOverlapLimit = 0.2;
constexpr double lineGapLimit = 1.5;

// Grows one block from its seed word, which must already be in the block because the overlap tests
// read the block's edges. The words it takes leave the shared Buckets, so the next seed can't pick
// them.
class Grower {
 public:
  Grower(Buckets &words, LayoutBlock *block, const LayoutWord &seed)
      : words(words), block(block), f(seed.fontSize), minBase(seed.baseline), maxBase(seed.baseline) {}

  void grow() {
    for (;;) {
      // Each result goes into its own variable so that all three steps run in every pass; joining
      // the calls with || would skip the later ones. Words beside the block are tried only once
      // these steps find nothing. Every further pass has removed at least one word, so the loop
      // ends.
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
  bool alongX() const { return block->rotation == 0 || block->rotation == 2; }

  bool overlaps(const LayoutWord &w, double widen) const {
    if (alongX()) return w.minX < block->maxX + widen && w.maxX > block->minX - widen;
    return w.minY < block->maxY + widen && w.maxY > block->minY - widen;
  }

  // The comparison is strict, so a seed size of zero accepts no word, not even one of size zero.
  bool sizeWithin(const LayoutWord &w, double tolerance) const { return std::fabs(w.fontSize - f) < tolerance * f; }

  bool besideQualifies(const LayoutWord &w, bool after) const {
    double reach = ownLineBaselineReach * f;
    // Written as a negated range test so that a NaN baseline is refused.
    if (!(w.baseline >= minBase - reach && w.baseline <= maxBase + reach)) return false;
    bool beside;
    if (after) {
      // At seed size 10 with the block ending at x = 200, a following word must start from 200 up
      // to but not including 210.
      beside = alongX() ? (w.minX >= block->maxX && w.minX < block->maxX + sideReach * f)
                        : (w.minY >= block->maxY && w.minY < block->maxY + sideReach * f);
    } else {
      beside = alongX() ? (w.maxX <= block->minX && w.maxX > block->minX - sideReach * f)
                        : (w.maxY <= block->minY && w.maxY > block->minY - sideReach * f);
    }
    return beside && sizeWithin(w, sideSizeTolerance);
  }

  // Takes every word of bucket b that `wanted` accepts, in bucket order.
  template <class Wanted>
  bool takeFromBucket(int b, Wanted wanted, double *lastBase) {
    // lastBase is written only when a word is taken, so callers must check the result before using
    // it.
    bool taken = false;
    std::vector<LayoutWord *> &list = words[b];
    for (size_t i = 0; i < list.size();) {
      // The block may have changed since the previous word was added, and the test is put to each
      // word against the block as it now stands.
      if (wanted(*list[i])) {
        LayoutWord *w = words.take(b, i);
        block->addWord(w);
        *lastBase = w->baseline;
        taken = true;
      } else {
        ++i;
      }
    }
    return taken;
  }

  bool takeAbove() {
    // The limit is fixed for the whole scan and minBase moves only afterwards. With minBase 100
    // and size 10 the scan reaches 85, buckets 25 down to 21; if the last word taken lies at 88,
    // the next pass reaches 73.
    const double low = minBase - lineReach * f;
    const int first = words.clamped(low);
    bool taken = false;
    double lastBase = 0;
    // Upward from the block, so the word taken last is the topmost.
    for (int b = words.lastUpTo(words.clamped(minBase)); b >= first && b != INT_MIN; b = words.lastUpTo(b - 1)) {
      taken |= takeFromBucket(
          b,
          [&](const LayoutWord &w) {
            return w.baseline >= low && w.baseline < minBase && overlaps(w, 0) && sizeWithin(w, newLineSizeTolerance);
          },
          &lastBase);
    }
    if (taken) minBase = lastBase;
    return taken;
  }

  bool takeBelow() {
    // The mirror of takeAbove: from maxBase 100 at size 10 it scans buckets 25 to 28, up to
    // baseline 115. Words exactly on maxBase are left to takeOwnLines.
    const double high = maxBase + lineReach * f;
    const int last = words.clamped(high);
    bool taken = false;
    double lastBase = 0;
    for (int b = words.firstFrom(words.clamped(maxBase)); b <= last; b = words.after(b)) {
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

  bool takeOwnLines() {
    // Looser in size but tighter in baseline than the two steps above: at size 10 a word may
    // differ by just under 6 in size, but must lie within 5 of the block's baselines and overlap
    // its extent widened by 3 on each side.
    const double reach = ownLineBaselineReach * f;
    const double low = minBase - reach;
    const double high = maxBase + reach;
    const int last = words.clamped(high);
    bool taken = false;
    // The baseline range stays put here, so a small raised or lowered word does not stretch the
    // block's reach.
    double unused = 0;
    for (int b = words.firstFrom(words.clamped(low)); b <= last; b = words.after(b)) {
      taken |= takeFromBucket(
          b,
          [&](const LayoutWord &w) {
            return w.baseline >= low && w.baseline <= high && overlaps(w, ownLineWidening * f) &&
                   sizeWithin(w, ownLineSizeTolerance);
          },
          &unused);
    }
    return taken;
  }

  // Outlying words just before (or after) the block on its lines; taken only
  // when one to three buckets hold such words, the first of each.
  bool takeBeside(bool after) {
    const double reach = ownLineBaselineReach * f;
    const int first = words.clamped(minBase - reach);
    const int last = words.clamped(maxBase + reach);
    int holding = 0;
    // Counting stops at the fourth holding bucket, which is enough to refuse them all.
    for (int b = words.firstFrom(first); b <= last && holding <= sideBucketsMax; b = words.after(b)) {
      for (LayoutWord *w : words[b]) {
        if (besideQualifies(*w, after)) {
          ++holding;
          break;
        }
      }
    }
    if (holding < 1 || holding > sideBucketsMax) return false;

    bool taken = false;
    // The upper bound is worked out anew each time because a taken word can raise maxBase. Each
    // word is also tested again, so one that was counted above may no longer qualify.
    for (int b = words.firstFrom(first); b <= words.clamped(maxBase + reach); b = words.after(b)) {
      std::vector<LayoutWord *> &list = words[b];
      for (size_t i = 0; i < list.size(); ++i) {
        if (!besideQualifies(*list[i], after)) continue;
        LayoutWord *w = words.take(b, i);
        block->addWord(w);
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

  Buckets &words;
  LayoutBlock *block;
  // The seed's font size, kept for the whole growth so that the tolerances don't drift as words of
  // other sizes join.
  double f;
  // The lowest and highest baselines the reaches are measured from. Taking words on the block's
  // own lines leaves both unchanged.
  double minBase;
  double maxBase;
};

// Words without characters match by count alone, and their arrays are not read.
bool sameChars(const LayoutWord &a, const LayoutWord &b) {
  return a.charCount == b.charCount &&
         (a.charCount == 0 || std::memcmp(a.chars, b.chars, sizeof(Unicode) * static_cast<size_t>(a.charCount)) == 0);
}

// The tolerances come from w's font size, so swapping the words can change the answer. At size 10
// and rotation 0, the x edges must agree to within 1 and the y edges to within 2.
bool isDuplicate(const LayoutWord &w, const LayoutWord &d, int rotation) {
  double p = duplicatePrimaryTolerance * w.fontSize;
  double s = duplicateSecondaryTolerance * w.fontSize;
  double xTolerance = (rotation == 0 || rotation == 2) ? p : s;
  double yTolerance = (rotation == 0 || rotation == 2) ? s : p;
  return std::fabs(w.minX - d.minX) < xTolerance && std::fabs(w.maxX - d.maxX) < xTolerance &&
         std::fabs(w.minY - d.minY) < yTolerance && std::fabs(w.maxY - d.maxY) < yTolerance && sameChars(w, d);
}

// Drops every later word that is a copy of an earlier one: the buckets from
// the word's own (after it) to the one its baseline tolerance reaches.
void dropCopies(Buckets &words, int rotation) {
  for (int b = words.firstFrom(words.minBucket); b <= words.maxBucket; b = words.after(b)) {
    // The size is read on every turn because the inner loop may shrink this same list.
    for (size_t i = 0; i < words[b].size(); ++i) {
      const LayoutWord &w = *words[b][i];
      double s = duplicateSecondaryTolerance * w.fontSize;
      const int last = words.clamped((rotation == 0 || rotation == 3) ? w.baseline + s : w.baseline - s);
      for (int bb = b; bb <= last; bb = words.after(bb)) {
        std::vector<LayoutWord *> &list = words[bb];
        // In the word's own bucket the search starts behind it, so the word is never compared with
        // itself and the earliest copy survives.
        for (size_t k = bb == b ? i + 1 : 0; k < list.size();) {
          if (isDuplicate(w, *list[k], rotation)) {
            words.take(bb, k);  // the word stays in its store
          } else {
            ++k;
          }
        }
      }
    }
  }
}

// Negative when a comes first. For rotations 1 and 2 the larger baseline comes first: 100 against
// 112 gives -12 at rotation 0 but 12 at rotation 2. Only a's rotation is looked at, so both lines
// must share it.
double lineOrder(const LayoutLine &a, const LayoutLine &b) {
  double d = (a.rotation == 0 || a.rotation == 3) ? a.baseline - b.baseline : b.baseline - a.baseline;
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

// Each line after every line it sorts after and before the first it does
// not, the search starting at the line inserted last when the new one sorts
// after it.
void insertLine(LayoutBlock &block, LayoutLine *line) {
  LayoutLine *prev = nullptr;
  LayoutLine *at = block.lines;
  if (block.lastInsertedLine && lineOrder(*line, *block.lastInsertedLine) > 0) {
    prev = block.lastInsertedLine;
    at = prev->next;
  }
  // A line that ties with one already in the list stops here and goes in front of it.
  while (at && lineOrder(*line, *at) > 0) {
    prev = at;
    at = at->next;
  }
  line->next = at;
  if (prev) {
    prev->next = line;
  } else {
    block.lines = line;
  }
  block.lastInsertedLine = line;
}

// Lines, seeded as blocks are; each takes, while one is left, the
// earliest-starting of the words the buckets in its reach offer: each
// bucket's first word in reach that does not overlap the line's last word
// too much, if its gap is small enough.
void formLines(Buckets &words, LayoutBlock &block, std::vector<LayoutLine *> *made) {
  // The search resumes at c itself, not after it, because the seed may come from a later bucket
  // and c can still hold words.
  for (int c = words.firstFrom(words.minBucket); c <= words.maxBucket; c = words.firstFrom(c)) {
    const int seed = seedBucket(words, c);
    LayoutWord *first = words.take(seed, 0);
    LayoutLine *line = layoutNew<LayoutLine>(&block, first->rotation, first->baseline);
    line->addWord(first);
    const double f = first->fontSize;
    // The band is set by the first word and does not follow the line: baseline 100 at size 10
    // admits 95 to 105, buckets 23 to 26, however many words join.
    const double lo = first->baseline - lineBaselineReach * f, hi = first->baseline + lineBaselineReach * f;
    const int firstBucket = words.clamped(lo), lastBucket = words.clamped(hi);
    for (;;) {
      LayoutWord *best = nullptr;
      int bestBucket = 0;
      size_t bestIndex = 0;
      for (int b = words.firstFrom(firstBucket); b <= lastBucket; b = words.after(b)) {
        std::vector<LayoutWord *> &list = words[b];
        for (size_t i = 0; i < list.size(); ++i) {
          const LayoutWord &w = *list[i];
          if (!(w.baseline >= lo && w.baseline <= hi)) continue;
          double gap = line->lastWord->gapTo(w);
          // At size 10 a word overlapping the last one by more than 2 is passed over, and the next
          // word of the same bucket gets its chance.
          if (gap < -lineOverlapLimit * f) continue;
          if (gap < lineGapLimit * f && (!best || w.compareStart(*best) < 0)) {
            best = list[i];
            bestBucket = b;
            bestIndex = i;
          }
          // The first word that is in the band and not overlapping too far speaks for its bucket,
          // even when its gap is too wide. Later words of the bucket are then not considered in
          // this round.
          break;
        }
      }
      if (!best) break;
      line->addWord(words.take(bestBucket, bestIndex));
    }
    made->push_back(line);
  }
}

void sortRowOrder(LayoutBlock **items, size_t count) {
  // A stable merge sort that never depends on the comparison being an order.
  std::vector<LayoutBlock *> merged(count);
  for (size_t width = 1; width < count; width *= 2) {
    // Here width is below count, so the unsigned subtraction can't wrap. A run without a partner
    // stays in place: with 5 items and width 2, item 4 waits for the pass of width 4.
    for (size_t low = 0; low < count - width; low += 2 * width) {
      size_t middle = low + width;
      size_t high = count - middle > width ? middle + width : count;
      size_t i = low, j = middle, k = low;
      while (i < middle && j < high) {
        // The right-hand item goes first only when strictly smaller, which keeps equal blocks in
        // their earlier order.
        if (LayoutBlock::compareRowOrder(&items[j], &items[i]) < 0) {
          merged[k++] = items[j++];
        } else {
          merged[k++] = items[i++];
        }
      }
      while (i < middle) merged[k++] = items[i++];
      while (j < high) merged[k++] = items[j++];
      for (size_t t = low; t < high; ++t) items[t] = merged[t];
    }
    // Beyond half the count, this pass has already merged everything, and stopping now keeps the
    // doubling from overflowing.
    if (width > count / 2) break;
  }
}

}  // namespace

void buildLines(LayoutBlock &block) {
  if (block.wordPool.isEmpty()) return;
  std::vector<LayoutLine *> made;
  {
    // This empties the block's pool; copies dropped next are in no list afterwards and so reach no
    // line.
    Buckets words(block.wordPool);
    dropCopies(words, block.rotation);
    formLines(words, block, &made);
  }
  for (LayoutLine *line : made) {
    // charCount is read only after buildText has run. The total also feeds buildLayout's choice of
    // the primary rotation.
    line->buildText();
    block.charTotal += line->charCount;
  }
  for (LayoutLine *line : made) insertLine(block, line);
  // Comes last, once the words have moved into lines and the pool's buckets are empty.
  block.wordPool.releaseEmptyBuckets();
}

void narrowCorridors(LayoutBlock **blocks, int count) {
  // Every ordered pair is visited, since the call acts on blocks[i] alone: 4 blocks make 12 calls.
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count; ++j)
      if (i != j) blocks[i]->narrowCorridor(*blocks[j]);
}

void buildFlows(LayoutPage &page) {
  const int count = page.blockCount;
  if (count <= 0) return;
  // Placed blocks become null instead of being erased, so the row order and the indexes stay
  // valid.
  std::vector<LayoutBlock *> rest(page.blocks, page.blocks + count);
  int left = count;
  LayoutFlow *flowsTail = nullptr;
  while (left > 0) {
    // The search for a remaining block needs no bound because left > 0 guarantees one.
    int first = 0;
    while (!rest[static_cast<size_t>(first)]) ++first;
    // The flow starts at the earliest-starting block before the first one
    // whose rows lie past the first block's.
    int candidate = first;
    for (int i = first + 1; i < count; ++i) {
      LayoutBlock *b = rest[static_cast<size_t>(i)];
      if (!b) continue;
      if (rest[static_cast<size_t>(candidate)]->secondaryGap(*b) > 0) break;
      if (b->compareStart(*rest[static_cast<size_t>(candidate)]) < 0) candidate = i;
    }
    LayoutBlock *start = rest[static_cast<size_t>(candidate)];
    rest[static_cast<size_t>(candidate)] = nullptr;
    --left;
    // The block still carries its link from buildLayout's chain, which must not leak into the
    // flow's list.
    start->next = nullptr;
    LayoutFlow *flow = layoutNew<LayoutFlow>(&page, start);
    if (flowsTail) {
      flowsTail->next = flow;
    } else {
      page.flows = flow;
    }
    flowsTail = flow;
    // A null link marks the bottom of the stack and ends the loop below.
    start->stackLink = nullptr;
    LayoutBlock *top = start;
    while (top) {
      // Measured anew for each top: a first font size of 10 lets the search look at blocks up to
      // 25 away.
      const double space = flowGapLimit * top->firstFontSize();
      int best = -1;
      for (int i = first; i < count; ++i) {
        LayoutBlock *entry = rest[static_cast<size_t>(i)];
        if (!entry) continue;
        // Row order is what allows stopping here instead of skipping just this block.
        if (top->secondaryGap(*entry) > space) break;
        if (best >= 0 && rest[static_cast<size_t>(best)]->secondaryGap(*entry) > 0) break;
        if (entry->liesBelow(*top) && (best < 0 || entry->compareStart(*rest[static_cast<size_t>(best)]) < 0)) best = i;
      }
      // Only the best candidate is offered to the flow. An accepted block becomes the new top, so
      // the search goes on beneath it; otherwise control falls back to the block it was stacked
      // on, until the stack runs out.
      if (best >= 0 && flow->accepts(*rest[static_cast<size_t>(best)])) {
        LayoutBlock *block = rest[static_cast<size_t>(best)];
        rest[static_cast<size_t>(best)] = nullptr;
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
}

void buildLayout(LayoutPage &page) {
  // Results of an earlier run are cleared first, so a page can be laid out again.
  while (page.flows) {
    LayoutFlow *following = page.flows->next;
    delete page.flows;
    page.flows = following;
  }
  layoutFree(page.blocks);
  page.blocks = nullptr;
  page.primaryRotation = -1;
  page.primaryLeftToRight = true;
  page.blockCount = 0;

  LayoutBlock *chain = nullptr, *chainTail = nullptr;
  long long rotationChars[4] = {0, 0, 0, 0};
  for (int r = 0; r < 4; ++r) {
    LayoutWordPool *pool = page.pools[r];
    if (!pool || pool->isEmpty()) continue;
    {
      Buckets words(*pool);
      for (int c = words.firstFrom(words.minBucket); c <= words.maxBucket; c = words.firstFrom(c)) {
        LayoutWord *seed = words.take(seedBucket(words, c), 0);
        LayoutBlock *block = layoutNew<LayoutBlock>(&page, r);
        // The seed goes in before growing starts, because Grower compares other words with the
        // block's edges.
        block->addWord(seed);
        Grower(words, block, *seed).grow();
        buildLines(*block);
        if (chainTail) {
          chainTail->next = block;
        } else {
          chain = block;
        }
        chainTail = block;
        rotationChars[r] += block->charTotal;
        // The -1 test comes first and guards the array index. The strict comparison lets an
        // earlier rotation keep a tie: against 500 characters a later one needs 501.
        if (page.primaryRotation == -1 || rotationChars[r] > rotationChars[page.primaryRotation]) page.primaryRotation = r;
        ++page.blockCount;
      }
    }
    pool->endFiling();
  }

  // Left-to-right characters count +1, right-to-left ones -1 and others 0. A balance of zero, as
  // on a page without words, means left to right.
  long long direction = 0;
  for (const LayoutBlock *block = chain; block; block = block->next)
    for (const LayoutLine *line = block->lines; line; line = line->next)
      for (const LayoutWord *word = line->words; word; word = word->next)
        for (int i = 0; i < word->charCount; ++i)
          direction += unicodeTypeL(word->chars[i]) ? 1 : unicodeTypeR(word->chars[i]) ? -1 : 0;
  page.primaryLeftToRight = direction >= 0;

  // Without blocks, page.blocks and page.flows stay null from the reset above.
  if (page.blockCount == 0) return;
  page.blocks = layoutArray<LayoutBlock *>(static_cast<size_t>(page.blockCount));
  int at = 0;
  for (LayoutBlock *block = chain; block; block = block->next) page.blocks[at++] = block;
  // Until now the blocks stand in order of rotation and seeding. The early breaks in buildFlows
  // need them in row order.
  sortRowOrder(page.blocks, static_cast<size_t>(page.blockCount));
  reference::narrowCorridors(page.blocks, page.blockCount);
  buildFlows(page);
}

}  // namespace reference
}  // namespace kestrel
