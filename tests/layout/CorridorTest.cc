// Corridor narrowing all at once, on pages of blocks made by hand, against
// visiting every ordered pair of blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "layout/LayoutBlock.h"
#include "layout/LayoutPage.h"

namespace kestrel {
namespace {

// Narrowing finds each corridor's deciding blocks without visiting pairs;
// the corridors must come out as if every ordered pair had been visited.
TEST(CorridorTest, NarrowingAllAtOnceMatchesEveryPair) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  // Coordinates from a small grid so that edges often coincide, plus extremes.
  const double values[] = {0, 10, 10, 20, 35, 50, 50, 80, 100, -0.0, -5, 1e300, -1e300, inf, -inf, nan};
  std::mt19937 random(7);
  auto pick = [&](bool extremes) {
    std::uniform_int_distribution<int> any(0, extremes ? 15 : 8);
    return values[any(random)];
  };
  for (int primary = 0; primary < 4; ++primary) {
    for (int round = 0; round < 200; ++round) {
      LayoutPage page;
      page.primaryRotation = primary;
      page.pageWidth = round % 17 == 0 ? nan : 100;
      // Now and then a page of hundreds of blocks, most of them in few rows.
      int count = round % 50 == 49 ? 300 : 1 + round % 40;
      bool extremes = round % 3 == 0;
      std::vector<std::unique_ptr<LayoutBlock>> fast, slow;
      std::vector<LayoutBlock *> fastArray, slowArray;
      for (int i = 0; i < count; ++i) {
        double x0 = pick(extremes), x1 = pick(extremes), y0 = pick(extremes), y1 = pick(extremes);
        if (round % 5 != 0) {  // mostly boxes the right way round
          if (x1 < x0) std::swap(x0, x1);
          if (y1 < y0) std::swap(y0, y1);
        }
        for (auto *set : {&fast, &slow}) {
          set->push_back(std::make_unique<LayoutBlock>(&page, 0));
          LayoutBlock &b = *set->back();
          b.minX = x0, b.maxX = x1, b.minY = y0, b.maxY = y1;
        }
        fastArray.push_back(fast.back().get());
        slowArray.push_back(slow.back().get());
      }
      narrowCorridorsAllAtOnce(fastArray.data(), count);
      for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
          if (i != j) slowArray[i]->narrowCorridor(*slowArray[j]);
      for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(::testing::Message() << "primary " << primary << " round " << round << " block " << i);
        // Equal as numbers (a zero's sign may depend on the order), or both NaN.
        auto same = [](double a, double b) { return a == b || (a != a && b != b); };
        EXPECT_TRUE(same(fast[i]->corridorMin, slow[i]->corridorMin))
            << fast[i]->corridorMin << " vs " << slow[i]->corridorMin;
        EXPECT_TRUE(same(fast[i]->corridorMax, slow[i]->corridorMax))
            << fast[i]->corridorMax << " vs " << slow[i]->corridorMax;
      }
    }
  }
}

}  // namespace
}  // namespace kestrel
