// Page coalescing: blocks grown from the pools, primary rotation and
// direction, row order, corridors and flows. Unit cases fill the pools by
// hand; reading-order cases run fixture PDFs through the library's page loop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "LayoutTestWords.h"
#include "layout/LayoutBlock.h"
#include "layout/LayoutFlow.h"
#include "layout/LayoutLine.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"
#include "support/LayoutDriver.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using testing::flowLines;
using testing::makeWord;
using testing::rowOrderBlocks;
using testing::wordAt;

using Lines = std::vector<std::string>;
using Groups = std::vector<Lines>;

// Follows the two linked lists, lines of the block and words of each line, and counts what it
// passes. The tests compare this with the number of words put in, so a word lost or held twice
// during a build changes the sum.
int wordCount(const LayoutBlock &block) {
  int n = 0;
  for (const LayoutLine *line = block.lines; line; line = line->next)
    for (const LayoutWord *w = line->words; w; w = w->next) ++n;
  return n;
}

// Every block sits in exactly one flow and once in `blocks`; returns the
// number of words in all lines.
int checkStructure(const LayoutPage &page) {
  // Both sides end up as sets of block pointers: one filled by walking the flows, one from the
  // array. Comparing them finds a block that is missing on either side.
  std::set<const LayoutBlock *> inFlows;
  int words = 0;
  for (const LayoutFlow *flow = page.flows; flow; flow = flow->next) {
    EXPECT_NE(flow->firstBlock, nullptr);
    const LayoutBlock *last = nullptr;
    for (const LayoutBlock *block = flow->firstBlock; block; block = block->next) {
      // insert() reports false for a pointer that is already in the set, so a block chained into
      // two flows fails here.
      EXPECT_TRUE(inFlows.insert(block).second);
      words += wordCount(*block);
      last = block;
    }
    // With an empty flow `last` stays null. Otherwise it is the block whose next is null, and
    // lastBlock has to name that same block.
    EXPECT_EQ(flow->lastBlock, last);
  }
  // After a build without words `blocks` is null and blockCount is 0. The range is then empty, so
  // it needs no special case.
  std::set<const LayoutBlock *> inArray(page.blocks, page.blocks + page.blockCount);
  // A set drops duplicates, so a block listed twice in the array makes the set smaller than
  // blockCount.
  EXPECT_EQ(static_cast<int>(inArray.size()), page.blockCount);
  EXPECT_EQ(inArray, inFlows);
  for (const LayoutWordPool *pool : page.pools) {
    // The build moves words out of the pools into blocks. A bucket that still has a head
    // afterwards holds a word that no block took over. Both ends of the bucket range are included.
    for (int b = pool->arrayMin; b <= pool->arrayMax; ++b) EXPECT_EQ(pool->bucketHead(b), nullptr);
  }
  return words;
}

// Gives each test a page with a fixed size and pools to fill by hand. A test adds words, calls
// buildLayout() and then looks at the page; loops over several cases call clear() first so that no
// case sees the words of the one before.
class CoalesceTest : public ::testing::Test {
 protected:
  CoalesceTest() {
    // The width shows up in results: a column with nothing to its right has a corridor that ends
    // at 612.
    page.pageWidth = 612;
    page.pageHeight = 792;
  }

  // The word's own rotation selects the pool, so it must be a valid index, 0 to 3.
  void add(LayoutWord *w) { page.pools[w->rotation]->addWord(w); }

  LayoutPage page;
  // The words of a test share this one font, so only text, position, size, rotation and character
  // index tell them apart.
  LayoutFontInfo font{nullptr};
};

TEST_F(CoalesceTest, PageWithoutWords) {
  // Both fields start with values that differ from the expected ones. A build that returned early
  // without resetting them would fail the checks below.
  page.primaryRotation = 2;
  page.primaryLeftToRight = false;
  page.buildLayout();
  EXPECT_EQ(page.flows, nullptr);
  EXPECT_EQ(page.blocks, nullptr);
  EXPECT_EQ(page.blockCount, 0);
  EXPECT_EQ(page.primaryRotation, -1);
  EXPECT_TRUE(page.primaryLeftToRight);
}

TEST_F(CoalesceTest, LineDistanceDecidesBlocks) {
  // Size 10: lines reach 15 above and below the block's baselines.
  struct Case {
    double distance;
    int blocks;
  } cases[] = {{12, 1}, {15, 1}, {15.5, 2}, {16, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.distance);
    page.clear();
    add(wordAt("first", 100, 100, 10, &font, 0));
    add(wordAt("second", 110, 100 + c.distance, 10, &font, 6));
    page.buildLayout();
    EXPECT_EQ(page.blockCount, c.blocks);
    // One group is expected for each case: even when the lines are split into two blocks, the
    // second block follows the first in the same flow.
    EXPECT_EQ(flowLines(page), (Groups{{"first", "second"}}));
    EXPECT_EQ(checkStructure(page), 2);
  }
}

TEST_F(CoalesceTest, NewLinesNeedNearlyTheSameSize) {
  // The seed has size 10: a line above or below joins when its size differs
  // by less than 0.5. The line above is reached because the lower word starts
  // earlier and so seeds the block.
  struct Case {
    bool above;
    double size;
    int blocks;
  } cases[] = {{false, 10.4, 1}, {false, 9.6, 1}, {false, 10.5, 2}, {false, 9.5, 2},
               {true, 10.4, 1},  {true, 9.6, 1},  {true, 10.5, 2},  {true, 9.5, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.above ? "above " : "below ") << c.size);
    page.clear();
    // The baselines are 12 apart in either direction, inside the reach of 15, so size alone
    // decides the outcome. The seed's x of 100 against 105 makes it the earlier word in both
    // arrangements.
    add(wordAt("seed", 100, c.above ? 112 : 100, 10, &font, 0));
    add(wordAt("other", 105, c.above ? 100 : 112, c.size, &font, 10));
    page.buildLayout();
    EXPECT_EQ(page.blockCount, c.blocks);
    EXPECT_EQ(checkStructure(page), 2);
  }
}

// The block holding the word with character index 0.
const LayoutBlock *blockOfFirstWord(const LayoutPage &page) {
  // Looks the block up by content because its place in `blocks` depends on the layout. Index 0
  // belongs to the first word a test adds; null means that no block holds it, so callers check
  // before they dereference.
  for (int i = 0; i < page.blockCount; ++i)
    for (const LayoutLine *line = page.blocks[i]->lines; line; line = line->next)
      for (const LayoutWord *w = line->words; w; w = w->next)
        if (w->charIndex == 0) return page.blocks[i];
  return nullptr;
}

// A three-line block at x 200..220 (baselines 100, 112, 124) with outliers
// ending 0.9 f before its left edge, one per bucket from baseline 116 on.
TEST_F(CoalesceTest, OutliersBesideTheBlockCountBuckets) {
  // The words "out" run from 176 to 191, which leaves a gap of 9 to the block's edge at 200. Up to
  // three buckets of them are taken in, giving 3 + 3 = 6 words. With four, none is taken: the
  // block keeps its 3 words and the outliers form a second one. The size rule is looser than for
  // new lines, since 11.9 still joins and 12, a difference of 2, does not.
  struct Case {
    int outliers;
    double size;
    int mainBlockWords;
    int blocks;
  } cases[] = {{1, 10, 4, 1}, {3, 10, 6, 1}, {4, 10, 3, 2}, {1, 11.9, 4, 1}, {1, 12, 3, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.outliers << " of size " << c.size);
    page.clear();
    add(wordAt("main", 200, 100, 10, &font, 0));
    add(wordAt("main", 200, 112, 10, &font, 10));
    add(wordAt("main", 200, 124, 10, &font, 20));
    // Steps of 4 put the outliers on baselines 116, 120, 124 and 128, a new bucket each time, so
    // the number of outliers is also the number of buckets.
    for (int i = 0; i < c.outliers; ++i) add(wordAt("out", 176, 116 + 4 * i, c.size, &font, 30 + 10 * i));
    page.buildLayout();
    EXPECT_EQ(page.blockCount, c.blocks);
    const LayoutBlock *main = blockOfFirstWord(page);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(wordCount(*main), c.mainBlockWords);
    EXPECT_EQ(checkStructure(page), 3 + c.outliers);
  }
}

// Characters are summed per rotation over the whole page. In the last case "abcde" is the longest
// word, but 3 + 3 = 6 characters in rotation 3 beat its 5. On a tie the lower rotation wins, even
// though the word in rotation 2 was added first.
TEST_F(CoalesceTest, PrimaryRotationByCharacterTotals) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, std::string>> words;
    int primary;
  } cases[] = {
      {"only rotation 1", {{1, "abc"}}, 1},
      {"equal totals in 0 and 2", {{2, "xyz"}, {0, "abc"}}, 0},
      {"more in 2", {{2, "wxyz"}, {0, "abc"}}, 2},
      {"more in 3 over two blocks", {{0, "abcde"}, {3, "abc"}, {3, "def"}}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    page.clear();
    int index = 0;
    double baseline = 100;
    for (const auto &[rotation, text] : c.words) {
      add(makeWord(text, rotation, 300, baseline, 10, &font, index, 5));
      index += 10;
      // Baselines 100 apart are far beyond the reach of a line at size 10, so two words of the
      // same rotation stay in separate blocks.
      baseline += 100;
    }
    page.buildLayout();
    EXPECT_EQ(page.primaryRotation, c.primary);
    EXPECT_EQ(checkStructure(page), static_cast<int>(c.words.size()));
  }
}

// Right to left needs a strict majority of Hebrew letters: 3 against 3 stays left to right, and so
// does a page with digits only. Digits have no vote. In the last case 9 of them would outweigh the
// 4 Hebrew letters if they counted with the 3 Latin ones.
TEST_F(CoalesceTest, DirectionIsAVoteOfStrongCharacters) {
  // Each word: count of Hebrew letters, Latin letters and digits.
  struct Case {
    int hebrew, latin, digits;
    bool leftToRight;
  } cases[] = {{5, 2, 0, false}, {3, 3, 4, true}, {0, 0, 4, true}, {4, 3, 9, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hebrew << " " << c.latin);
    page.clear();
    // The x's only give the word its length. The loops below then overwrite each character, and
    // `i` runs on through the three of them so that the groups lie one after another.
    std::string text(static_cast<size_t>(c.hebrew + c.latin + c.digits), 'x');
    LayoutWord *w = wordAt(text, 100, 100, 10, &font, 0);
    int i = 0;
    for (int k = 0; k < c.hebrew; ++k) w->chars[i++] = 0x5D0 + k;
    for (int k = 0; k < c.latin; ++k) w->chars[i++] = 'a' + k;
    for (int k = 0; k < c.digits; ++k) w->chars[i++] = '0' + k;
    add(w);
    page.buildLayout();
    EXPECT_EQ(page.primaryLeftToRight, c.leftToRight);
  }
}

TEST_F(CoalesceTest, DiscardedCopiesDoNotVote) {
  // Two Latin copies on top of each other count once against three Hebrew letters.
  LayoutWord *hebrew = wordAt("xxx", 100, 200, 10, &font, 0);
  for (int i = 0; i < 3; ++i) hebrew->chars[i] = 0x5D0 + i;
  add(hebrew);
  // The two copies lie 0.2 apart. If both voted, the result would be 4 - 3 and the page would read
  // left to right.
  add(wordAt("ab", 100, 100, 10, &font, 10));
  add(wordAt("ab", 100.2, 100, 10, &font, 20));
  page.buildLayout();
  // Three words went in and two are left, so the second copy was dropped rather than kept as a
  // separate word.
  EXPECT_EQ(checkStructure(page), 2);
  EXPECT_FALSE(page.primaryLeftToRight);  // 2 - 3
}

TEST_F(CoalesceTest, TwoColumnsAreTwoFlowsLeftFirst) {
  for (int i = 0; i < 3; ++i) {
    // The right column is added first in each round, so the expected order cannot come from the
    // order of adding.
    add(wordAt("R" + std::to_string(i), 320, 100 + 12 * i, 10, &font, 100 + 10 * i));
    add(wordAt("L" + std::to_string(i), 72, 100 + 12 * i, 10, &font, 10 * i));
  }
  page.buildLayout();
  EXPECT_EQ(flowLines(page), (Groups{{"L0", "L1", "L2"}, {"R0", "R1", "R2"}}));
  ASSERT_EQ(page.blockCount, 2);
  // Each column's corridor ends at the other.
  EXPECT_EQ(page.blocks[0]->corridorMin, 0);
  EXPECT_EQ(page.blocks[0]->corridorMax, 320);
  EXPECT_EQ(page.blocks[1]->corridorMin, 82);
  EXPECT_EQ(page.blocks[1]->corridorMax, 612);
}

// The first two cases differ only in the heading's size, the first and third only in the column's
// distance, so each split has a single cause.
TEST_F(CoalesceTest, FlowsFollowSizeCorridorAndDistance) {
  struct Case {
    const char *name;
    double headingSize;
    double columnBaseline;
    Groups flows;
  } cases[] = {
      // Heading size 16 on baseline 100: the column may begin up to 40 below its end.
      {"column under a larger heading", 16, 130, {{"Heading", "body one", "body two"}}},
      {"column under a smaller heading", 8, 130, {{"Heading"}, {"body one", "body two"}}},
      {"column too far below", 16, 160, {{"Heading"}, {"body one", "body two"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    page.clear();
    add(wordAt("Heading", 72, 100, c.headingSize, &font, 0, c.headingSize / 2));
    add(wordAt("body one", 72, c.columnBaseline, 10, &font, 10));
    add(wordAt("body two", 72, c.columnBaseline + 12, 10, &font, 20));
    page.buildLayout();
    EXPECT_EQ(flowLines(page), c.flows);
    checkStructure(page);
  }
}

// The first build uses up the pools. A second one neither keeps nor extends the earlier flows but
// lays out an empty page, so words have to be added again before each build.
TEST_F(CoalesceTest, RepeatedBuildStartsAfresh) {
  add(wordAt("once", 100, 100, 10, &font, 0));
  page.buildLayout();
  page.buildLayout();  // the pools are empty now
  EXPECT_EQ(page.flows, nullptr);
  EXPECT_EQ(page.blockCount, 0);
}

// Absurd geometry must neither crash nor lose or double-own a word, and the
// row-order sort must survive comparisons that are not an ordering.
TEST_F(CoalesceTest, HostileGeometryKeepsEveryWordOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {nan, 100, inf, 300, -inf, 1e300, 200, -1e300, 0, nan, 150, 4.0e6};
  const double sizes[] = {10, nan, 0, 1e300, 12, -5, inf, 10};
  int added = 0;
  // The fixed seed gives the same 400 words on each run, so a failure can be repeated.
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    // Unsigned arithmetic wraps around by definition. The result is taken from the upper bits
    // because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 400; ++i) {
    // Each draw is a statement of its own. Inside the argument list of makeWord their order would
    // be unspecified, and the words could differ between builds.
    double a = values[next(12)];
    double b = values[next(12)];
    double size = sizes[next(8)];
    int rotation = static_cast<int>(next(4));
    // About a third of the coordinates are replaced by ordinary ones, 50 to 549 here and 50 to 749
    // for b, so that usable boxes are mixed with the absurd ones.
    if (next(3) == 0) a = 50 + next(500);
    if (next(3) == 0) b = 50 + next(700);
    // Indices never continue each other, so no fragment merges.
    add(makeWord("w" + std::to_string(i), rotation, a, b, size, &font, 10 * i, 5));
    ++added;
  }
  page.buildLayout();
  EXPECT_GT(page.blockCount, 0);
  // Each text is unique, so no word may be dropped as a copy of another and the count must match
  // exactly.
  EXPECT_EQ(checkStructure(page), added);
  page.clear();
}

TEST_F(CoalesceTest, RowOrderSortSurvivesNotANumberBoxes) {
  // Many blocks, every other one with a NaN box: the comparison then says
  // "equal" to everything for those, which is no ordering at all.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 300; ++i) {
    // y is NaN for odd i and x for multiples of 3, so of six words in a row only those with i % 6
    // equal to 2 or 4 are fully finite. The cycles of 17 and 11 meet again only after 187 words,
    // when the parity of i has changed, so no two finite words share a position.
    double y = (i % 2) ? nan : 40.0 * (i % 17) + 20;
    double x = (i % 3) ? 50.0 * (i % 11) : nan;
    add(wordAt("b" + std::to_string(i), x, y, 10, &font, 10 * i));
  }
  page.buildLayout();
  EXPECT_EQ(checkStructure(page), 300);
}

// Through the library's page loop on fixture PDFs.
struct PageLayout {
  // One group per flow, in reading order.
  Groups flows;
  // One group per block, so a split into blocks shows here even when a single flow joins the parts
  // again.
  Groups rowOrder;
  // -1 already means a page without words, so -2 marks a result that was never filled in. The two
  // counts use -1 for the same purpose.
  int primaryRotation = -2;
  bool leftToRight = false;
  int blockCount = -1;
  int words = -1;
};

// Writes the fixture to a temporary directory, runs the page loop over it and returns one result
// per page, including pages without words. Failures in here are only recorded and the function
// still returns, so callers must check the number of pages before they index the result.
std::vector<PageLayout> layoutPdf(const testing::PdfWriter &pdf, bool hebrewLetters = false) {
  std::vector<PageLayout> pages;
  testing::TempDir dir;
  std::string path = dir.file("fixture.pdf");
  EXPECT_TRUE(pdf.writeTo(path));
  LayoutPage page;
  // The device keeps a pointer to `page`. Being declared later, it is destroyed first.
  testing::LayoutDriverDev dev(&page);
  dev.buildLayout = true;
  if (hebrewLetters) {
    // Lower-case letters become Hebrew letters as they are drawn.
    dev.onDrawChar = [&page](GfxState *state, double x, double y, double dx, double dy, CharCode code,
                             const Unicode *u, int uLen) {
      // Only a single mapped character is replaced; the length is tested before u[0] is read.
      // Capitals, digits and spaces pass through unchanged.
      if (uLen == 1 && u[0] >= 'a' && u[0] <= 'z') {
        // 'a' becomes 0x5D0 and 'z' 0x5E9, so the 26 results stay within the Hebrew letters.
        Unicode hebrew = 0x5D0 + (u[0] - 'a');
        page.addChar(state, x, y, dx, dy, code, &hebrew, 1);
        // The Hebrew letter has just been added here; false keeps the Latin one from being added
        // as well.
        return false;
      }
      return true;
    };
  }
  // The same LayoutPage serves each page of the document, so what the tests need is copied out
  // before the next page replaces it.
  dev.afterPage = [&pages](int, LayoutPage &p) {
    PageLayout result;
    result.flows = flowLines(p);
    result.rowOrder = rowOrderBlocks(p);
    result.primaryRotation = p.primaryRotation;
    result.leftToRight = p.primaryLeftToRight;
    result.blockCount = p.blockCount;
    result.words = checkStructure(p);
    pages.push_back(result);
  };
  EXPECT_TRUE(testing::runPages(path, dev));
  return pages;
}

// PDF y grows upwards, so the step is subtracted: from y 700 with step 12 the second line is at
// 688. The hand-filled cases above count baselines downwards instead.
std::string lines(const std::string &font, double size, double x, double y, double step,
                  const std::vector<std::string> &texts) {
  std::string content;
  for (size_t i = 0; i < texts.size(); ++i) content += testing::showText(font, size, x, y - step * i, texts[i]);
  return content;
}

TEST(CoalescePdfTest, TwoColumnsReadLeftColumnFirst) {
  testing::PdfWriter pdf;
  // Drawn right column first: the reading order must not follow drawing order.
  pdf.addPage().content = lines("F1", 10, 320, 700, 12, {"Right column one", "Right column two", "Right column three"}) +
                          lines("F1", 10, 72, 700, 12, {"Left column one", "Left column two", "Left column three"});
  std::vector<PageLayout> pages = layoutPdf(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].flows, (Groups{{"Left column one", "Left column two", "Left column three"},
                                    {"Right column one", "Right column two", "Right column three"}}));
  EXPECT_EQ(pages[0].primaryRotation, 0);
  EXPECT_TRUE(pages[0].leftToRight);
}

TEST(CoalescePdfTest, HeadingAboveAColumn) {
  struct Case {
    const char *name;
    double headingSize;
    Groups flows;
  } cases[] = {
      {"larger heading leads the column", 16, {{"Chapter Title", "Body text one", "Body text two"}}},
      {"smaller heading stands alone", 8, {{"Chapter Title"}, {"Body text one", "Body text two"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::PdfWriter pdf;
    pdf.addPage().content = testing::showText("F1", c.headingSize, 72, 715, "Chapter Title") +
                            lines("F1", 10, 72, 700, 12, {"Body text one", "Body text two"});
    std::vector<PageLayout> pages = layoutPdf(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].flows, c.flows);
    // Sizes 16 and 8 are both too far from 10 to share a block with the body, so there are two
    // blocks either way and only the flows differ.
    EXPECT_EQ(pages[0].blockCount, 2);
  }
}

TEST(CoalescePdfTest, HeadingOverTwoColumnsLeadsBothInTurn) {
  testing::PdfWriter pdf;
  // The title is 30 above the first lines, within the 40 that a heading of size 16 allows.
  pdf.addPage().content = testing::showText("F1", 16, 72, 730, "Title") +
                          lines("F1", 10, 72, 700, 12, {"left one", "left two"}) +
                          lines("F1", 10, 320, 700, 12, {"right one", "right two"});
  std::vector<PageLayout> pages = layoutPdf(pdf);
  ASSERT_EQ(pages.size(), 1u);
  // The right column cannot follow the left one (outside its corridor) but
  // follows the heading once the left column is done.
  EXPECT_EQ(pages[0].flows, (Groups{{"Title", "left one", "left two", "right one", "right two"}}));
}

// At size 10 the reach is 15, so a step of 12 stays inside it and 16 does not. Only the blocks
// change; the reading order is one flow in both cases.
TEST(CoalescePdfTest, LineSpacingOfTwelveJoinsSixteenSeparates) {
  struct Case {
    double step;
    Groups rowOrder;
  } cases[] = {
      {12, {{"Line one", "Line two"}}},
      {16, {{"Line one"}, {"Line two"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    testing::PdfWriter pdf;
    pdf.addPage().content = lines("F1", 10, 72, 700, c.step, {"Line one", "Line two"});
    std::vector<PageLayout> pages = layoutPdf(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].rowOrder, c.rowOrder);
    EXPECT_EQ(pages[0].flows, (Groups{{"Line one", "Line two"}}));
  }
}

// The matrix 0 -1 1 0 turns the writing direction down the page and the top of the letters to the
// right. The line at x 288 is thus 12 below the one at 300 in reading terms and comes second.
TEST(CoalescePdfTest, RotatedOnlyPage) {
  testing::PdfWriter pdf;
  // Text running down the page: rotation 1; two lines, the right one first.
  pdf.addPage().content = "BT /F1 10 Tf 0 -1 1 0 300 700 Tm (Rotated first) Tj ET\n"
                          "BT /F1 10 Tf 0 -1 1 0 288 700 Tm (Rotated second) Tj ET\n";
  std::vector<PageLayout> pages = layoutPdf(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].primaryRotation, 1);
  EXPECT_EQ(pages[0].flows, (Groups{{"Rotated first", "Rotated second"}}));
}

TEST(CoalescePdfTest, MostlyRightToLeftText) {
  testing::PdfWriter pdf;
  // The lower-case text turns into 10 Hebrew letters, which outvote the 3 capitals.
  pdf.addPage().content = lines("F1", 10, 72, 700, 12, {"shalom olam", "ABC"});
  std::vector<PageLayout> pages = layoutPdf(pdf, true);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_FALSE(pages[0].leftToRight);

  testing::PdfWriter balanced;
  // Three Hebrew letters stand against three Latin ones and the digits do not vote, so the tie
  // falls to left to right.
  balanced.addPage().content = lines("F1", 10, 72, 700, 12, {"abc 123", "DEF"});
  pages = layoutPdf(balanced, true);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].leftToRight);
}

TEST(CoalescePdfTest, PagesWithoutWordsAndLaterPages) {
  testing::PdfWriter pdf;
  pdf.addPage().content = "";
  // Spaces alone form no word, so this page must give the same result as one with no content.
  pdf.addPage().content = testing::showText("F1", 10, 72, 700, "   ");
  pdf.addPage().content = lines("F1", 10, 72, 700, 12, {"Third page", "has text"});
  // An empty page after one with text shows that nothing of the earlier layout is carried over.
  pdf.addPage().content = "";
  std::vector<PageLayout> pages = layoutPdf(pdf);
  ASSERT_EQ(pages.size(), 4u);
  for (int i : {0, 1, 3}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(pages[i].flows.empty());
    EXPECT_EQ(pages[i].blockCount, 0);
    EXPECT_EQ(pages[i].primaryRotation, -1);
    EXPECT_TRUE(pages[i].leftToRight);
  }
  EXPECT_EQ(pages[2].flows, (Groups{{"Third page", "has text"}}));
}

TEST(CoalescePdfTest, FakeBoldIsReadOnce) {
  testing::PdfWriter pdf;
  // The trailing space closes the last word, so the second drawing starts
  // whole words instead of continuing a broken run of single characters.
  pdf.addPage().content = testing::showText("F1", 10, 72, 700, "Bold words ") +
                          testing::showText("F1", 10, 72.3, 700.2, "Bold words ") +
                          testing::showText("F1", 10, 72, 688, "plain line");
  std::vector<PageLayout> pages = layoutPdf(pdf);
  ASSERT_EQ(pages.size(), 1u);
  // The second drawing is shifted by 0.3 and 0.2 only, so its words are dropped as copies and the
  // line appears once.
  EXPECT_EQ(pages[0].flows, (Groups{{"Bold words", "plain line"}}));
}

}  // namespace
}  // namespace kestrel
