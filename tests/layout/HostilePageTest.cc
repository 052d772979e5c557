// Pages no real document should produce, fed straight into the engine: the
// engine must stay memory-safe and keep its results, whatever order or
// geometry it is given.
#include <GfxState.h>
#include <Page.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutBlock.h"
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

}  // namespace
}  // namespace kestrel
