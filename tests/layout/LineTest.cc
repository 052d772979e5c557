// Lines: the space threshold, joining of word fragments, the line text and
// the trailing hyphen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "LayoutTestWords.h"
#include "layout/LayoutLine.h"
#include "layout/LayoutWord.h"

namespace kestrel {
namespace {

using testing::lineText;
using testing::wordAt;

std::vector<std::string> wordTexts(const LayoutLine &line) {
  std::vector<std::string> texts;
  for (const LayoutWord *w = line.words; w; w = w->next) texts.push_back(testing::utf8(w->chars, w->charCount));
  return texts;
}

class LineTest : public ::testing::Test {
 protected:
  LayoutLine line{nullptr, 0, 100};
  LayoutFontInfo fontA{nullptr};
  LayoutFontInfo fontB{nullptr};
};

TEST_F(LineTest, OneWordIsItsOwnText) {
  line.addWord(wordAt("well-", 10, 100, 10, &fontA));
  line.buildText();
  EXPECT_EQ(lineText(line), "well-");
  EXPECT_EQ(line.charCount, 5);
  EXPECT_TRUE(line.endsWithHyphen);
  EXPECT_FALSE(line.words->spaceFollows);
}

TEST_F(LineTest, AddWordChainsAndGrowsTheBox) {
  EXPECT_GT(line.minX, line.maxX);
  LayoutWord *a = wordAt("ab", 10, 100, 10, &fontA);      // x 10..20
  LayoutWord *b = wordAt("cd", 40, 100.4, 12, &fontA);    // x 40..50
  line.addWord(a);
  EXPECT_EQ(line.minX, 10);
  EXPECT_EQ(line.maxX, 20);
  line.addWord(b);
  EXPECT_EQ(line.words, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(line.lastWord, b);
  EXPECT_EQ(line.minX, 10);
  EXPECT_EQ(line.maxX, 50);
  EXPECT_DOUBLE_EQ(line.minY, 100.4 - 0.95 * 12);
  EXPECT_DOUBLE_EQ(line.maxY, 100.4 + 0.35 * 12);
}

// Letter-spaced text drawn glyph by glyph: the smallest gap between the
// single-character words sets the threshold.
TEST_F(LineTest, SingleCharacterWordsUseTheSmallestGap) {
  struct Case {
    double gaps[3];
    const char *text;
    std::vector<std::string> words;
  } cases[] = {
      {{5.0, 5.2, 5.1}, "ABCD", {"ABCD"}},
      {{5.0, 15.0, 5.1}, "AB CD", {"AB", "CD"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    LayoutLine l(nullptr, 0, 100);
    double x = 0;
    const char *letters = "ABCD";
    for (int i = 0; i < 4; ++i) {
      l.addWord(wordAt(std::string(1, letters[i]), x, 100, 12, &fontA, i, 2));
      if (i < 3) x += 2 + c.gaps[i];
    }
    l.buildText();
    EXPECT_EQ(lineText(l), c.text);
    EXPECT_EQ(wordTexts(l), c.words);
    EXPECT_EQ(l.charCount, static_cast<int>(std::string(c.text).size()));
  }
}

TEST_F(LineTest, FirstGapOfZeroFallsBackToTheFontSizeRule) {
  // Single characters, but the first pair touches: threshold 0.3, not 1.3 x 5.
  line.addWord(wordAt("A", 0, 100, 10, &fontA, 0, 2));
  line.addWord(wordAt("B", 2, 100, 10, &fontA, 1, 2));
  line.addWord(wordAt("C", 9, 100, 10, &fontA, 2, 2));
  line.buildText();
  EXPECT_EQ(lineText(line), "AB C");
  EXPECT_EQ(wordTexts(line), (std::vector<std::string>{"AB", "C"}));
}

// Once a run of characters broke, the intake makes each later character of
// the run a word of its own. A word begun only for that reason goes back on
// the word it continues, as the intake would have kept it there: whatever
// its gap (a kern, here 0.6 against the threshold 0.3), font and size. Any
// other word keeps the space rules.
TEST_F(LineTest, WordsBegunOnlyByABrokenRunJoinTheWordTheyContinue) {
  struct Case {
    const char *name;
    bool continuesRun;
    bool sameFont;
    double size;
    int index;
    const char *text;
    std::vector<std::string> words;
  } cases[] = {
      {"continues its run", true, true, 10, 2, "obje", {"obje"}},
      {"begun by the break test itself", false, true, 10, 2, "ob je", {"ob", "je"}},
      {"other font record", true, false, 10, 2, "obje", {"obje"}},
      {"size beyond the tolerance", true, true, 10.6, 2, "obje", {"obje"}},
      {"other font, begun by the break test", false, false, 10, 2, "ob je", {"ob", "je"}},
      {"not the next character drawn", true, true, 10, 3, "ob je", {"ob", "je"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LayoutLine l(nullptr, 0, 100);
    LayoutFontInfo *font = c.sameFont ? &fontA : &fontB;
    LayoutWord *o = wordAt("o", 0, 100, 10, &fontA, 0, 5);
    LayoutWord *b = wordAt("b", 5, 100, 10, &fontA, 1, 5);
    LayoutWord *j = wordAt("j", 10.6, 100, c.size, font, c.index, 5);
    LayoutWord *e = wordAt("e", 15.6, 100, c.size, font, c.index + 1, 5);
    b->continuesRun = true;
    j->continuesRun = c.continuesRun;
    e->continuesRun = true;
    for (LayoutWord *w : {o, b, j, e}) l.addWord(w);
    l.buildText();
    EXPECT_EQ(lineText(l), c.text);
    EXPECT_EQ(wordTexts(l), c.words);
  }
}

// Two words "ab" (index 10, span 3) and "cd": spaces, merges and neither.
TEST_F(LineTest, SpaceAndMergeRulesForTwoWords) {
  struct Case {
    const char *name;
    double firstSize;
    double gap;
    bool sameFont;
    double secondSize;
    int secondIndex;
    const char *text;
    int words;
  } cases[] = {
      // First size 100: threshold 3, size tolerance 5.
      {"gap at the threshold", 100, 3.0, true, 100, 13, "ab cd", 2},
      {"gap above the threshold", 100, 40, true, 100, 13, "ab cd", 2},
      {"gap just below, continuing", 100, 2.99, true, 100, 13, "abcd", 1},
      {"overlap, continuing", 100, -5, true, 100, 13, "abcd", 1},
      {"other font record", 100, 2.99, false, 100, 13, "abcd", 2},
      {"index 13 continues", 100, 0, true, 100, 13, "abcd", 1},
      {"index 14 does not", 100, 0, true, 100, 14, "abcd", 2},
      {"index 12 does not", 100, 0, true, 100, 12, "abcd", 2},
      // First size 10: threshold 0.3, size tolerance 0.5.
      {"size 10.4 joins", 10, 0, true, 10.4, 13, "abcd", 1},
      {"size 9.6 joins", 10, 0, true, 9.6, 13, "abcd", 1},
      {"size 10.6 stays apart", 10, 0, true, 10.6, 13, "abcd", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LayoutLine l(nullptr, 0, 100);
    LayoutWord *first = wordAt("ab", 0, 100, c.firstSize, &fontA, 10, 10);
    first->charSpan = 3;  // "ab" and a drawn space
    l.addWord(first);
    l.addWord(wordAt("cd", 20 + c.gap, 100, c.secondSize, c.sameFont ? &fontA : &fontB, c.secondIndex, 10));
    l.buildText();
    EXPECT_EQ(lineText(l), c.text);
    EXPECT_EQ(static_cast<int>(wordTexts(l).size()), c.words);
    EXPECT_EQ(l.words->spaceFollows, std::string(c.text).find(' ') != std::string::npos);
    if (c.words == 1) {
      EXPECT_EQ(l.words->charSpan, 3 + 2);
      EXPECT_EQ(l.words->charIndex, 10);
    }
  }
}

TEST_F(LineTest, ThresholdAndToleranceComeFromTheFirstWord) {
  // First size 100 (threshold 3); the 2-unit gap between the small words
  // would be a space by their own size (0.3), but not by the line's.
  line.addWord(wordAt("xy", 0, 100, 100, &fontA, 0, 10));
  line.addWord(wordAt("ab", 25, 100, 10, &fontA, 7, 2));
  line.addWord(wordAt("cd", 31, 100, 10, &fontB, 9, 2));
  line.buildText();
  EXPECT_EQ(lineText(line), "xy abcd");
  EXPECT_EQ(wordTexts(line), (std::vector<std::string>{"xy", "ab", "cd"}));
}

TEST_F(LineTest, MergedWordIsComparedOnWithItsGrownBox) {
  // Three touching fragments of one word, consecutive indices.
  line.addWord(wordAt("ab", 0, 100, 10, &fontA, 0, 2));
  line.addWord(wordAt("cd", 4, 100, 10, &fontA, 2, 2));
  line.addWord(wordAt("ef", 8, 100, 10, &fontA, 4, 2));
  line.buildText();
  EXPECT_EQ(lineText(line), "abcdef");
  ASSERT_NE(line.words, nullptr);
  EXPECT_EQ(line.words->next, nullptr);
  EXPECT_EQ(line.words->maxX, 12);
  EXPECT_EQ(line.words->charSpan, 6);
}

TEST_F(LineTest, OnlyHyphenMinusMarksTheLineEnd) {
  struct Case {
    Unicode last;
    bool hyphen;
  } cases[] = {{0x2D, true}, {0x2010, false}, {0xAD, false}, {0x2013, false}, {'a', false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.last);
    LayoutLine l(nullptr, 0, 100);
    LayoutWord *w = wordAt("ab", 0, 100, 10, &fontA, 0, 2);
    w->addChar(4, 100, 2, 0, c.last);
    l.addWord(w);
    l.buildText();
    ASSERT_EQ(l.charCount, 3);
    EXPECT_EQ(l.chars[2], c.last);
    EXPECT_EQ(l.endsWithHyphen, c.hyphen);
  }
  // A hyphen inside the line does not count.
  line.addWord(wordAt("a-", 0, 100, 10, &fontA, 0, 2));
  line.addWord(wordAt("b", 20, 100, 10, &fontA, 5, 2));
  line.buildText();
  EXPECT_EQ(lineText(line), "a- b");
  EXPECT_FALSE(line.endsWithHyphen);
}

TEST_F(LineTest, OtherRotationsMeasureGapsAlongTheirDirection) {
  // Rotation 2 reads right to left: the second word lies at smaller x.
  LayoutLine l(nullptr, 2, 100);
  l.addWord(testing::makeWord("ab", 2, 100, 100, 10, &fontA, 0, 5));  // x 90..100
  l.addWord(testing::makeWord("cd", 2, 80, 100, 10, &fontA, 9, 5));   // x 70..80, gap 10
  l.buildText();
  EXPECT_EQ(lineText(l), "ab cd");
}

TEST_F(LineTest, NotANumberGeometryNeitherSpacesNorCrashes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  line.addWord(wordAt("ab", 0, 100, 10, &fontA, 0, 2));
  line.addWord(wordAt("cd", nan, 100, 10, &fontA, 2, 2));
  line.addWord(wordAt("ef", 40, 100, nan, &fontB, 9, 2));
  line.buildText();
  // The NaN fragment continues "ab" and joins it; the box keeps its numbers.
  EXPECT_EQ(lineText(line), "abcd ef");
}

}  // namespace
}  // namespace kestrel
