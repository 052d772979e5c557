// Character intake fed directly with a graphics state, for exact control of
// positions and advances: word breaks at their thresholds, spacing removal,
// tiny characters, split and reversed advances, and hostile numbers.
#include <GfxState.h>
#include <Page.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"
#include "support/LayoutDriver.h"

namespace kestrel {
namespace {

using testing::pageWords;
using testing::pageWordTexts;
using testing::wordText;

// Non-finite inputs for the tests below: both go in as positions and advances, and nan also goes
// into the CTM when the font size is worked out.
const double nan = std::nan("");
const double inf = std::numeric_limits<double>::infinity();

// Text matrices that give each rotation on the upside-down page.
const double rotationMatrices[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
// Device direction of reading, per rotation.
const double forward[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// Holds a 612 by 792 page at 72 dpi with a font size of 10 and no font object, so thresholds can
// be worked out by hand. Google Test builds a new fixture for each test, so settings changed on
// the state or the page do not leak into the next one.
class IntakeStateTest : public ::testing::Test {
 protected:
  IntakeStateTest() : box(0, 0, 612, 792), state(72, 72, &box, 0, true) {
    state.setFont(nullptr, 10);
    newPage();
  }

  // Starts a page whose text runs in the given rotation. The order matters: startPage reads the
  // state and clears the current font, so updateFont has to follow it. Only the text matrix is
  // reset here; character spacing, scaling and font set on the state carry over. Words left from
  // an unfinished page are dropped.
  void newPage(int rotation = 0) {
    const double *m = rotationMatrices[rotation];
    state.setTextMat(m[0], m[1], m[2], m[3], 0, 0);
    page.startPage(&state);
    page.updateFont(&state);
  }

  // One character with its origin at device point (X, Y) and device advance
  // (W, H); the page transform is [1 0 0 -1 0 792].
  void draw(double X, double Y, double W, double H, Unicode u, CharCode code = 'x') {
    // Undoes the page's vertical flip so that tests can think in device space: device Y 100 goes
    // in as user y 692, and a downward advance H as -H. The pointer to u is valid only during the
    // call.
    page.addChar(&state, X, 792 - Y, W, -H, code, &u, 1);
  }
  // For a code that maps to several code points, or to none: an empty vector passes a length of 0.
  void drawCodes(double X, double Y, double W, double H, const std::vector<Unicode> &u, CharCode code = 'x') {
    page.addChar(&state, X, 792 - Y, W, -H, code, u.data(), static_cast<int>(u.size()));
  }

  // Declared before the state because members are constructed in declaration order and the state's
  // constructor is given the box's address.
  PDFRectangle box;
  GfxState state;
  LayoutPage page;
};

TEST_F(IntakeStateTest, FreshPageIsEmpty) {
  EXPECT_EQ(page.pageWidth, 612);
  EXPECT_EQ(page.pageHeight, 792);
  EXPECT_EQ(page.openWord, nullptr);
  // The fixture's updateFont has already made one record, even though the state's font is null.
  // Calling endPage twice below shows that a second call on a finished page does no harm.
  EXPECT_EQ(page.fontCount, 1);
  ASSERT_NE(page.currentFont, nullptr);
  EXPECT_EQ(page.currentFont->font, nullptr);
  EXPECT_EQ(page.currentFontSize, 10);
  page.endPage();
  page.endPage();
  for (LayoutWordPool *pool : page.pools) EXPECT_TRUE(pool->isEmpty());

  // A page that was never started already owns its pools, and starting it without a state gives it
  // a zero size.
  LayoutPage fresh;
  EXPECT_EQ(fresh.fontCount, 0);
  EXPECT_EQ(fresh.fontCapacity, 8);
  EXPECT_EQ(fresh.currentFont, nullptr);
  for (LayoutWordPool *pool : fresh.pools) ASSERT_NE(pool, nullptr);
  fresh.startPage(nullptr);
  EXPECT_EQ(fresh.pageWidth, 0);
  EXPECT_EQ(fresh.pageHeight, 0);
}

TEST_F(IntakeStateTest, BreakThresholdsInEveryRotation) {
  // The first character starts at (300, 300) with advance 5 at font size 10:
  // a gap up to 1 and an overlap down to -2 keep the word, so does a baseline
  // shift of 0.5.
  struct Case {
    double gap, shift;
    bool breaks;
  } cases[] = {{1.0, 0, false},  {1.01, 0, true},  {-2.0, 0, false}, {-2.01, 0, true}, {0, 0.5, false},
               {0, -0.5, false}, {0, 0.51, true},  {0, -0.51, true}, {0, 0, false}};
  for (int rotation = 0; rotation < 4; ++rotation) {
    const double fx = forward[rotation][0], fy = forward[rotation][1];
    for (const Case &c : cases) {
      SCOPED_TRACE(::testing::Message() << "rotation " << rotation << " gap " << c.gap << " shift " << c.shift);
      newPage(rotation);
      // In rotation 1, for example, this character runs from (300, 300) to (300, 305). A gap of
      // 1.01 then puts the second at (300, 306.01), and a shift of 0.51 moves its X to 300.51
      // instead.
      draw(300, 300, 5 * fx, 5 * fy, 'a');
      double along = 5 + c.gap;
      // The baseline is y for rotations 0 and 2, x for 1 and 3.
      double X = 300 + along * fx + (rotation & 1 ? c.shift : 0);
      double Y = 300 + along * fy + (rotation & 1 ? 0 : c.shift);
      draw(X, Y, 5 * fx, 5 * fy, 'b');
      page.endPage();
      std::vector<const LayoutWord *> words = pageWords(page);
      ASSERT_EQ(words.size(), c.breaks ? 2u : 1u);
      EXPECT_EQ(words[0]->rotation, rotation);
      // Read after endPage, so the flag for the last character outlives the end of the page.
      EXPECT_EQ(page.lastCharBroke, c.breaks);
      if (!c.breaks) EXPECT_EQ(wordText(*words[0]), "ab");
    }
  }
}

// The advance is zero, so the rotation can only come from the text matrix. When its horizontal and
// vertical parts are equal the vertical one wins; at 0.999 against 1 the horizontal one does.
TEST_F(IntakeStateTest, EqualMagnitudesAt45DegreesGiveAVerticalRotation) {
  struct Case {
    double t[4];
    int rotation;
  } cases[] = {{{1, 1, -1, 1}, 3}, {{1, -1, 1, 1}, 1}, {{1, 0.999, -0.999, 1}, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotation);
    state.setTextMat(c.t[0], c.t[1], c.t[2], c.t[3], 0, 0);
    page.startPage(&state);
    page.updateFont(&state);
    draw(300, 300, 0, 0, 'a');
    ASSERT_NE(page.openWord, nullptr);
    EXPECT_EQ(page.openWord->rotation, c.rotation);
  }
}

TEST_F(IntakeStateTest, AfterABreakEachCharacterIsAWordUntilASpace) {
  draw(100, 100, 5, 0, 'a');
  draw(110, 100, 5, 0, 'b');  // gap 5: break
  draw(115, 100, 5, 0, 'c');  // touching, but the run has broken
  draw(120, 100, 5, 0, 'd');
  // The space ends the broken run, so e and f can join again. It has index 4 and is counted in the
  // span of d, which is why that span is 2 and the next word starts at index 5.
  draw(125, 100, 3, 0, ' ', 32);
  draw(128, 100, 5, 0, 'e');
  draw(133, 100, 5, 0, 'f');
  page.endPage();
  std::vector<const LayoutWord *> words = pageWords(page);
  EXPECT_EQ(pageWordTexts(page), (std::vector<std::string>{"a", "b", "c", "d", "ef"}));
  ASSERT_EQ(words.size(), 5u);
  int indices[] = {0, 1, 2, 3, 5};
  int spans[] = {1, 1, 1, 2, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(words[i]->charIndex, indices[i]) << i;
    EXPECT_EQ(words[i]->charSpan, spans[i]) << i;
  }
  EXPECT_EQ(page.nextCharIndex, 7);
}

TEST_F(IntakeStateTest, PageTestAcceptsTheBorderAndDropsWithoutAnIndex) {
  struct Case {
    double X, Y;
    bool accepted;
  } cases[] = {{612, 100, true},  {0, 0, true},       {612, 792, true}, {-0.001, 100, false},
               {612.001, 100, false}, {100, -0.001, false}, {100, 792.001, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.X << ", " << c.Y);
    newPage();
    draw(c.X, c.Y, 5, 0, 'a');
    EXPECT_EQ(page.nextCharIndex, c.accepted ? 1 : 0);
    // A dropped character opens no word.
    EXPECT_EQ(page.openWord != nullptr, c.accepted);
    page.endPage();
    EXPECT_EQ(pageWords(page).size(), c.accepted ? 1u : 0u);
  }

  // The next kept character begins its word at its own place, not at the
  // place of a character dropped before it.
  newPage();
  // Left of the page, so dropped. Had it opened a word, the baseline below would be 300 rather
  // than 100.
  draw(-10, 300, 5, 0, 'x');
  draw(100, 100, 5, 0, 'i');
  draw(105, 100, 5, 0, 'n');
  page.endPage();
  std::vector<const LayoutWord *> words = pageWords(page);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(wordText(*words[0]), "in");
  EXPECT_EQ(words[0]->baseline, 100);
  // Without a font the box reaches 0.95 of the size above the baseline: 100 - 0.95 * 10 = 90.5.
  EXPECT_DOUBLE_EQ(words[0]->minY, 90.5);
}

TEST_F(IntakeStateTest, OwnAdvanceLosesCharacterAndWordSpacing) {
  struct Case {
    CharCode code;
    Unicode u;
    double charSpace, wordSpace, scalingPercent, t0;
    double dx;  // user-space advance as drawn, spacing included
    // The drawn advance less the spacing, after scaling. For code 32 at 50 percent: 4 - (1 + 2) *
    // 0.5 = 2.5. In the last row the text matrix doubles the spacing as well: 12 - 1 * 2 = 10.
    double ownWidth;
  } cases[] = {
      {'a', 'a', 1, 2, 100, 1, 6, 5},    // character spacing only
      {32, 'X', 1, 2, 100, 1, 8, 5},     // code 32: word spacing too, though stored as X
      {'a', 'a', 1, 2, 50, 1, 3, 2.5},   // spacing scaled horizontally
      {32, 'X', 1, 2, 50, 1, 4, 2.5},
      {'a', 'a', 1, 0, 100, 2, 12, 10},  // spacing in text space
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " Tz " << c.scalingPercent << " t0 " << c.t0);
    newPage();
    state.setCharSpace(c.charSpace);
    state.setWordSpace(c.wordSpace);
    state.setHorizScaling(c.scalingPercent);
    // Must come after newPage, which puts the matrix back to unit scale, and before updateFont, so
    // that the font is taken under the new matrix.
    state.setTextMat(c.t0, 0, 0, 1, 0, 0);
    page.updateFont(&state);
    draw(100, 100, c.dx, 0, c.u, c.code);
    ASSERT_NE(page.openWord, nullptr);
    ASSERT_EQ(page.openWord->charCount, 1);
    EXPECT_DOUBLE_EQ(page.openWord->maxX, 100 + c.ownWidth);
    EXPECT_EQ(page.openWord->chars[0], c.u);
    // newPage resets the text matrix only, so without this the next row's page would start under
    // this row's spacing and scaling.
    state.setCharSpace(0);
    state.setWordSpace(0);
    state.setHorizScaling(100);
  }
}

// The code point decides what a space is, not the character code, so '~' mapped to U+0020 ends a
// word too. The first space after a word is counted in its span; the one at index 4 meets no word
// and only uses up an index, so c starts at 5.
TEST_F(IntakeStateTest, SpaceEndsTheWordAndCountsInItsSpan) {
  draw(100, 100, 5, 0, 'a');
  draw(105, 100, 5, 0, 0x20, '~');  // another code mapped to U+0020
  draw(110, 100, 5, 0, 'b');
  draw(115, 100, 5, 0, 0x20, 32);
  draw(120, 100, 5, 0, 0x20, 32);  // a space on an empty word
  draw(125, 100, 5, 0, 'c');
  page.endPage();
  std::vector<const LayoutWord *> words = pageWords(page);
  EXPECT_EQ(pageWordTexts(page), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0]->charSpan, 2);
  EXPECT_EQ(words[1]->charIndex, 2);
  EXPECT_EQ(words[1]->charSpan, 2);
  EXPECT_EQ(words[2]->charIndex, 5);
  EXPECT_EQ(page.nextCharIndex, 6);
}

TEST_F(IntakeStateTest, SeveralCodePointsShareTheAdvance) {
  drawCodes(100, 100, 6, 0, {'f', 'i'});
  drawCodes(106, 100, 9, 0, {'f', 'f', 'l'});
  ASSERT_NE(page.openWord, nullptr);
  const LayoutWord &w = *page.openWord;
  EXPECT_EQ(wordText(w), "fiffl");
  EXPECT_EQ(w.minX, 100);
  EXPECT_EQ(w.maxX, 115);
  // The span counts character codes, not code points: two codes gave five characters. The advances
  // still add up, 100 + 6 + 9 = 115.
  EXPECT_EQ(w.charSpan, 2);
  EXPECT_EQ(page.nextCharIndex, 2);
}

TEST_F(IntakeStateTest, UnmappedCodeTakesAnIndexButAddsNothing) {
  draw(100, 100, 5, 0, 'a');
  drawCodes(200, 100, 5, 0, {});  // far away: breaks, opens an empty word
  draw(300, 100, 5, 0, 'b');      // meets the empty word: no break test
  draw(305, 100, 5, 0, 'c');
  page.endPage();
  std::vector<const LayoutWord *> words = pageWords(page);
  EXPECT_EQ(pageWordTexts(page), (std::vector<std::string>{"a", "bc"}));
  ASSERT_EQ(words.size(), 2u);
  // The word was opened by the unmapped code at index 1, so it keeps that index and a span of 3
  // for indices 1 to 3. Its box starts at 300, because the unmapped code at 200 adds no extent.
  EXPECT_EQ(words[1]->charIndex, 1);
  EXPECT_EQ(words[1]->charSpan, 3);
  EXPECT_EQ(words[1]->minX, 300);
}

// The first character is drawn from 300 back to 295 and stored as 295 to 300. The next is stored
// from 290, which overlaps the first by 10 where a word at this size tolerates 2, so each becomes
// a word of its own.
TEST_F(IntakeStateTest, ReversedAdvanceStoresEachCharacterFromItsFarEdge) {
  draw(300, 100, -5, 0, 'a');
  draw(295, 100, -5, 0, 'b');
  draw(290, 100, -5, 0, 'c');
  page.endPage();
  std::vector<const LayoutWord *> words = pageWords(page);
  ASSERT_EQ(words.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(words[i]->rotation, 0);
    EXPECT_EQ(words[i]->charIndex, i);
    EXPECT_EQ(words[i]->minX, 295 - 5 * i);
    EXPECT_EQ(words[i]->maxX, 300 - 5 * i);
    EXPECT_EQ(words[i]->baseline, 100);
  }

  // Rotation 2 reads right to left; a positive advance runs against it.
  newPage(2);
  draw(300, 100, 5, 0, 'a');
  page.endPage();
  words = pageWords(page);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0]->rotation, 2);
  EXPECT_EQ(words[0]->maxX, 305);
  EXPECT_EQ(words[0]->minX, 300);
}

TEST_F(IntakeStateTest, TinyCharacterLimit) {
  // Advance 3 is not tiny, just below is.
  draw(100, 100, 3, 0, 'a');
  EXPECT_EQ(page.tinyCharCount, 0);
  // Both parts of the advance have to be below 3 for a character to be tiny; the one above had a
  // vertical part of 0 but a horizontal part of 3.
  draw(103, 100, 2.999, 2.999, 'b');
  EXPECT_EQ(page.tinyCharCount, 1);

  newPage();
  const int limit = LayoutPage::tinyCharLimit;
  for (int i = 0; i <= limit; ++i) draw(50 + 0.01 * i, 100, 0.01, 0, 'a');
  // The counter runs on for the character that is dropped, while the index does not: the first
  // `limit` tiny characters are kept and the next one is refused.
  EXPECT_EQ(page.tinyCharCount, limit + 1);
  EXPECT_EQ(page.nextCharIndex, limit);
  // Past the limit a tiny space is dropped too, so it does not end the word.
  draw(50 + 0.01 * (limit + 1), 100, 0.01, 0, ' ', 32);
  // The last kept character ends at 50 + 0.01 * limit, so this one follows a gap of only 0.02 and
  // joins the same word.
  draw(50 + 0.01 * (limit + 2), 100, 5, 0, 'Z');
  page.endPage();
  std::vector<const LayoutWord *> words = pageWords(page);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0]->charCount, limit + 1);
  EXPECT_EQ(words[0]->chars[limit], 'Z');
  EXPECT_EQ(page.nextCharIndex, limit + 1);
}

TEST_F(IntakeStateTest, KeepTinyCharactersSettingLiftsTheLimit) {
  page.keepTinyChars = true;
  const int count = LayoutPage::tinyCharLimit + 1;
  for (int i = 0; i < count; ++i) draw(50 + 0.01 * i, 100, 0.01, 0, 'a');
  EXPECT_EQ(page.nextCharIndex, count);
  // With the setting on, tiny characters are not even counted.
  EXPECT_EQ(page.tinyCharCount, 0);
}

TEST_F(IntakeStateTest, StartPageDropsThePreviousPage) {
  draw(100, 100, 5, 0, 'a');
  draw(200, 100, 5, 0, 'b');
  draw(300, 100, 2, 0, 'c');
  EXPECT_EQ(page.tinyCharCount, 1);
  LayoutFontInfo *oldFont = page.currentFont;
  ASSERT_NE(oldFont, nullptr);
  // Called without endPage, while one word is still open and others are already stored. Everything
  // from the old page has to go, including the font records.
  page.startPage(&state);
  EXPECT_EQ(page.openWord, nullptr);
  EXPECT_EQ(page.nextCharIndex, 0);
  EXPECT_EQ(page.tinyCharCount, 0);
  EXPECT_EQ(page.currentFont, nullptr);
  EXPECT_EQ(page.currentFontSize, 0);
  EXPECT_EQ(page.fontCount, 0);
  EXPECT_EQ(page.flows, nullptr);
  EXPECT_EQ(page.blocks, nullptr);
  for (LayoutWordPool *pool : page.pools) EXPECT_TRUE(pool->isEmpty());
}

TEST_F(IntakeStateTest, CharacterBeforeAnyFontUpdateStillGetsAFontRecord) {
  LayoutPage bare;
  bare.startPage(&state);
  Unicode a = 'a';
  // startPage leaves no current font and a size of 0, so addChar has to fetch both from the state
  // itself; the size of 10 below shows that it did.
  bare.addChar(&state, 100, 692, 5, 0, 'a', &a, 1);
  ASSERT_NE(bare.openWord, nullptr);
  ASSERT_NE(bare.openWord->fontInfo, nullptr);
  EXPECT_EQ(bare.openWord->fontSize, 10);
  EXPECT_EQ(bare.fontCount, 1);
}

TEST_F(IntakeStateTest, PointsAndAdvancesThatAreNotFiniteAreDropped) {
  // Given in user space and passed straight to addChar. The value -1e300 is finite, but lies far
  // outside the page and is dropped for that reason.
  struct Case {
    double x, y, dx, dy;
  } cases[] = {{nan, 692, 5, 0}, {100, nan, 5, 0}, {inf, 692, 5, 0}, {100, -inf, 5, 0},
               {100, 692, nan, 0}, {100, 692, 5, inf}, {-1e300, 692, 5, 0}, {100, 692, -inf, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.dx << " " << c.dy);
    newPage();
    Unicode a = 'a';
    page.addChar(&state, c.x, c.y, c.dx, c.dy, 'a', &a, 1);
    EXPECT_EQ(page.nextCharIndex, 0);
    EXPECT_EQ(page.openWord, nullptr);
    // An ordinary character afterwards is taken normally.
    draw(100, 100, 5, 0, 'b');
    page.endPage();
    std::vector<const LayoutWord *> words = pageWords(page);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0]->baseline, 100);
    EXPECT_EQ(words[0]->minX, 100);
    EXPECT_EQ(words[0]->maxX, 105);
  }
}

TEST_F(IntakeStateTest, HugePageAndCoordinatesStayBounded) {
  const int limit = LayoutWordPool::bucketLimit;
  double sizes[] = {1e9, 1e300};
  for (double size : sizes) {
    SCOPED_TRACE(size);
    PDFRectangle hugeBox(0, 0, size, size);
    GfxState huge(72, 72, &hugeBox, 0, true);
    huge.setFont(nullptr, 10);
    page.startPage(&huge);
    page.updateFont(&huge);
    double spots[] = {0, 1, size / 3, size / 2, size};
    for (double X : spots) {
      for (double Y : spots) {
        Unicode a = 'a';
        // size - Y is this page's own flip, since draw assumes a height of 792. At 1e300,
        // subtracting 1 changes nothing in a double, so spots 0 and 1 coincide vertically but
        // still give separate words.
        page.addChar(&huge, X, size - Y, size / 7, 0, 'a', &a, 1);
        Unicode sp = ' ';
        page.addChar(&huge, X, size - Y, 1, 0, 32, &sp, 1);
      }
    }
    page.endPage();
    // Five by five spots, each with one character whose word is closed by the space after it.
    EXPECT_EQ(pageWords(page).size(), 25u);
    for (LayoutWordPool *pool : page.pools) {
      if (pool->isEmpty()) continue;
      // Bucket numbers have to be bounded before they become integers: converting a double such as
      // 1e300 to int is undefined in C++.
      EXPECT_GE(pool->minBucket, -limit - 128);
      EXPECT_LE(pool->maxBucket, limit + 128);
    }
  }
}

TEST_F(IntakeStateTest, FontSizeThatIsNotANumberBecomesZero) {
  state.setFont(nullptr, 1e300);
  // 1e300 times 1e300 overflows to infinity, and infinity times a zero matrix entry is NaN. Below,
  // the NaN comes from the CTM instead, with an ordinary size of 10.
  state.setTextMat(1e300, 0, 0, 1e300, 0, 0);
  page.updateFont(&state);
  EXPECT_EQ(page.currentFontSize, 0);
  draw(100, 100, 5, 0, 'a');
  ASSERT_NE(page.openWord, nullptr);
  // At size 0 the shares above and below the baseline vanish, yet the word still gets a box of
  // height 1.
  EXPECT_EQ(page.openWord->minY, 100);
  EXPECT_EQ(page.openWord->maxY, 101);

  state.setFont(nullptr, 10);
  state.setCTM(nan, 0, 0, nan, 0, 0);
  page.updateFont(&state);
  EXPECT_EQ(page.currentFontSize, 0);
}

}  // namespace
}  // namespace kestrel
