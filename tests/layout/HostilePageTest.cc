// Pages no real document should produce, fed straight into the engine: the
// engine must stay memory-safe and keep its results, whatever order or
// geometry it is given.
#include <GfxState.h>
#include <Page.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layout/LayoutBlock.h"
#include "layout/LayoutFlowSearch.h"
#include "layout/LayoutFlow.h"
#include "layout/LayoutLine.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWordPool.h"

namespace kestrel {
namespace {

class HostilePageTest : public ::testing::Test {
 protected:
  explicit HostilePageTest(double width = 612, double height = 792)
      : box(0, 0, width, height), state(72, 72, &box, 0, true) {
    state.setFont(nullptr, 10);
    page.startPage(&state);
    page.updateFont(&state);
  }

  // A word at device point (X, Y) (y down), one character per 6 units.
  void word(double X, double Y, const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
      Unicode u = static_cast<unsigned char>(text[i]);
      page.addChar(&state, X + 6.0 * i, box.y2 - Y, 6, 0, u, &u, 1);
    }
    Unicode space = ' ';
    page.addChar(&state, X + 6.0 * text.size(), box.y2 - Y, 6, 0, space, &space, 1);
  }

  // The laid-out lines' texts, flow by flow, block by block (ASCII only).
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (LayoutFlow *flow = page.flows; flow; flow = flow->next)
      for (LayoutBlock *block = flow->firstBlock; block; block = block->next)
        for (LayoutLine *line = block->lines; line; line = line->next)
          out.emplace_back(line->chars, line->chars + line->charCount);
    return out;
  }

  PDFRectangle box;
  GfxState state;
  LayoutPage page;
};

// The pools' insertion shortcut must not point at words a layout took away.
TEST_F(HostilePageTest, DrawingOnAfterTheLayoutStartsAFreshOne) {
  word(72, 100, "first");
  word(108, 100, "line");
  page.endPage();
  page.buildLayout();
  EXPECT_EQ(lines(), (std::vector<std::string>{"first line"}));

  word(200, 100, "again");  // same bucket as, and after, the last word filed
  word(72, 300, "later");
  page.endPage();
  page.buildLayout();
  EXPECT_EQ(lines(), (std::vector<std::string>{"again", "later"}));
}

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
  const int indexedFrom = layoutIndexedFrom;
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
      layoutIndexedFrom = 0;
      narrowCorridors(fastArray.data(), count);
      layoutIndexedFrom = indexedFrom;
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
