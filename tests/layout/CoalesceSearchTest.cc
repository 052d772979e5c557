// The engine's block growing, flow searches, line insertion and direction
// vote against the reference layout (tests/layout/ReferenceLayout.h), which
// tests every word and walks every block, on random and hand-made pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "LayoutTestWords.h"
#include "base/Memory.h"
#include "layout/LayoutBlock.h"
#include "layout/LayoutFlow.h"
#include "ReferenceLayout.h"
#include "layout/LayoutFlowSearch.h"
#include "layout/LayoutWordPool.h"
#include "layout/UnicodeDirection.h"

namespace kestrel {
namespace testing {
namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One random page's words, as (text, rotation, start, baseline, size).
struct WordPlan {
  std::string text;
  int rotation;
  double start, baseline, size;
  int oddEdge = 0;
  double oddValue = 0;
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
    // An edge of its own out of order (a NaN start in makeWord makes the
    // baseline NaN too): edge 1..4 set to `oddValue`.
    if (w.oddEdge) (w.oddEdge == 1 ? word->minX : w.oddEdge == 2 ? word->maxX : w.oddEdge == 3 ? word->minY : word->maxY) = w.oddValue;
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
    reference::buildLayout(plain);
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
    reference::buildLines(plain);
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

// Everything block growing and line building decide, down to the bits of
// every position: each block in row order with its box, corridor and lines,
// each line's words in order, and which blocks make up each flow.
std::string layoutDump(const LayoutPage &page) {
  std::string out;
  auto bits = [&out](double v) { appendBits(&out, v); };
  auto box = [&](double a, double b, double c, double d) {
    bits(a);
    bits(b);
    bits(c);
    bits(d);
  };
  out += "rotation " + std::to_string(page.primaryRotation) + (page.primaryLeftToRight ? " ltr\n" : " rtl\n");
  for (int i = 0; i < page.blockCount; ++i) {
    const LayoutBlock &b = *page.blocks[i];
    out += "block " + std::to_string(b.rotation);
    box(b.minX, b.maxX, b.minY, b.maxY);
    bits(b.corridorMin);
    bits(b.corridorMax);
    out += " chars " + std::to_string(b.charTotal) + "\n";
    for (const LayoutLine *l = b.lines; l; l = l->next) {
      out += " line " + lineText(*l) + "\n";
      for (const LayoutWord *w = l->words; w; w = w->next) {
        out += "  " + utf8(w->chars, w->charCount);
        box(w->minX, w->maxX, w->minY, w->maxY);
        bits(w->baseline);
        bits(w->fontSize);
        out += "\n";
      }
    }
  }
  for (const LayoutFlow *flow = page.flows; flow; flow = flow->next) {
    out += "flow";
    for (const LayoutBlock *b = flow->firstBlock; b; b = b->next) {
      int index = 0;
      while (index < page.blockCount && page.blocks[index] != b) ++index;
      out += " " + std::to_string(index);
    }
    out += "\n";
  }
  return out;
}

// Pages shaped to exercise every step of block growing: columns whose gaps
// lie near the side reach and the own-line widening, words that widen the
// block in the middle of a walk, sizes just inside and outside each size
// tolerance, repeated words and tied starts, every rotation; the hostile
// ones add NaN, infinite and far-off positions and absurd sizes.
std::vector<WordPlan> growingPage(std::mt19937 &random, int shape, bool hostile) {
  std::uniform_int_distribution<int> percent(0, 99);
  const double sizes[] = {10, 10, 10, 10, 10.4, 10.6, 9.7, 14, 16, 4};
  const double gaps[] = {2, 2.9, 3, 3.1, 5, 9.9, 10, 10.1, 20};
  auto text = [&]() { return std::string("abcab").substr(random() % 3, 1 + random() % 3); };
  std::vector<WordPlan> words;
  int rotation = shape % 4;
  if (shape < 4) {
    // Columns of lines; word gaps and line spacing drawn near the thresholds.
    int columns = 1 + static_cast<int>(random() % 4);
    for (int column = 0; column < columns; ++column) {
      double y = 50 + percent(random) % 20;
      double left = 20 + column * (120 + percent(random) % 40);
      for (int line = 0; line < 40; ++line) {
        double size = percent(random) < 75 ? 10 : sizes[random() % 10];
        y += percent(random) < 10 ? 16 : (percent(random) < 50 ? 12 : 3 + percent(random) % 10);
        double x = left + (percent(random) < 10 ? percent(random) % 30 - 15 : 0);
        int count = 1 + static_cast<int>(random() % 5);
        for (int k = 0; k < count; ++k) {
          std::string t = text();
          words.push_back({t, rotation, x, y, size});
          if (percent(random) < 8) words.push_back({t, rotation, x + 0.5, y + 0.5, size});  // a second drawing
          x += 5.0 * static_cast<double>(t.size()) + gaps[random() % 9];
        }
      }
    }
  } else if (shape < 8) {
    // Staggered lines whose starts jump about: seeds below the top line, so
    // blocks also grow upwards, and words just beyond the widened sides that
    // a word taken further up brings within reach.
    double y = 40;
    for (int line = 0; line < 60; ++line) {
      y += percent(random) < 70 ? 12 : 2 + percent(random) % 14;
      double x = 20 + percent(random) % 60;
      int count = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < count; ++k) {
        std::string t = text();
        words.push_back({t, rotation, x, y, percent(random) < 90 ? 10 : sizes[random() % 10]});
        x += 5.0 * static_cast<double>(t.size()) + gaps[random() % 9] + (percent(random) < 30 ? 40 : 0);
      }
    }
  } else {
    // Scatter of words in a narrow band, many on the same few baselines and starts.
    for (int i = 0; i < 500; ++i) {
      double x = 20 + (random() % 60) * 7.0;
      double y = 40 + (random() % 120) * 3.0;
      words.push_back({text(), static_cast<int>(random() % 4), x, y, sizes[random() % 10]});
    }
  }
  if (hostile) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double odd[] = {nan, inf, -inf, 1e300, -1e300, 5e6, -5e6, 1e9};
    for (int i = 0; i < 40; ++i) {
      WordPlan w = words[random() % words.size()];
      switch (random() % 5) {
        case 0:
          w.start = odd[random() % 8];
          break;
        case 4:
          w.oddEdge = 1 + static_cast<int>(random() % 4);
          w.oddValue = random() % 2 ? nan : w.start + (random() % 2 ? 50.0 : -50.0);
          break;
        case 1:
          w.baseline = odd[random() % 8];
          break;
        case 2:
          w.size = odd[random() % 8];
          break;
        default:
          w.start = odd[random() % 8];
          w.baseline = odd[random() % 8];
          break;
      }
      words.push_back(w);
    }
    // Far-off lines sharing the outermost buckets.
    for (int i = 0; i < 60; ++i) words.push_back({text(), rotation, 10.0 + (random() % 20) * 8, 5e6 + (random() % 30) * 11.0, 10});
  }
  return words;
}

TEST(CoalesceSearch, BlockGrowingMatchesTestingEveryWord) {
  std::mt19937 random(2026);
  LayoutFontInfo font{nullptr};
  for (int round = 0; round < 60; ++round) {
    bool hostile = round % 3 == 2;
    std::vector<WordPlan> words = growingPage(random, round % 10, hostile);
    LayoutPage plain, fast;
    fill(plain, &font, words);
    fill(fast, &font, words);
    if (!hostile) {
      for (LayoutWordPool *pool : fast.pools) EXPECT_TRUE(pool->boxesProper) << "round " << round;
    }
    reference::buildLayout(plain);
    fast.buildLayout();
    EXPECT_GE(fast.blockCount, 1);
    EXPECT_EQ(layoutDump(plain), layoutDump(fast)) << "round " << round;
  }
}

// Hand-made pages where a shortcut's bound is one step from wrong. Each is
// laid out both ways; `blocks` is what testing every word gives.
TEST(CoalesceSearch, BlockGrowingShortcutsAtTheirBounds) {
  struct Case {
    const char *what;
    std::vector<WordPlan> words;
    int blocks;
  };
  auto column = [](int rotation, std::vector<std::pair<double, double>> lines) {
    std::vector<WordPlan> words;
    for (auto &l : lines) words.push_back({"abc", rotation, 20, l.first, l.second});
    return words;
  };
  const Case cases[] = {
      // The line at 118 is too large for a new line but within the own-line
      // tolerance: it joins only once the line at 124 brings it in reach,
      // and it lies in the bucket just past the range known to fail.
      {"line between known range and new line", column(0, {{100, 10}, {112, 10}, {124, 10}, {118, 14}}), 1},
      {"the same for rotation 1", column(1, {{400, 10}, {388, 10}, {376, 10}, {382, 14}}), 1},
      {"the same in negative buckets", column(0, {{-100, 10}, {-88, 10}, {-76, 10}, {-82, 14}}), 1},
      // A word that widens the block lower down brings a word on an upper,
      // already tested line within reach.
      {"widening after the known range",
       {{"abc", 0, 20, 100, 10}, {"abc", 0, 20, 112, 10}, {"ab", 0, 38.5, 100, 10}, {"abcdef", 0, 20, 124, 10},
        {"ab", 0, 53, 100, 10}},
       1},
      // The word above (baseline 90) misses the block's first line at the
      // first walk above; a word on the second line then widens the block
      // without moving its top line, and the next walk above must take it.
      {"walk above again after widening",
       {{"abc", 0, 20, 100, 10}, {"abc", 0, 40, 90, 10}, {"abc", 0, 20, 112, 10}, {"ab", 0, 37, 112, 10}},
       1},
      {"the same for rotation 1",
       {{"abc", 1, 20, 100, 10}, {"abc", 1, 40, 90, 10}, {"abc", 1, 20, 112, 10}, {"ab", 1, 37, 112, 10}},
       1},
  };
  LayoutFontInfo font{nullptr};
  for (const Case &c : cases) {
    LayoutPage plain, fast;
    fill(plain, &font, c.words);
    fill(fast, &font, c.words);
    reference::buildLayout(plain);
    fast.buildLayout();
    EXPECT_EQ(plain.blockCount, c.blocks) << c.what;
    EXPECT_EQ(layoutDump(plain), layoutDump(fast)) << c.what;
  }
}

// The page's direction is voted by its strong characters; the vote reads
// each line's text (its words' characters and the spaces between them), the
// reference each word's characters. Pages of Latin, Hebrew,
// Arabic, neutral, CJK and astral characters, in every rotation, some on
// far-off baselines, balanced to a vote of 0 (left to right) or -1 (right
// to left), where one character miscounted turns the answer.
TEST(CoalesceSearch, DirectionVoteReadsLineTextAsItsWords) {
  const Unicode alphabet[] = {'a', 'Z', '1', ' ', '-', 0xE9, 0xD7, 0x5D0, 0x5EA, 0x627, 0x644, 0x2014, 0x4E00, 0x1F600, 0x300};
  std::mt19937 random(5779);
  LayoutFontInfo font{nullptr};
  for (int round = 0; round < 40; ++round) {
    const int rotation = round % 4;
    std::vector<WordPlan> plan;
    for (int i = 0; i < 30 + static_cast<int>(random() % 60); ++i) {
      // Every word at a place of its own: no copies dropped.
      double baseline = round % 5 == 4 && i % 7 == 0 ? 5e6 + i * 11.0 : 40 + (i / 20) * 12.0;
      plan.push_back({std::string(1 + random() % 4, 'x'), rotation, 20 + (i % 20) * 25.0, baseline, 10});
    }
    // Each word's characters, and the vote they make.
    std::vector<std::vector<Unicode>> chars;
    long long vote = 0;
    for (const WordPlan &w : plan) {
      chars.emplace_back();
      for (size_t k = 0; k < w.text.size(); ++k) {
        Unicode c = alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
        chars.back().push_back(c);
        vote += unicodeTypeL(c) ? 1 : unicodeTypeR(c) ? -1 : 0;
      }
    }
    // One more word to settle the vote at 0 or -1.
    const long long wanted = round % 2 ? -1 : 0;
    const Unicode settle = vote > wanted ? 0x5D0 : 'a';
    const long long settleCount = vote > wanted ? vote - wanted : wanted - vote;
    if (settleCount > 0) {
      plan.push_back({std::string(static_cast<size_t>(settleCount), 'x'), rotation, 600, 700, 10});
      chars.emplace_back(static_cast<size_t>(settleCount), settle);
    }
    auto build = [&](LayoutPage &page, bool plain) {
      page.pageWidth = 612;
      page.pageHeight = 792;
      int index = 0;
      for (size_t i = 0; i < plan.size(); ++i) {
        const WordPlan &w = plan[i];
        LayoutWord *word = makeWord(w.text, w.rotation, w.start, w.baseline, w.size, &font, index, 5);
        for (int k = 0; k < word->charCount; ++k) word->chars[k] = chars[i][static_cast<size_t>(k)];
        index += static_cast<int>(w.text.size()) + 1;
        page.pools[word->rotation]->addWord(word);
      }
      if (plain) {
        reference::buildLayout(page);
      } else {
        page.buildLayout();
      }
    };
    LayoutPage plain, fast;
    build(plain, true);
    build(fast, false);
    EXPECT_EQ(plain.primaryLeftToRight, wanted == 0) << "round " << round;
    EXPECT_EQ(fast.primaryLeftToRight, wanted == 0) << "round " << round;
    EXPECT_EQ(layoutDump(plain), layoutDump(fast)) << "round " << round;
  }
}

// One page of blocks made by hand for the flow searches: a box, rotation,
// first font size and corridor each.
struct BlockPlan {
  int rotation;
  double minX, maxX, minY, maxY, size, corridorMin, corridorMax;
};

std::vector<BlockPlan> randomBlocks(std::mt19937 &random, int primary, int shape, int count) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  std::uniform_int_distribution<int> percent(0, 99);
  const double sizes[] = {10, 10, 10, 8, 12, 0};
  const double odd[] = {nan, inf, -inf, 0, -0.0, 1e300};
  std::vector<BlockPlan> plans;
  for (int i = 0; i < count; ++i) {
    BlockPlan p{primary, 0, 0, 0, 0, sizes[random() % 6], 0, 612};
    double along = 0, across = 0, length = 20, depth = 10;
    if (shape == 0 || shape == 1) {
      // One row of one-word blocks; shape 1 puts every other one 0.1 lower.
      along = 10 + i * 30.0;
      across = 100 + (shape == 1 ? (i % 2) * 0.1 : 0);
    } else if (shape == 2) {
      // A grid whose cells vary in size.
      along = 10 + (i % 20) * 30.0 + percent(random) % 7;
      across = 40 + (i / 20) * 14.0 + percent(random) % 3;
      length = 5 + percent(random) % 30;
    } else if (shape == 3) {
      // Columns of paragraphs, a few blocks of other rotations among them.
      along = 30 + (i % 3) * 200.0;
      across = 40 + (i / 3) * 25.0;
      length = 150 + percent(random) % 40;
      depth = 12 + percent(random) % 20;
      if (percent(random) < 15) p.rotation = static_cast<int>(random() % 4);
    } else {
      // Edges from a few values, so that they tie, with extremes among them.
      const double grid[] = {0, 10, 10, 20, 35, 50, 80, 100};
      along = grid[random() % 8];
      across = grid[random() % 8];
      length = grid[random() % 8];
      depth = grid[random() % 8];
      if (percent(random) < 20) p.rotation = static_cast<int>(random() % 4);
    }
    // Lines along x for rotations 0 and 2, along y for 1 and 3.
    bool alongX = primary != 1 && primary != 3;
    double a0 = along, a1 = along + length, c0 = across, c1 = across + depth;
    if (alongX) {
      p.minX = a0, p.maxX = a1, p.minY = c0, p.maxY = c1;
    } else {
      p.minY = a0, p.maxY = a1, p.minX = c0, p.maxX = c1;
    }
    if (shape == 4 && percent(random) < 25) {
      double *edges[] = {&p.minX, &p.maxX, &p.minY, &p.maxY};
      *edges[random() % 4] = odd[random() % 6];
    }
    if (shape == 4 && percent(random) < 10) std::swap(p.minX, p.maxX);
    if (shape == 4 && percent(random) < 10) p.size = odd[random() % 6];
    plans.push_back(p);
  }
  return plans;
}

// The page's blocks in row order (by insertion: the comparison need not be
// an order with NaN edges), corridors narrowed or, for the odd shape, random.
void placeBlocks(LayoutPage &page, LayoutFontInfo *font, const std::vector<BlockPlan> &plans, int primary,
                 bool randomCorridors, std::vector<LayoutBlock *> *madeOrder) {
  page.pageWidth = 612;
  page.pageHeight = 792;
  page.primaryRotation = primary;
  page.blockCount = static_cast<int>(plans.size());
  page.blocks = layoutArray<LayoutBlock *>(plans.size());
  for (size_t i = 0; i < plans.size(); ++i) {
    const BlockPlan &p = plans[i];
    LayoutBlock *b = layoutNew<LayoutBlock>(&page, p.rotation);
    b->addWord(makeWord("w", p.rotation, 0, 0, p.size, font, static_cast<int>(i), 4));
    b->buildLines();
    b->minX = p.minX, b->maxX = p.maxX, b->minY = p.minY, b->maxY = p.maxY;
    if (randomCorridors) b->corridorMin = p.corridorMin + p.minX, b->corridorMax = p.corridorMax;
    madeOrder->push_back(b);
    size_t k = i;
    while (k > 0 && LayoutBlock::compareRowOrder(&b, &page.blocks[k - 1]) < 0) {
      page.blocks[k] = page.blocks[k - 1];
      --k;
    }
    page.blocks[k] = b;
  }
  if (!randomCorridors) narrowCorridors(page.blocks, page.blockCount);
}

// Each flow as the indices (in order made) of its blocks.
std::vector<std::vector<int>> flowsByIndex(const LayoutPage &page, const std::vector<LayoutBlock *> &made) {
  std::vector<std::vector<int>> flows;
  for (const LayoutFlow *f = page.flows; f; f = f->next) {
    flows.emplace_back();
    for (const LayoutBlock *b = f->firstBlock; b; b = b->next)
      flows.back().push_back(static_cast<int>(std::find(made.begin(), made.end(), b) - made.begin()));
  }
  return flows;
}

TEST(CoalesceSearch, FlowSearchesMatchWalkingEveryBlock) {
  std::mt19937 random(4242);
  LayoutFontInfo font{nullptr};
  size_t appended = 0;  // blocks the stack searches chose, over all rounds
  for (int round = 0; round < 160; ++round) {
    const int primary = round % 4, shape = (round / 4) % 5;
    const int count = round % 9 == 0 ? 700 : 1 + static_cast<int>(random() % 80);
    std::vector<BlockPlan> plans = randomBlocks(random, primary, shape, count);
    LayoutPage plain, fast;
    std::vector<LayoutBlock *> plainMade, fastMade;
    placeBlocks(plain, &font, plans, primary, shape == 4, &plainMade);
    placeBlocks(fast, &font, plans, primary, shape == 4, &fastMade);
    reference::buildFlows(plain);
    fast.buildFlows();
    std::vector<std::vector<int>> expected = flowsByIndex(plain, plainMade);
    EXPECT_EQ(expected, flowsByIndex(fast, fastMade)) << "round " << round << ", shape " << shape;
    appended += plans.size() - expected.size();
  }
  EXPECT_GT(appended, 1000u) << "the stack searches chose too few blocks to tell";
}

}  // namespace
}  // namespace testing
}  // namespace kestrel
