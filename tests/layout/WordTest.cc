// Words: geometry from the graphics state, character arrays, merging and the
// comparisons along each reading direction.
#include <GfxState.h>
#include <Page.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "layout/LayoutWord.h"

namespace kestrel {
namespace {

// Makes user and device coordinates the same, so the numbers passed to a word can be compared
// directly with its box. Y still grows downward here: the ascent is taken off the baseline.
const double identity[6] = {1, 0, 0, 1, 0, 0};
// The extraction device's page transform for a 612 x 792 page (y down).
const double upsideDown[6] = {1, 0, 0, -1, 0, 792};

// With no font the ascent is 0.95 and the descent 0.35 of the size, so at size 10 on baseline 100
// the box runs from 100 - 9.5 = 90.5 to 100 + 3.5 = 103.5. The primary extent isn't checked, since
// the first addChar sets its start.
TEST(WordTest, ConstructionWithoutFontUsesDefaultAscentAndDescent) {
  LayoutFontInfo noFont(nullptr);
  LayoutWord w(identity, 0, 30, 100, 7, &noFont, 10);
  EXPECT_DOUBLE_EQ(w.minY, 90.5);
  EXPECT_DOUBLE_EQ(w.maxY, 103.5);
  EXPECT_EQ(w.baseline, 100);
  EXPECT_EQ(w.charIndex, 7);
  EXPECT_EQ(w.charSpan, 0);
  EXPECT_EQ(w.charCount, 0);
  EXPECT_EQ(w.charCapacity, LayoutWord::inlineCapacity);
  EXPECT_EQ(w.fontInfo, &noFont);
  EXPECT_EQ(w.fontSize, 10);
  EXPECT_FALSE(w.spaceFollows);
  EXPECT_EQ(w.next, nullptr);
}

// The ascent side turns with the rotation: toward smaller y at 0, larger x at 1, larger y at 2 and
// smaller x at 3. The baseline is therefore a device y for even rotations and a device x for odd
// ones.
TEST(WordTest, SecondaryExtentFollowsRotationThroughTheCtm) {
  // User point (50, 692) is device point (50, 100) on the upside-down page.
  LayoutFontInfo noFont(nullptr);
  struct Case {
    int rotation;
    double lo, hi, baseline;
  } cases[] = {
      {0, 100 - 9.5, 100 + 3.5, 100},  // minY, maxY
      {1, 50 - 3.5, 50 + 9.5, 50},     // minX, maxX
      {2, 100 - 3.5, 100 + 9.5, 100},  // minY, maxY
      {3, 50 - 9.5, 50 + 3.5, 50},     // minX, maxX
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotation);
    LayoutWord w(upsideDown, c.rotation, 50, 692, 0, &noFont, 10);
    double lo = (c.rotation & 1) ? w.minX : w.minY;
    double hi = (c.rotation & 1) ? w.maxX : w.maxY;
    EXPECT_DOUBLE_EQ(lo, c.lo);
    EXPECT_DOUBLE_EQ(hi, c.hi);
    EXPECT_EQ(w.baseline, c.baseline);
  }
}

// At 72 dpi with y flipped, the state maps y 692 to 792 - 692 = 100, the same result as passing
// upsideDown by hand.
TEST(WordTest, ConstructionFromGraphicsStateReadsItsCtm) {
  PDFRectangle box(0, 0, 612, 792);
  GfxState state(72, 72, &box, 0, true);
  LayoutFontInfo noFont(nullptr);
  LayoutWord w(&state, 0, 50, 692, 0, &noFont, 10);
  EXPECT_EQ(w.baseline, 100);
  EXPECT_DOUBLE_EQ(w.minY, 90.5);
}

// At size 0 ascent and descent both vanish and the box would have no thickness; it gets one unit
// instead, from the baseline toward larger coordinates in every rotation.
TEST(WordTest, ZeroFontSizeGivesAOneUnitSecondaryExtent) {
  LayoutFontInfo noFont(nullptr);
  for (int rotation = 0; rotation < 4; ++rotation) {
    SCOPED_TRACE(rotation);
    LayoutWord w(identity, rotation, 40, 100, 0, &noFont, 0);
    if (rotation & 1) {
      EXPECT_EQ(w.minX, 40);
      EXPECT_EQ(w.maxX, 41);
    } else {
      EXPECT_EQ(w.minY, 100);
      EXPECT_EQ(w.maxY, 101);
    }
  }
}

TEST(WordTest, FirstCharacterFixesTheStartAndOnlyTheLastFarEdgeSurvives) {
  LayoutFontInfo noFont(nullptr);
  LayoutWord w(identity, 0, 10, 100, 0, &noFont, 10);
  w.addChar(10, 100, 5, 0, 'a');
  // Starts before the first character, yet minX stays 10. The far edge is replaced, not maximised:
  // 8 + 5 = 13, although 'a' had already reached 15.
  w.addChar(8, 100, 5, 0, 'b');
  EXPECT_EQ(w.minX, 10);
  EXPECT_EQ(w.maxX, 13);
  EXPECT_EQ(w.chars[0], 'a');
  EXPECT_EQ(w.chars[1], 'b');
  EXPECT_EQ(w.charSpan, 0);  // counted by the caller

  // Rotations 2 and 3 advance by negative amounts, so the start is the maximum edge and the far
  // edge the minimum: 50 - 6 = 44 here, and 93 - 7 = 86 for r3.
  LayoutWord r2(identity, 2, 50, 100, 0, &noFont, 10);
  r2.addChar(50, 100, -6, 0, 'x');
  EXPECT_EQ(r2.maxX, 50);
  EXPECT_EQ(r2.minX, 44);

  LayoutWord r1(identity, 1, 50, 100, 0, &noFont, 10);
  r1.addChar(50, 100, 0, 7, 'x');
  r1.addChar(50, 107, 0, 7, 'y');
  EXPECT_EQ(r1.minY, 100);
  EXPECT_EQ(r1.maxY, 114);

  LayoutWord r3(identity, 3, 50, 100, 0, &noFont, 10);
  r3.addChar(50, 100, 0, -7, 'x');
  r3.addChar(50, 93, 0, -7, 'y');
  EXPECT_EQ(r3.maxY, 100);
  EXPECT_EQ(r3.minY, 86);
}

TEST(WordTest, CharacterArraysGrowSixteenAtATimeAndKeepTheirContents) {
  LayoutFontInfo noFont(nullptr);
  LayoutWord w(identity, 0, 0, 100, 0, &noFont, 10);
  int growths = 0;
  for (int i = 0; i < 40; ++i) {
    int before = w.charCapacity;
    w.addChar(i * 2, 100, 2, 0, 'a' + i % 26);
    if (w.charCapacity != before) {
      ++growths;
      EXPECT_EQ(w.charCapacity, before + 16) << i;
      EXPECT_EQ(before, i) << "grew before the array was full";
    }
  }
  // Two growths within 40 characters need an inline capacity of at most 23; raising it beyond that
  // fails here even if growth itself still works.
  EXPECT_GE(growths, 2);
  ASSERT_EQ(w.charCount, 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(w.chars[i], static_cast<Unicode>('a' + i % 26)) << i;
  EXPECT_EQ(w.maxX, 80);
}

TEST(WordTest, MergeAppendsCharactersAndWidensTheBox) {
  LayoutFontInfo noFont(nullptr);
  LayoutWord a(identity, 0, 0, 100, 3, &noFont, 10);
  a.addChar(0, 100, 5, 0, 'a');
  a.charSpan = 2;
  LayoutWord b(identity, 0, 7, 101, 5, &noFont, 12);
  b.addChar(7, 101, 5, 0, 'b');
  b.charSpan = 1;
  b.spaceFollows = true;

  a.merge(b);
  EXPECT_EQ(a.charCount, 2);
  EXPECT_EQ(a.chars[1], 'b');
  EXPECT_EQ(a.maxX, 12);
  EXPECT_EQ(a.minX, 0);
  EXPECT_EQ(a.charSpan, 3);
  // The larger font of b reaches past a on both sides: 101 - 11.4 = 89.6 against 90.5, and 101 +
  // 4.2 = 105.2 against 103.5.
  EXPECT_DOUBLE_EQ(a.minY, 101 - 0.95 * 12);
  EXPECT_DOUBLE_EQ(a.maxY, 101 + 0.35 * 12);
  // What merge must leave alone.
  EXPECT_EQ(a.baseline, 100);
  EXPECT_EQ(a.charIndex, 3);
  EXPECT_EQ(a.fontSize, 10);
  EXPECT_FALSE(a.spaceFollows);
  EXPECT_EQ(a.rotation, 0);
  // The other word is unchanged.
  EXPECT_EQ(b.charCount, 1);
  EXPECT_EQ(b.maxX, 12);
}

TEST(WordTest, MergesPastTheArraysKeepEveryCharacterInOrder) {
  LayoutFontInfo noFont(nullptr);
  // A full word takes a three-character one, then single characters one at
  // a time, as the line join feeds fragments.
  LayoutWord a(identity, 0, 0, 100, 0, &noFont, 10);
  // Read from the word rather than written as a number, so the merge starts exactly at the point
  // where no slot is left.
  const int full = a.charCapacity;
  for (int i = 0; i < full; ++i) a.addChar(i, 100, 1, 0, 'a');
  LayoutWord b(identity, 0, 20, 100, 0, &noFont, 10);
  for (int i = 0; i < 3; ++i) b.addChar(20 + i, 100, 1, 0, 'b' + i);
  a.merge(b);
  ASSERT_EQ(a.charCount, full + 3);
  EXPECT_EQ(a.chars[full - 1], 'a');
  EXPECT_EQ(a.chars[full], 'b');
  EXPECT_EQ(a.chars[full + 2], 'd');
  EXPECT_EQ(a.maxX, 23);
  for (int i = 0; i < 100; ++i) {
    LayoutWord one(identity, 0, 30 + i, 100, 0, &noFont, 10);
    one.addChar(30 + i, 100, 1, 0, 'A' + i % 26);
    a.merge(one);
  }
  ASSERT_EQ(a.charCount, full + 103);
  ASSERT_GE(a.charCapacity, a.charCount);
  EXPECT_EQ(a.chars[full + 2], 'd');
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.chars[full + 3 + i], static_cast<Unicode>('A' + i % 26)) << i;
  EXPECT_EQ(a.maxX, 130);
  // A word with room left takes another in place.
  LayoutWord c(identity, 0, 0, 100, 0, &noFont, 10);
  c.addChar(0, 100, 1, 0, 'c');
  c.merge(b);
  ASSERT_EQ(c.charCount, 4);
  EXPECT_EQ(c.chars[0], 'c');
  EXPECT_EQ(c.chars[3], 'd');
}

TEST(WordTest, CompareStartAndGapFollowTheReadingDirection) {
  LayoutFontInfo noFont(nullptr);
  // Sets only the extent along the reading direction, which is all these comparisons depend on.
  // The caller owns the word and must delete it.
  auto word = [&](int rotation, double lo, double hi) {
    LayoutWord *w = new LayoutWord(identity, rotation, 0, 0, 0, &noFont, 10);
    if (rotation & 1) {
      w->minY = lo;
      w->maxY = hi;
    } else {
      w->minX = lo;
      w->maxX = hi;
    }
    return w;
  };
  // The lo and hi values are x for even rotations and y for odd ones. The gap runs from a's far
  // edge to b's start: 18 - 20 = -2 in the first row, and 40 - 30 = 10 in the first row of
  // rotation 2, where a ends at its minX.
  struct Case {
    int rotation;
    double aLo, aHi, bLo, bHi;
    int compare;
    double gap;
  } cases[] = {
      {0, 10, 20, 18, 30, -1, -2},  // b starts inside a: overlap of 2
      {0, 10, 20, 10, 15, 0, -10},  // equal starts
      {0, 25, 30, 10, 20, 1, -20},
      {1, 10, 20, 25, 30, -1, 5},
      {2, 40, 50, 20, 30, -1, 10},  // right to left: larger maxX starts first
      {2, 40, 50, 30, 50, 0, -10},
      {3, 40, 50, 60, 70, 1, -30},  // bottom to top: larger maxY starts first
      {3, 40, 50, 20, 30, -1, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rotation << " " << c.aLo << ".." << c.aHi);
    LayoutWord *a = word(c.rotation, c.aLo, c.aHi);
    LayoutWord *b = word(c.rotation, c.bLo, c.bHi);
    EXPECT_EQ(a->compareStart(*b), c.compare);
    // Swapping the words must flip the sign, or an ordering built on this comparison would
    // contradict itself. The gap has no such symmetry: in the first row b to a would give 10 - 30
    // = -20.
    EXPECT_EQ(b->compareStart(*a), -c.compare);
    EXPECT_EQ(a->gapTo(*b), c.gap);
    delete a;
    delete b;
  }
  // A NaN start is neither less nor greater than anything, so it compares as equal from both
  // sides.
  LayoutWord *a = word(0, std::nan(""), 1);
  LayoutWord *b = word(0, 5, 6);
  EXPECT_EQ(a->compareStart(*b), 0);
  EXPECT_EQ(b->compareStart(*a), 0);
  delete a;
  delete b;
}

TEST(WordTest, FontRecordWithoutFontMatchesAStateWithoutFontUntilRetired) {
  PDFRectangle box(0, 0, 612, 792);
  GfxState state(72, 72, &box, 0, true);
  LayoutFontInfo noFont(nullptr);
  EXPECT_TRUE(noFont.matches(&state));
  EXPECT_TRUE(noFont.matches(nullptr));
  // Retiring ends the match although the font is unchanged, so a retired record is no longer taken
  // for the current one.
  noFont.retire();
  EXPECT_FALSE(noFont.matches(&state));
}

}  // namespace
}  // namespace kestrel
