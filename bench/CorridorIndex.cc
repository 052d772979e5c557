#include "CorridorIndex.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "layout/LayoutBlock.h"
#include "layout/LayoutPage.h"

namespace bench {

using kestrel::LayoutBlock;

void narrowCorridorsPlain(LayoutBlock **blocks, int count) {
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      if (i != j) blocks[i]->narrowCorridor(*blocks[j]);
    }
  }
}

namespace {

// Below this many blocks the plain loop is as fast as any index.
constexpr int plainLimit = 64;

struct Extent {
  double low, high;  // across the lines
};

}  // namespace

void narrowCorridorsIndexed(LayoutBlock **blocks, int count) {
  if (count < plainLimit) {
    narrowCorridorsPlain(blocks, count);
    return;
  }
  int rotation = blocks[0]->page ? blocks[0]->page->primaryRotation : 0;
  bool alongX = rotation != 1 && rotation != 3;

  std::vector<Extent> extent(static_cast<size_t>(count));
  std::vector<int> clean;   // finite extents
  std::vector<int> always;  // non-finite extents: no index can place them, visit them always
  for (int i = 0; i < count; ++i) {
    const LayoutBlock &b = *blocks[i];
    Extent &e = extent[static_cast<size_t>(i)];
    e.low = alongX ? b.minY : b.minX;
    e.high = alongX ? b.maxY : b.maxX;
    if (std::isfinite(e.low) && std::isfinite(e.high)) {
      clean.push_back(i);
    } else {
      always.push_back(i);
    }
  }

  // The tallest blocks (a full column, say) would widen every window; they
  // are tested against every block instead. The rest are indexed by their
  // low edge; their height is at most `cap`.
  std::vector<double> heights;
  heights.reserve(clean.size());
  for (int i : clean) heights.push_back(extent[static_cast<size_t>(i)].high - extent[static_cast<size_t>(i)].low);
  size_t tallCount = std::min(clean.size(), std::max<size_t>(16, clean.size() / 64));
  double cap = 0;
  if (tallCount < clean.size()) {
    size_t k = clean.size() - 1 - tallCount;
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(k), heights.end());
    cap = std::max(0.0, heights[k]);
  }
  std::vector<int> tall;
  std::vector<int> indexed;
  for (int i : clean) {
    const Extent &e = extent[static_cast<size_t>(i)];
    if (e.high - e.low > cap) {
      tall.push_back(i);
    } else {
      indexed.push_back(i);
    }
  }
  std::sort(indexed.begin(), indexed.end(), [&](int a, int b) {
    double la = extent[static_cast<size_t>(a)].low, lb = extent[static_cast<size_t>(b)].low;
    return la < lb || (la == lb && a < b);
  });
  std::vector<double> lows;
  lows.reserve(indexed.size());
  for (int i : indexed) lows.push_back(extent[static_cast<size_t>(i)].low);

  std::vector<int> visit;
  for (int i = 0; i < count; ++i) {
    LayoutBlock &a = *blocks[i];
    const Extent &ea = extent[static_cast<size_t>(i)];
    if (!std::isfinite(ea.low) || !std::isfinite(ea.high)) {
      for (int j = 0; j < count; ++j) {
        if (j != i) a.narrowCorridor(*blocks[j]);
      }
      continue;
    }
    visit.clear();
    auto overlaps = [&](int j) {
      const Extent &eb = extent[static_cast<size_t>(j)];
      return eb.low < ea.high && eb.high > ea.low;
    };
    // An overlapping indexed block has low > ea.low - cap; the margin covers
    // the rounding of the heights, and an overflow only widens the window.
    double from = ea.low - cap * (1 + 1e-9) - std::fabs(ea.low) * 1e-9 - 1e-300;
    size_t k = static_cast<size_t>(std::upper_bound(lows.begin(), lows.end(), from) - lows.begin());
    for (; k < indexed.size() && lows[k] < ea.high; ++k) {
      if (overlaps(indexed[k])) visit.push_back(indexed[k]);
    }
    for (int j : tall) {
      if (overlaps(j)) visit.push_back(j);
    }
    for (int j : always) visit.push_back(j);
    std::sort(visit.begin(), visit.end());
    for (int j : visit) {
      if (j != i) a.narrowCorridor(*blocks[j]);
    }
  }
}

}  // namespace bench
