// The flow search that skips ahead and the sorted line insertion, each
// against the straightforward form it replaces, on random pages.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "LayoutTestWords.h"
#include "layout/LayoutFlowSearch.h"
#include "layout/LayoutWordPool.h"

namespace kestrel {
namespace testing {
namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One random page's words, as (text, rotation, start, baseline, size).
struct WordPlan {
  std::string text;
  int rotation;
  double start, baseline, size;
};

std::vector<WordPlan> randomPage(std::mt19937 &random, int shape) {
  std::uniform_int_distribution<int> percent(0, 99);
  const double sizes[] = {8, 10, 10, 10, 12, 18};
  auto size = [&]() { return sizes[random() % 6]; };
  auto text = [&]() { return std::string("word").substr(0, 1 + random() % 4); };
  std::vector<WordPlan> words;
  if (shape == 0) {
    // Grid of one-word blocks with jitter, rows of mixed sizes.
    for (int row = 0; row < 30; ++row)
      for (int column = 0; column < 20; ++column)
        words.push_back({text(), 0, 20 + column * 30.0 + percent(random) % 5, 30 + row * 25.0, size()});
  } else if (shape == 1) {
    // Columns of lines with paragraph gaps and headings.
    for (int column = 0; column < 4; ++column) {
      double y = 40;
      for (int line = 0; line < 60; ++line) {
        double s = percent(random) < 5 ? 14 : 10;
        y += percent(random) < 15 ? 2.2 * s : 1.2 * s;
        for (int k = 0; k < 3; ++k) words.push_back({text(), 0, 30 + column * 140.0 + k * 30.0, y, s});
      }
    }
  } else if (shape == 2) {
    // Scattered words, some rotated.
    for (int i = 0; i < 700; ++i) {
      int rotation = percent(random) < 10 ? 1 + random() % 3 : 0;
      words.push_back({text(), rotation, 10 + percent(random) * 5.8, 20 + (random() % 760) * 1.0, size()});
    }
  } else {
    // Mostly rotation 1: a grid of one-word blocks, so the primary rotation
    // is 1 and the blocks below one another lie close together.
    for (int column = 0; column < 35; ++column)
      for (int k = 0; k < 15; ++k)
        words.push_back({text(), 1, 30 + k * 40.0 + percent(random) % 3, 580 - column * 14.0, 6});
    for (int i = 0; i < 40; ++i) words.push_back({text(), 0, 10 + percent(random) * 5.0, 700 + i * 2.0, 10});
  }
  return words;
}

void fill(LayoutPage &page, LayoutFontInfo *font, const std::vector<WordPlan> &words) {
  page.pageWidth = 612;
  page.pageHeight = 792;
  int index = 0;
  for (const WordPlan &w : words) {
    LayoutWord *word = makeWord(w.text, w.rotation, w.start, w.baseline, w.size, font, index, w.size * 0.5);
    index += static_cast<int>(w.text.size()) + 1;
    page.pools[word->rotation]->addWord(word);
  }
}

TEST(CoalesceSearch, BuildLayoutMatchesStraightforwardSearches) {
  std::mt19937 random(1612);
  LayoutFontInfo font{nullptr};
  for (int round = 0; round < 24; ++round) {
    std::vector<WordPlan> words = randomPage(random, round % 4);
    LayoutPage plain, fast;
    fill(plain, &font, words);
    fill(fast, &font, words);
    layoutPlainSearches = true;
    plain.buildLayout();
    layoutPlainSearches = false;
    fast.buildLayout();

    ASSERT_EQ(plain.blockCount, fast.blockCount) << "round " << round;
    EXPECT_GE(fast.blockCount, round % 4 == 1 ? 4 : 64) << "round " << round;
    EXPECT_EQ(plain.primaryRotation, fast.primaryRotation);
    if (round % 4 == 3) EXPECT_EQ(fast.primaryRotation, 1);
    EXPECT_EQ(rowOrderBlocks(plain), rowOrderBlocks(fast)) << "round " << round;
    EXPECT_EQ(flowLines(plain), flowLines(fast)) << "round " << round;
    for (int i = 0; i < plain.blockCount; ++i) {
      EXPECT_TRUE(sameBits(plain.blocks[i]->corridorMin, fast.blocks[i]->corridorMin) &&
                  sameBits(plain.blocks[i]->corridorMax, fast.blocks[i]->corridorMax))
          << "round " << round << ", block " << i;
    }
  }
}

// A block's words at random: baselines from a few values (many ties of line
// order), starts on a grid (ties there too), a few non-finite positions.
void fillBlock(LayoutBlock &block, LayoutFontInfo *font, std::mt19937 &random, int count, bool hostile) {
  std::uniform_int_distribution<int> baseline(0, 40), start(0, 60), percent(0, 99);
  for (int i = 0; i < count; ++i) {
    double y = 100 + baseline(random) * 6.0, x = start(random) * 9.0;
    if (hostile && percent(random) < 3) x = std::numeric_limits<double>::infinity();
    std::string text = std::string("abcdef").substr(random() % 5, 1 + random() % 2);
    block.addWord(makeWord(text, block.rotation, x, y, 10, font, i, 4));
  }
}

TEST(CoalesceSearch, SortedLineInsertionMatchesWalkingTheList) {
  std::mt19937 random(77);
  LayoutFontInfo font{nullptr};
  LayoutPage page;
  page.pageWidth = 612;
  page.pageHeight = 792;
  for (int round = 0; round < 40; ++round) {
    int rotation = round % 4;
    bool hostile = round % 5 == 4;
    int count = 20 + static_cast<int>(random() % 400);
    std::mt19937 copy = random;
    LayoutBlock plain(&page, rotation), fast(&page, rotation);
    fillBlock(plain, &font, random, count, hostile);
    fillBlock(fast, &font, copy, count, hostile);
    layoutPlainSearches = true;
    plain.buildLines();
    layoutPlainSearches = false;
    fast.buildLines();

    EXPECT_EQ(blockLines(plain), blockLines(fast)) << "round " << round;
    // The lines themselves, by their positions' bits (NaN included).
    auto keys = [](const LayoutBlock &block) {
      std::vector<std::string> k;
      for (const LayoutLine *l = block.lines; l; l = l->next) {
        double v[5] = {l->baseline, l->minX, l->maxX, l->minY, l->maxY};
        k.emplace_back(reinterpret_cast<const char *>(v), sizeof v);
      }
      return k;
    };
    EXPECT_TRUE(keys(plain) == keys(fast)) << "round " << round;
    EXPECT_EQ(lineText(*plain.lastInsertedLine), lineText(*fast.lastInsertedLine));
    EXPECT_EQ(plain.charTotal, fast.charTotal);
  }
}

}  // namespace
}  // namespace testing
}  // namespace kestrel
