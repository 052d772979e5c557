// Blocks: duplicate removal, line forming and line order, and the position
// tests that page coalescing orders blocks with.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "LayoutTestWords.h"
#include "layout/LayoutBlock.h"
#include "layout/LayoutLine.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"

namespace kestrel {
namespace {

using testing::blockLines;
using testing::makeWord;
using testing::wordAt;

using Lines = std::vector<std::string>;

class BlockTest : public ::testing::Test {
 protected:
  BlockTest() {
    page.pageWidth = 612;
    page.pageHeight = 792;
    page.primaryRotation = 0;
  }

  // Words that survived line building, in line order.
  static std::vector<const LayoutWord *> lineWords(const LayoutBlock &block) {
    std::vector<const LayoutWord *> words;
    for (const LayoutLine *line = block.lines; line; line = line->next)
      for (const LayoutWord *w = line->words; w; w = w->next) words.push_back(w);
    return words;
  }

  static bool holdsWords(const LayoutWordPool &pool) {
    for (int b = pool.arrayMin; b <= pool.arrayMax; ++b)
      if (pool.bucketHead(b)) return true;
    return false;
  }

  LayoutPage page;
  LayoutFontInfo font{nullptr};
};

TEST_F(BlockTest, ConstructionAndAddWordGrowTheBox) {
  LayoutBlock block(&page, 0);
  EXPECT_EQ(block.corridorMin, 0);
  EXPECT_EQ(block.corridorMax, 612);
  EXPECT_GT(block.minX, block.maxX);
  block.addWord(wordAt("ab", 100, 200, 10, &font));  // x 100..110, y 190.5..203.5
  EXPECT_EQ(block.minX, 100);
  EXPECT_EQ(block.maxX, 110);
  block.addWord(wordAt("cd", 50, 220, 10, &font));  // x 50..60
  EXPECT_EQ(block.minX, 50);
  EXPECT_EQ(block.maxX, 110);
  EXPECT_DOUBLE_EQ(block.minY, 190.5);
  EXPECT_DOUBLE_EQ(block.maxY, 223.5);
  EXPECT_FALSE(block.wordPool.isEmpty());
}

// A rotation-0 word drawn twice (fake bold): size 10, so copies closer than
// 1 along the line and 2 across it are the same word.
TEST_F(BlockTest, DuplicatesWithinTheTolerancesAreRemoved) {
  struct Case {
    const char *name;
    const char *copyText;
    double dx, dy;
    int survivors;
    int firstSurvivorIndex;  // charIndex: original 0, copy 1
  } cases[] = {
      {"shifted right and down", "word", 0.9, 1.9, 1, 0},
      {"shifted 1.0 along the line", "word", 1.0, 0, 2, 0},
      {"shifted 2.0 across the line", "word", 0, 2.0, 2, 0},
      {"copy starts earlier, visited first", "word", -0.9, 0, 1, 1},
      {"copy on a lower bucket, visited first", "word", 0.5, -1.9, 1, 1},
      {"one code point differs", "wore", 0, 0, 2, 0},
      {"one character more", "words", 0, 0, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LayoutBlock block(&page, 0);
    block.addWord(wordAt("word", 100, 101, 10, &font, 0));
    block.addWord(wordAt(c.copyText, 100 + c.dx, 101 + c.dy, 10, &font, 1));
    block.buildLines();
    std::vector<const LayoutWord *> words = lineWords(block);
    ASSERT_EQ(static_cast<int>(words.size()), c.survivors);
    EXPECT_EQ(words[0]->charIndex, c.firstSurvivorIndex);
    EXPECT_FALSE(holdsWords(block.wordPool));
  }
}

TEST_F(BlockTest, EveryCopyOfAWordGoesAndTheBoxKeepsThem) {
  LayoutBlock block(&page, 0);
  block.addWord(wordAt("bold", 100, 101, 10, &font, 0));
  block.addWord(wordAt("bold", 100.3, 101.2, 10, &font, 1));
  block.addWord(wordAt("bold", 100.6, 101.4, 10, &font, 2));
  block.addWord(wordAt("bold", 99.7, 101, 10, &font, 3));
  block.buildLines();
  std::vector<const LayoutWord *> words = lineWords(block);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0]->charIndex, 3);  // starts earliest, so visited first
  EXPECT_EQ(block.minX, 99.7);
  EXPECT_EQ(block.maxX, 120.6);
  EXPECT_EQ(blockLines(block), Lines{"bold"});
  EXPECT_EQ(block.charTotal, 4);
}

// Rotations 1 and 2 look for copies from the word's baseline minus the
// tolerance upward, which never leaves the word's own bucket.
TEST_F(BlockTest, DuplicateSearchBucketsFollowTheRotation) {
  struct Case {
    int rotation;
    double baseline, copyBaseline;
    int survivors;
  } cases[] = {
      {0, 101, 101.5, 1},  // bucket 25 both
      {2, 101, 101.5, 2},  // limit 99 lies in bucket 24: nothing searched
      {2, 103, 103.5, 1},  // limit 101 lies in bucket 25, the word's own
      {1, 103, 103.5, 1},
      {1, 103, 104.5, 2},  // the copy is in bucket 26
      {3, 103, 104.5, 1},  // rotation 3 searches upward
      {0, 103, 104.5, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation << " " << c.baseline << "/" << c.copyBaseline);
    LayoutBlock block(&page, c.rotation);
    block.addWord(makeWord("dup", c.rotation, 300, c.baseline, 10, &font, 0, 5));
    block.addWord(makeWord("dup", c.rotation, 300, c.copyBaseline, 10, &font, 1, 5));
    block.buildLines();
    EXPECT_EQ(static_cast<int>(lineWords(block).size()), c.survivors);
  }
}

// The line's first word "aaa" spans x 100..115 on baseline 100, size 10: a
// word joins when its baseline is within 5 and its gap within [-2, 15).
TEST_F(BlockTest, WordsJoinALineWithinTheBaselineAndGapReach) {
  struct Case {
    const char *name;
    double gap, dy;
    Lines lines;
  } cases[] = {
      {"near", 14.9, 4.9, {"aaa bbb"}},
      {"baseline 5 above", 1, -5, {"aaa bbb"}},
      {"gap of exactly 15", 15, 0, {"aaa", "bbb"}},
      {"baseline 5.1 below", 1, 5.1, {"aaa", "bbb"}},
      {"overlap of 2", -2, 0, {"aaabbb"}},
      {"overlap of 2.1", -2.1, 0, {"aaa", "bbb"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LayoutBlock block(&page, 0);
    block.addWord(wordAt("aaa", 100, 100, 10, &font, 0));
    block.addWord(wordAt("bbb", 115 + c.gap, 100 + c.dy, 10, &font, 3));
    block.buildLines();
    EXPECT_EQ(blockLines(block), c.lines);
  }
}

TEST_F(BlockTest, NextWordIsTheEarliestFirstCandidateOfTheBuckets) {
  // Both follow "aaa" (x 100..115) within reach: "far" (x 125, bucket 25)
  // and "n" (x 117..122, bucket 26). The earlier start wins over the earlier
  // bucket; taking "far" first would leave "n" behind as its own line.
  LayoutBlock block(&page, 0);
  block.addWord(wordAt("aaa", 100, 103, 10, &font, 0));  // bucket 25
  block.addWord(wordAt("far", 125, 102, 10, &font, 8));
  block.addWord(wordAt("n", 117, 104.5, 10, &font, 4));  // bucket 26
  block.buildLines();
  EXPECT_EQ(blockLines(block), Lines{"aaa n far"});
  EXPECT_FALSE(holdsWords(block.wordPool));
}

// With c the first non-empty bucket, the first words of buckets c..c+3
// compete to start a line; c+4 does not.
TEST_F(BlockTest, LineSeedComesFromTheFirstFourBuckets) {
  struct Case {
    double earlyBaseline;
    const char *builtLast;
  } cases[] = {
      {112, "late"},   // bucket 28 = c + 3: "early" starts the first line
      {116, "early"},  // bucket 29 = c + 4: "late" starts the first line
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.earlyBaseline);
    LayoutBlock block(&page, 0);
    block.addWord(wordAt("late", 50, 100, 10, &font, 0));  // bucket 25
    block.addWord(wordAt("early", 10, c.earlyBaseline, 10, &font, 9));
    block.buildLines();
    EXPECT_EQ(blockLines(block), (Lines{"late", "early"}));
    ASSERT_NE(block.lastInsertedLine, nullptr);
    EXPECT_EQ(testing::lineText(*block.lastInsertedLine), c.builtLast);
  }
}

TEST_F(BlockTest, LineOrderFollowsTheRotation) {
  struct Case {
    int rotation;
    Lines lines;
  } cases[] = {
      {0, {"p", "q", "r"}},
      {1, {"r", "q", "p"}},
      {2, {"r", "q", "p"}},
      {3, {"p", "q", "r"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotation);
    LayoutBlock block(&page, c.rotation);
    block.addWord(makeWord("q", c.rotation, 300, 120, 10, &font, 1, 5));
    block.addWord(makeWord("r", c.rotation, 300, 140, 10, &font, 2, 5));
    block.addWord(makeWord("p", c.rotation, 300, 100, 10, &font, 0, 5));
    block.buildLines();
    EXPECT_EQ(blockLines(block), c.lines);
  }
}

TEST_F(BlockTest, LineBuiltLaterGoesBeforeAnEqualOne) {
  // Equal baseline and start. "xyz" (added later) heads the bucket and is
  // built first; "abc" overlaps it too much to join and is built second.
  LayoutBlock block(&page, 0);
  block.addWord(wordAt("abc", 100, 100, 10, &font, 0));
  block.addWord(wordAt("xyz", 100, 100, 10, &font, 4));
  block.buildLines();
  EXPECT_EQ(blockLines(block), (Lines{"abc", "xyz"}));
  EXPECT_EQ(testing::lineText(*block.lastInsertedLine), "abc");
}

TEST_F(BlockTest, EqualBaselinesAreOrderedByStart) {
  LayoutBlock block(&page, 0);
  block.addWord(wordAt("one", 100, 100, 10, &font, 0));
  block.addWord(wordAt("two", 130, 100, 10, &font, 4));  // gap 15: a line of its own
  block.buildLines();
  EXPECT_EQ(blockLines(block), (Lines{"one", "two"}));
}

TEST_F(BlockTest, CharTotalSumsTheLines) {
  LayoutBlock block(&page, 0);
  block.addWord(wordAt("abcde", 100, 100, 10, &font, 0));
  block.addWord(wordAt("fghijkl", 100, 120, 10, &font, 6));
  block.buildLines();
  EXPECT_EQ(blockLines(block), (Lines{"abcde", "fghijkl"}));
  EXPECT_EQ(block.charTotal, 12);
  // Every word went into a line, and the emptied pool gave back its buckets.
  EXPECT_TRUE(block.wordPool.isEmpty());
  EXPECT_EQ(block.wordPool.buckets, nullptr);
  EXPECT_EQ(block.firstFontSize(), 10);
}

TEST_F(BlockTest, HostileGeometryStillPlacesEveryWord) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  LayoutBlock block(&page, 0);
  int added = 0;
  double values[] = {nan, inf, -inf, 1e300, -1e300, 0, 100};
  for (double a : values) {
    for (double b : values) {
      block.addWord(wordAt("w" + std::to_string(added), a, b, (added % 3 == 0) ? nan : 10, &font, added));
      ++added;
    }
  }
  block.addWord(wordAt("huge", 5, 5, 1e300, &font, added++));
  block.buildLines();
  int words = static_cast<int>(lineWords(block).size());
  EXPECT_EQ(words, added);  // all texts differ: none is a duplicate
  EXPECT_TRUE(block.wordPool.isEmpty());
}

// Position tests for page coalescing. Boxes are set directly.
void setBox(LayoutBlock &b, double minX, double maxX, double minY, double maxY) {
  b.minX = minX;
  b.maxX = maxX;
  b.minY = minY;
  b.maxY = maxY;
}

TEST_F(BlockTest, NarrowCorridorByNeighboursSharingTheRows) {
  struct Case {
    const char *name;
    double minX, maxX, minY, maxY;
    double corridorMin, corridorMax;
  } cases[] = {
      {"overlapping on the left", 20, 120, 110, 130, 100, 612},
      {"left of it", 20, 80, 110, 130, 80, 612},
      {"right of it", 250, 300, 90, 110, 0, 250},
      {"wider on both sides", 20, 300, 110, 130, 100, 200},
      {"not sharing its rows", 20, 80, 121, 130, 0, 612},
      {"touching its rows only", 20, 80, 120, 130, 0, 612},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LayoutBlock a(&page, 0);
    LayoutBlock b(&page, 0);
    setBox(a, 100, 200, 100, 120);
    setBox(b, c.minX, c.maxX, c.minY, c.maxY);
    a.narrowCorridor(b);
    EXPECT_EQ(a.corridorMin, c.corridorMin);
    EXPECT_EQ(a.corridorMax, c.corridorMax);
  }
}

TEST_F(BlockTest, CorridorOnlyNarrows) {
  LayoutBlock a(&page, 0);
  LayoutBlock b(&page, 0);
  LayoutBlock c(&page, 0);
  setBox(a, 100, 200, 100, 120);
  setBox(b, 20, 80, 100, 120);
  setBox(c, 20, 50, 100, 120);
  a.narrowCorridor(b);
  a.narrowCorridor(c);
  EXPECT_EQ(a.corridorMin, 80);
  // Rotated pages narrow along y.
  page.primaryRotation = 1;
  LayoutBlock d(&page, 1);
  LayoutBlock e(&page, 1);
  setBox(d, 100, 120, 100, 200);
  setBox(e, 110, 130, 300, 400);
  d.narrowCorridor(e);
  EXPECT_EQ(d.corridorMin, 0);
  EXPECT_EQ(d.corridorMax, 300);
}

TEST_F(BlockTest, LiesBelowNeedsCorridorAndProgress) {
  LayoutBlock top(&page, 0);
  LayoutBlock below(&page, 0);
  setBox(top, 100, 200, 100, 120);
  top.corridorMin = 90;
  top.corridorMax = 250;
  setBox(below, 90, 250, 130, 150);
  EXPECT_TRUE(below.liesBelow(top));
  below.minY = 100;  // same top edge
  EXPECT_FALSE(below.liesBelow(top));
  below.minY = 130;
  below.minX = 89;
  EXPECT_FALSE(below.liesBelow(top));
  below.minX = 90;
  below.maxX = 251;
  EXPECT_FALSE(below.liesBelow(top));

  // Primary rotation 1: lines follow leftward.
  page.primaryRotation = 1;
  setBox(top, 300, 320, 100, 200);
  top.corridorMin = 100;
  top.corridorMax = 200;
  setBox(below, 270, 290, 100, 200);
  EXPECT_TRUE(below.liesBelow(top));
  below.maxX = 320;
  EXPECT_FALSE(below.liesBelow(top));
}

TEST_F(BlockTest, StartGapAndRowOrderPerRotation) {
  struct Case {
    int rotation;
    int compareStart;
    double secondaryGap;
    int rowOrder;
  } cases[] = {
      // a: x 10..20, y 30..40; b: x 15..50, y 45..60
      {0, -1, 5, -1},   // minX 10 < 15; b.minY - a.maxY; a.minY < b.minY
      {1, -1, -40, 1},  // minY 30 < 45; a.minX - b.maxX; b.maxX - a.maxX > 0
      {2, 1, -30, 1},   // b.maxX - a.maxX > 0; a.minY - b.maxY; b.minY - a.minY > 0
      {3, 1, -5, -1},   // b.maxY - a.maxY > 0; b.minX - a.maxX; a.maxX - b.maxX < 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotation);
    page.primaryRotation = c.rotation;
    LayoutBlock a(&page, c.rotation);
    LayoutBlock b(&page, c.rotation);
    setBox(a, 10, 20, 30, 40);
    setBox(b, 15, 50, 45, 60);
    EXPECT_EQ(a.compareStart(b), c.compareStart);
    EXPECT_EQ(a.secondaryGap(b), c.secondaryGap);
    LayoutBlock *pa = &a;
    LayoutBlock *pb = &b;
    EXPECT_EQ(LayoutBlock::compareRowOrder(&pa, &pb), c.rowOrder);
    EXPECT_EQ(LayoutBlock::compareRowOrder(&pb, &pa), -c.rowOrder);
  }
}

TEST_F(BlockTest, RowOrderConsultsTheSecondKeyOnlyOnExactTies) {
  page.primaryRotation = 0;
  LayoutBlock a(&page, 0);
  LayoutBlock b(&page, 0);
  LayoutBlock *pa = &a;
  LayoutBlock *pb = &b;
  setBox(a, 50, 60, 100, 110);
  setBox(b, 10, 20, 100, 110);
  EXPECT_EQ(LayoutBlock::compareRowOrder(&pa, &pb), 1);
  b.minY = 100.000001;
  EXPECT_EQ(LayoutBlock::compareRowOrder(&pa, &pb), -1);
  b.minY = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(LayoutBlock::compareRowOrder(&pa, &pb), 0);
}

}  // namespace
}  // namespace kestrel
