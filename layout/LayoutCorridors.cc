// Corridor narrowing over all blocks of a page at once.
//
// A block's corridor narrows by every other block that shares rows with it
// (their extents across the lines overlap): on the low side to the highest
// far edge among those that start before it, clipped to its own start; on
// the high side to the lowest near edge among those that end after it,
// clipped to its own end. Each limit only ever moves inward, so the order of
// the pairs does not matter (beyond the sign of a zero), and the result is
// one maximum per block:
//
//   best(a) = max { value(b) : key(b) < key(a), low(b) < high(a), high(b) > low(a) }
//
// with key and value the along-line edges and low, high the across-line
// edges. Visiting pairs costs the square of the blocks in one row (a line of
// words each a block of its own); the divide and conquer below finds every
// maximum in n log^2 n, whatever the shapes.
#include <algorithm>
#include <cmath>

#include "base/Memory.h"
#include "layout/LayoutBlock.h"
#include "layout/LayoutFlowSearch.h"
#include "layout/LayoutPage.h"

namespace kestrel {

namespace {

struct CorridorEvent {
  double key, low, high, value;
  int block;   // index into the blocks array
  bool query;  // asks for best(block); otherwise offers its value
  // An offer's rank among the offers' high edges; for a query, the first
  // rank whose high edge lies above the query's low edge.
  int rank;
};

// Maximum over a suffix of ranks, with points set one by one and cleared
// again; NaN stands for "nothing here".
class SuffixMaximum {
 public:
  explicit SuffixMaximum(int size) : size(size), tree(layoutArray<double>(static_cast<size_t>(size) + 1)) {
    for (int i = 0; i <= size; ++i) tree[i] = std::nan("");
  }
  ~SuffixMaximum() { layoutFree(tree); }
  SuffixMaximum(const SuffixMaximum &) = delete;
  SuffixMaximum &operator=(const SuffixMaximum &) = delete;

  void raise(int rank, double value) {
    for (int i = size - rank; i <= size; i += i & -i) {
      if (!(tree[i] >= value)) tree[i] = value;  // NaN (empty) too
    }
  }
  void clear(int rank) {
    for (int i = size - rank; i <= size; i += i & -i) tree[i] = std::nan("");
  }
  // Maximum over ranks rank .. size-1; NaN when none was set.
  double from(int rank) const {
    double best = std::nan("");
    for (int i = size - rank; i > 0; i -= i & -i) {
      if (tree[i] == tree[i] && !(best >= tree[i])) best = tree[i];
    }
    return best;
  }

 private:
  int size;
  double *tree;  // Fenwick tree over reversed ranks, 1-based
};

// Divide and conquer over the events in key order: the offers of the first
// half answer the queries of the second, swept in order of the offers' low
// and the queries' high edges. Each half hands up its offers sorted by low
// and its queries sorted by high, merged from its own halves.
class CorridorSearch {
 public:
  CorridorSearch(const CorridorEvent *events, int count, int rankCount, double *best)
      : events(events), best(best), maximum(rankCount),
        byLow(layoutArray<int>(static_cast<size_t>(count) + 1)),
        byHigh(layoutArray<int>(static_cast<size_t>(count) + 1)),
        scratch(layoutArray<int>(static_cast<size_t>(count) + 1)) {}
  ~CorridorSearch() {
    layoutFree(byLow);
    layoutFree(byHigh);
    layoutFree(scratch);
  }
  CorridorSearch(const CorridorSearch &) = delete;
  CorridorSearch &operator=(const CorridorSearch &) = delete;

  // Events [from, to) sorted by key, queries before offers of the same key,
  // so an offer before a query has a smaller key. Leaves the range's offers
  // by low at byLow[from ..) and its queries by high at byHigh[from ..);
  // returns their numbers.
  void solve(int from, int to, int *offerCount, int *askCount) {
    if (to - from == 1) {
      bool query = events[from].query;
      *offerCount = query ? 0 : 1;
      *askCount = query ? 1 : 0;
      if (query) {
        byHigh[from] = from;
      } else {
        byLow[from] = from;
      }
      return;
    }
    int middle = from + (to - from) / 2;
    int leftOffers, leftAsks, rightOffers, rightAsks;
    solve(from, middle, &leftOffers, &leftAsks);
    solve(middle, to, &rightOffers, &rightAsks);

    if (leftOffers > 0 && rightAsks > 0) {
      const int *offers = byLow + from;
      const int *asks = byHigh + middle;
      int added = 0;
      for (int k = 0; k < rightAsks; ++k) {
        const CorridorEvent &ask = events[asks[k]];
        while (added < leftOffers && events[offers[added]].low < ask.high) {
          const CorridorEvent &offer = events[offers[added++]];
          maximum.raise(offer.rank, offer.value);
        }
        double found = maximum.from(ask.rank);
        double &into = best[ask.block];
        if (found == found && !(into >= found)) into = found;
      }
      for (int k = 0; k < added; ++k) maximum.clear(events[offers[k]].rank);
    }

    merge(byLow, from, leftOffers, middle, rightOffers, [this](int a, int b) { return events[a].low < events[b].low; });
    merge(byHigh, from, leftAsks, middle, rightAsks, [this](int a, int b) { return events[a].high < events[b].high; });
    *offerCount = leftOffers + rightOffers;
    *askCount = leftAsks + rightAsks;
  }

 private:
  // order[left ..+ leftCount) and order[right ..+ rightCount), each sorted,
  // into order[left ..) in one sorted run.
  template <class Less>
  void merge(int *order, int left, int leftCount, int right, int rightCount, Less less) {
    std::merge(order + left, order + left + leftCount, order + right, order + right + rightCount, scratch, less);
    std::copy(scratch, scratch + leftCount + rightCount, order + left);
  }

  const CorridorEvent *events;
  double *best;
  SuffixMaximum maximum;
  int *byLow;
  int *byHigh;
  int *scratch;
};

struct RowEdges {
  double low, high;  // across the lines
  double start, end;  // along them
};

RowEdges edgesOf(const LayoutBlock &b, bool linesAlongX) {
  if (linesAlongX) return {b.minY, b.maxY, b.minX, b.maxX};
  return {b.minX, b.maxX, b.minY, b.maxY};
}

// best[i] = max over the blocks b that share rows with block i and whose
// key is below i's of value(b); NaN where there is none. With `fromEnd`
// the key is the negated end and the value the negated start (the high
// side, as a maximum); otherwise key start and value end.
void bestOverRows(LayoutBlock *const *blocks, int count, bool linesAlongX, bool fromEnd, double *best) {
  CorridorEvent *events = layoutArray<CorridorEvent>(2 * static_cast<size_t>(count));
  double *highs = layoutArray<double>(static_cast<size_t>(count) + 1);
  int eventCount = 0, highCount = 0;
  for (int i = 0; i < count; ++i) {
    best[i] = std::nan("");
    RowEdges e = edgesOf(*blocks[i], linesAlongX);
    // A NaN edge across the lines overlaps nothing; a NaN key is before or
    // after nothing; a NaN value narrows nothing.
    if (e.low != e.low || e.high != e.high) continue;
    double key = fromEnd ? -e.end : e.start;
    double value = fromEnd ? -e.start : e.end;
    if (key != key) continue;
    events[eventCount++] = {key, e.low, e.high, 0, i, true, 0};
    if (value == value) {
      events[eventCount++] = {key, e.low, e.high, value, i, false, 0};
      highs[highCount++] = e.high;
    }
  }
  std::sort(events, events + eventCount, [](const CorridorEvent &a, const CorridorEvent &b) {
    if (a.key != b.key) return a.key < b.key;
    return a.query && !b.query;
  });
  std::sort(highs, highs + highCount);
  highCount = static_cast<int>(std::unique(highs, highs + highCount) - highs);
  for (int i = 0; i < eventCount; ++i) {
    CorridorEvent &e = events[i];
    // An offer's own edge, or the first edge above a query's low edge.
    const double *at = e.query ? std::upper_bound(highs, highs + highCount, e.low)
                               : std::lower_bound(highs, highs + highCount, e.high);
    e.rank = static_cast<int>(at - highs);
  }
  if (eventCount > 0) {
    CorridorSearch search(events, eventCount, highCount, best);
    int offers, asks;
    search.solve(0, eventCount, &offers, &asks);
  }
  layoutFree(highs);
  layoutFree(events);
}

}  // namespace

void narrowCorridorsAllAtOnce(LayoutBlock **blocks, int count) {
  int primary = blocks[0]->page ? blocks[0]->page->primaryRotation : 0;
  bool linesAlongX = primary != 1 && primary != 3;
  // Per block: the highest end among the blocks of its rows that start
  // before it, and the negated lowest start among those that end after it.
  double *endBefore = layoutArray<double>(static_cast<size_t>(count));
  double *startAfter = layoutArray<double>(static_cast<size_t>(count));
  bestOverRows(blocks, count, linesAlongX, false, endBefore);
  bestOverRows(blocks, count, linesAlongX, true, startAfter);
  for (int i = 0; i < count; ++i) {
    LayoutBlock &a = *blocks[i];
    RowEdges e = edgesOf(a, linesAlongX);
    // narrowCorridor's steps, with the one block that decides each side.
    if (endBefore[i] == endBefore[i]) {
      double low = endBefore[i];
      if (low > e.start) low = e.start;
      if (low > a.corridorMin) a.corridorMin = low;
    }
    if (startAfter[i] == startAfter[i]) {
      double high = -startAfter[i];
      if (high < e.end) high = e.end;
      if (high < a.corridorMax) a.corridorMax = high;
    }
  }
  layoutFree(startAfter);
  layoutFree(endBefore);
}

void narrowCorridors(LayoutBlock **blocks, int count) {
  if (count > layoutIndexedFrom) {
    narrowCorridorsAllAtOnce(blocks, count);
    return;
  }
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count; ++j)
      if (i != j) blocks[i]->narrowCorridor(*blocks[j]);
}

}  // namespace kestrel
