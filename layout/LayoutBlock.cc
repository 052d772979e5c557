#include "layout/LayoutBlock.h"

#include <cmath>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/Memory.h"
#include "layout/LayoutBucketWalk.h"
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
  // Lines linked in from elsewhere are deleted one by one.
  for (LayoutLine *line = lines; line;) {
    LayoutLine *following = line->next;
    if (!(storedLineCount > 0 && line >= lineStore && line < lineStore + storedLineCount)) delete line;
    line = following;
  }
  for (int i = 0; i < storedLineCount; ++i) {
    LayoutLine &stored = lineStore[i];
    if (stored.chars >= lineText && stored.chars < lineText + lineTextLength) stored.chars = nullptr;
    stored.~LayoutLine();
  }
  layoutFree(lineStore);
  layoutFree(lineText);
}

void LayoutBlock::addWord(LayoutWord *word) {
  if (word->rotation != rotation) mixedRotations = true;
  wordPool.addWord(word);
  coverBox(*this, *word);
}

namespace {

// A line while it forms: its words and its box, as LayoutLine::addWord
// keeps them. The lines themselves are made once all are formed, in one
// array, and their text in another.
struct LineDraft {
  void add(LayoutWord *word) {
    appendToChain(*this, word);
    room += static_cast<size_t>(word->charCount) + 1;
  }

  LayoutWord *words;
  LayoutWord *lastWord;
  double minX, maxX, minY, maxY;
  size_t room;  // every word's characters and a space after each
};

// The drafts of a block in the order they are formed.
class DraftList {
 public:
  DraftList() = default;
  ~DraftList() {
    if (drafts != inlineDrafts) layoutFree(drafts);
  }
  DraftList(const DraftList &) = delete;
  DraftList &operator=(const DraftList &) = delete;

  // A new draft holding `first`; valid until the next call.
  LineDraft &start(LayoutWord *first) {
    if (count == capacity) {
      int grown = capacity * 2;
      LineDraft *moved = layoutArray<LineDraft>(static_cast<size_t>(grown));
      std::memcpy(moved, drafts, sizeof(LineDraft) * static_cast<size_t>(count));
      if (drafts != inlineDrafts) layoutFree(drafts);
      drafts = moved;
      capacity = grown;
    }
    LineDraft &draft = drafts[count++];
    draft = LineDraft{nullptr, nullptr, 0, -1, 0, -1, 0};
    draft.add(first);
    return draft;
  }

  LineDraft *drafts = inlineDrafts;
  int count = 0;

 private:
  static constexpr int inlineCapacity = 32;
  int capacity = inlineCapacity;
  LineDraft inlineDrafts[inlineCapacity];
};

// Unlinks w from bucket b of the pool; prev is the word before it there,
// or null when w is the bucket's first.
void unlinkWord(LayoutWordPool &pool, int b, LayoutWord *prev, LayoutWord *w) {
  if (prev) {
    prev->next = w->next;
  } else {
    pool.setBucketHead(b, w->next);
  }
  w->next = nullptr;
}

// The last bucket where copies of w may lie. The limit lies above the word's
// bucket only for rotations 0 and 3; for 1 and 2 the search never leaves the
// word's own bucket.
int copiesEndBucket(const LayoutWordPool &pool, const LayoutWord &w, int rotation) {
  double s = duplicateSecondaryTolerance * w.fontSize;
  double limit = (rotation == 0 || rotation == 3) ? w.baseline + s : w.baseline - s;
  return pool.clampedBucket(limit);
}

// In a bucket in numeric start order: d, and so every word before it, starts
// too far before w to be a copy of it (pastCopies the other way).
bool beforeCopies(const LayoutWord &w, const LayoutWord &d, int rotation) {
  double p = duplicatePrimaryTolerance * w.fontSize;
  switch (rotation) {
    case 0:
      return d.minX < w.minX && !(std::fabs(w.minX - d.minX) < p);
    case 1:
      return d.minY < w.minY && !(std::fabs(w.minY - d.minY) < p);
    case 2:
      return d.maxX > w.maxX && !(std::fabs(w.maxX - d.maxX) < p);
    default:
      return d.maxY > w.maxY && !(std::fabs(w.maxY - d.maxY) < p);
  }
}

// Deletes the copies of w in bucket bb, after w itself when bb is w's own
// bucket b. With `sorted` (a bucket of proper boxes) the search ends where
// the starts lie too far on; and with `skipped`, in another bucket, it
// begins after *skipped (null: at the bucket's head), the last word known
// to start too far before w, and passes on the words that start too far
// before w too, leaving the last of them in *skipped for the next word of b.
void dropCopiesIn(LayoutWordPool &pool, int bb, int b, LayoutWord *w, int rotation, bool sorted,
                  LayoutWord **skipped = nullptr) {
  LayoutWord *prev = bb == b ? w : nullptr;
  LayoutWord *d = bb == b ? w->next : pool.bucketHead(bb);
  if (skipped && sorted) {
    if (*skipped) {
      prev = *skipped;
      d = prev->next;
    }
    while (d && beforeCopies(*w, *d, rotation)) {
      prev = d;
      d = d->next;
    }
    *skipped = prev;
  }
  while (d && !(sorted && pastCopies(*w, *d, rotation))) {
    LayoutWord *following = d->next;
    if (isDuplicate(*w, *d, rotation)) {
      unlinkWord(pool, bb, prev, d);
    } else {
      prev = d;
    }
    d = following;
  }
}

// pastCopies for words of rotation R.
template <int R>
bool pastCopiesRotated(const LayoutWord &w, const LayoutWord &d) {
  double p = duplicatePrimaryTolerance * w.fontSize;
  if (R == 0) return d.minX > w.minX && !(std::fabs(w.minX - d.minX) < p);
  if (R == 1) return d.minY > w.minY && !(std::fabs(w.minY - d.minY) < p);
  if (R == 2) return d.maxX < w.maxX && !(std::fabs(w.maxX - d.maxX) < p);
  return d.maxY < w.maxY && !(std::fabs(w.maxY - d.maxY) < p);
}

// Phase 1: drop later copies of a word drawn again at almost the same place
// (fake bold, shadow, overprint). Removing a copy never changes whether an
// earlier word is one, so the search goes on after the removed copy instead
// of starting over. Each word's search steps from slot to slot up to the
// first whose bucket lies beyond `last`, emptied ones included (they hold
// nothing to drop), so the slots are counted once per line and bucket; in a
// bucket of proper boxes the search stops where the starts lie too far on,
// and the word after w usually does already, which is settled here without
// a call.
template <int R>
void dropCopies(LayoutWordPool &pool, LayoutBucketWalk &walk, bool oneRotation) {
  // A bucket runs in the order of R's start edge only when every word reads
  // in rotation R (each word is filed by its own start edge).
  const bool sorted = pool.boxesProper && oneRotation;
  const int slots = walk.slotCount();
  // The words of a line share baseline and size, and so the last bucket,
  // which depends on nothing else: the same bits give the same bucket.
  uint64_t lastBaseline = 0, lastSize = 0;
  int last = 0;
  bool known = false;
  // For the buckets after b: the words of each known to start too far before
  // the current word of b to be copies (dropCopiesIn), for words of one size.
  // The words of b come in start order, so the run only grows: text drawn
  // many times over at one place costs its words, not their pairs.
  constexpr int skippedSlots = 8;
  LayoutWord *skipped[skippedSlots];
  uint64_t skippedSize = 0;
  for (int slot = walk.slotFrom(0); slot < slots; slot = walk.slotFrom(slot + 1)) {
    const int b = walk.bucketAt(slot);
    // Slots slot..end - 1 hold the buckets up to `last`, for the `last` it was counted for.
    int end = slot;
    bool counted = false;
    bool skippedKnown = false;
    for (LayoutWord *w = pool.bucketHead(b); w; w = w->next) {
      uint64_t baseline, size;
      std::memcpy(&baseline, &w->baseline, sizeof baseline);
      std::memcpy(&size, &w->fontSize, sizeof size);
      if (!skippedKnown || size != skippedSize) {
        // A word of another size has another tolerance: the runs start over.
        for (LayoutWord *&word : skipped) word = nullptr;
        skippedSize = size;
        skippedKnown = true;
      }
      if (!(known && baseline == lastBaseline && size == lastSize)) {
        last = copiesEndBucket(pool, *w, R);
        lastBaseline = baseline;
        lastSize = size;
        known = true;
        counted = false;
      }
      if (!counted) {
        end = slot;
        while (end < slots && walk.bucketAt(end) <= last) ++end;
        counted = true;
      }
      if (end == slot) continue;
      LayoutWord *d = w->next;
      if (d && !(sorted && pastCopiesRotated<R>(*w, *d))) dropCopiesIn(pool, b, b, w, R, sorted);
      for (int t = slot + 1; t < end; ++t) {
        const int bb = walk.bucketAt(t);
        if (pool.bucketHead(bb))
          dropCopiesIn(pool, bb, b, w, R, sorted, t - slot - 1 < skippedSlots ? &skipped[t - slot - 1] : nullptr);
      }
    }
  }
}

// What a line starting with `first` takes: words whose baselines lie within
// reach of the first word's, found by buckets firstBucket..lastBucket.
struct LineReach {
  LineReach(const LayoutWordPool &pool, const LayoutWord &first)
      : f(first.fontSize),
        lo(first.baseline - lineBaselineReach * f),
        hi(first.baseline + lineBaselineReach * f),
        firstBucket(pool.clampedBucket(lo)),
        lastBucket(pool.clampedBucket(hi)),
        overlapBound(-lineOverlapLimit * f),
        gapBound(lineGapLimit * f) {}

  // Whether w, the first word of its bucket with a baseline in reach that
  // does not overlap `last` too much, is a candidate; *stop tells whether
  // the bucket's later words are to be skipped.
  bool wants(const LayoutWord &last, const LayoutWord &w, bool *stop) const {
    *stop = false;
    if (!(w.baseline >= lo && w.baseline <= hi)) return false;
    double gap = last.gapTo(w);
    if (gap < overlapBound) return false;
    *stop = true;
    return gap < gapBound;
  }

  const double f, lo, hi;
  const int firstBucket, lastBucket;
  const double overlapBound, gapBound;
};

// The earliest-starting word the buckets in a line's reach offer.
struct LineCandidate {
  // Bucket b offers its first word in reach that does not overlap `last`
  // too much, if that word's gap is small enough.
  void consider(const LineReach &reach, const LayoutWord &last, int b, LayoutWord *head) {
    LayoutWord *before = nullptr;
    for (LayoutWord *w = head; w; before = w, w = w->next) {
      bool stop;
      if (reach.wants(last, *w, &stop) && (!word || w->compareStart(*word) < 0)) {
        word = w;
        prev = before;
        bucket = b;
      }
      if (stop) break;
    }
  }

  LayoutWord *word = nullptr;
  LayoutWord *prev = nullptr;  // the word before it in its bucket, or null
  int bucket = 0;
};

LineDraft &startLine(DraftList &made, LayoutWordPool &pool, int seed) {
  LayoutWord *first = pool.bucketHead(seed);
  unlinkWord(pool, seed, nullptr, first);
  return made.start(first);
}

// Phase 2: lines, seeded from the earliest-starting word among the first
// words of four consecutive buckets; each takes the earliest-starting of the
// candidates the buckets in its reach offer, until none is left. The buckets
// in reach are listed once per line and thinned out as they empty: words
// only leave the pool while the line forms. R is the rotation of every word
// of the block, or -1 when they may differ. With one rotation, while a
// single bucket in reach holds words, the candidate is its first word in
// reach that does not overlap the line's last word too much, taken if its
// gap is small enough: no comparison of starts.
template <int R>
void formLines(LayoutWordPool &pool, LayoutBucketWalk &walk, DraftList &made) {
  const int slots = walk.slotCount();
  for (int slot = walk.slotFrom(0); slot < slots; slot = walk.slotFrom(slot)) {
    const int c = walk.bucketAt(slot);
    int seed = c;
    for (int t = walk.slotFrom(slot + 1); t < slots && walk.bucketAt(t) <= c + 3; t = walk.slotFrom(t + 1)) {
      const LayoutWord &head = *pool.bucketHead(walk.bucketAt(t));
      const LayoutWord &seedHead = *pool.bucketHead(seed);
      if ((R < 0 ? head.compareStart(seedHead) : compareStartEdges(R, head, seedHead)) < 0) seed = walk.bucketAt(t);
    }
    LineDraft &line = startLine(made, pool, seed);
    const LineReach reach(pool, *line.words);
    int *inReach;
    int held = walk.collect(reach.firstBucket, reach.lastBucket, &inReach);
    for (;;) {
      if (R >= 0 && held == 1) {
        const int b = inReach[0];
        LayoutWord *before = nullptr;
        LayoutWord *w = pool.bucketHead(b);
        double gap = 0;
        for (; w; before = w, w = w->next) {
          if (!(w->baseline >= reach.lo && w->baseline <= reach.hi)) continue;
          gap = line.lastWord->gapToRotated<R>(*w);
          if (!(gap < reach.overlapBound)) break;
        }
        if (!w || !(gap < reach.gapBound)) break;
        unlinkWord(pool, b, before, w);
        line.add(w);
        continue;
      }
      LineCandidate best;
      int kept = 0;
      for (int k = 0; k < held; ++k) {
        const int b = inReach[k];
        LayoutWord *head = pool.bucketHead(b);
        if (!head) continue;
        inReach[kept++] = b;
        best.consider(reach, *line.lastWord, b, head);
      }
      held = kept;
      if (!best.word) break;
      unlinkWord(pool, best.bucket, best.prev, best.word);
      line.add(best.word);
    }
  }
}

}  // namespace

namespace {

void takeDraft(LayoutLine *line, const LineDraft &draft) {
  line->words = draft.words;
  line->lastWord = draft.lastWord;
  line->minX = draft.minX;
  line->maxX = draft.maxX;
  line->minY = draft.minY;
  line->maxY = draft.maxY;
}

// Makes the lines of the drafts, in one array for the lines and one for
// their text instead of two blocks of memory per line, and puts them in
// order. The text array has room for the most the lines can hold (and the
// seven characters a word's copy may run over), so that each line writes
// its text straight after the one before. A block laid out a second time
// (words added after its lines) gets lines of the usual kind for the new
// words.
void makeLines(LayoutBlock *block, const LineDraft *drafts, int count) {
  LayoutLine *local[64];
  LayoutLine **each = count <= 64 ? local : layoutArray<LayoutLine *>(static_cast<size_t>(count));
  if (block->lineStore) {
    for (int i = 0; i < count; ++i) {
      const LineDraft &draft = drafts[i];
      LayoutLine *line = layoutNew<LayoutLine>(block, draft.words->rotation, draft.words->baseline);
      takeDraft(line, draft);
      line->buildText();
      block->charTotal += line->charCount;
      each[i] = line;
    }
  } else {
    LayoutLine *store = layoutArray<LayoutLine>(static_cast<size_t>(count));
    size_t room = 7;
    for (int i = 0; i < count; ++i) room += drafts[i].room;
    Unicode *text = layoutArray<Unicode>(room);
    block->lineStore = store;
    block->storedLineCount = count;
    block->lineText = text;
    block->lineTextLength = room;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
      const LineDraft &draft = drafts[i];
      LayoutLine *line = new (&store[i]) LayoutLine(block, draft.words->rotation, draft.words->baseline);
      takeDraft(line, draft);
      at += static_cast<size_t>(line->joinAndWriteText(text + at, !block->mixedRotations));
      block->charTotal += line->charCount;
      each[i] = line;
    }
  }
  block->insertLines(each, count);
  if (each != local) layoutFree(each);
}

}  // namespace

void LayoutBlock::buildLines() {
  if (wordPool.isEmpty()) return;
  LayoutWordPool &pool = wordPool;
  pool.endFiling();
  DraftList made;
  {
    LayoutBucketWalk walk(pool);
    withRotation(rotation, [&](auto R) { dropCopies<decltype(R)::value>(pool, walk, !mixedRotations); });
    if (mixedRotations) {
      formLines<-1>(pool, walk, made);
    } else {
      withRotation(rotation, [&](auto R) { formLines<decltype(R)::value>(pool, walk, made); });
    }
  }
  if (made.count > 0) makeLines(this, made.drafts, made.count);
  // Every word is in a line now; a page of many small blocks would otherwise
  // keep a bucket array per block.
  pool.releaseEmptyBuckets();
}

// Each line goes in after every line it sorts after and before the first it
// does not, starting at lastInsertedLine when it sorts after that one. The
// list so stays sorted, and a line tying with listed ones goes before them:
// the final list is the lines sorted by line order, later ones first among
// equals. With finite positions and one rotation line order is a strict
// weak ordering and a sort gives that list without walking it once per line.
void LayoutBlock::insertLines(LayoutLine *const *made, int count) {
  if (count == 0) return;
  bool finite = true;
  for (int i = 0; finite && i < count; ++i) {
    const LayoutLine &l = *made[i];
    finite = std::isfinite(l.baseline) && std::isfinite(l.minX) && std::isfinite(l.maxX) && std::isfinite(l.minY) &&
             std::isfinite(l.maxY) && l.rotation == made[0]->rotation;
  }
  if (finite) {
    int local[64];
    int *order = count <= 64 ? local : layoutArray<int>(static_cast<size_t>(count));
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
    if (order != local) layoutFree(order);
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
  return secondaryGapEdges(rotation, *this, other);
}

bool LayoutBlock::liesBelow(const LayoutBlock &other) const {
  return liesBelowEdges(primaryRotationOf(*this), *this, other);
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
