// Line building and line output against straightforward forms: the bucket
// walk's slots and slot table against plain loops over the pool; a block's
// lines against the reference layout (tests/layout/ReferenceLayout.h), which
// walks every bucket for every word taken and joins and writes a line's
// text in two passes; and encoding into reserved room against encoding
// character by character.
#include <gtest/gtest.h>

#include <UnicodeMap.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "LayoutTestWords.h"
#include "layout/LayoutBucketWalk.h"
#include "ReferenceLayout.h"
#include "layout/UnicodeDirection.h"
#include "layout/LayoutWordPool.h"

namespace kestrel {
namespace testing {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The pool's non-empty buckets, by a plain loop over its array.
std::vector<int> occupied(const LayoutWordPool &pool) {
  std::vector<int> buckets;
  for (int b = pool.arrayMin; b <= pool.arrayMax; ++b)
    if (pool.bucketHead(b)) buckets.push_back(b);
  return buckets;
}

TEST(LineBuild, BucketWalkSlotsMatchPlainLoops) {
  std::mt19937 random(4711);
  LayoutFontInfo font{nullptr};
  // Few buckets (inline storage), 32 and 33 (its limit), many (the heap),
  // spans of every length modulo eight, and far-off baselines in the
  // outermost buckets; 15 and 16 buckets (the fewest a slot table is made
  // for), and 20 words over a narrow and over a wide span (a table, a
  // search). Spread 0: one word per bucket, four units apart.
  const struct Shape {
    int words;
    double spread;
    bool farOff;
  } shapes[] = {{1, 0, false},   {5, 40, false},  {40, 120, false}, {32, 0, false},   {33, 0, false},
                {300, 3000, false}, {60, 400, true}, {9, 8, false},    {70, 700, false}, {8, 0, false},
                {15, 0, false},  {16, 0, false},  {20, 200, false}, {20, 2400, false}};
  const int shapeCount = static_cast<int>(sizeof shapes / sizeof shapes[0]);
  for (int round = 0; round < 6 * shapeCount; ++round) {
    const Shape &shape = shapes[round % shapeCount];
    LayoutWordPool pool;
    for (int i = 0; i < shape.words; ++i) {
      double baseline = shape.spread == 0 ? 4.0 * i + 1
                                          : -shape.spread / 2 + static_cast<double>(random() % 1000) / 1000 * shape.spread;
      if (shape.farOff && random() % 4 == 0) baseline = random() % 2 ? 1e300 : -5e6;
      pool.addWord(makeWord("w", 0, static_cast<double>(random() % 50), baseline, 10, &font, i, 5));
    }
    pool.endFiling();
    const std::vector<int> initial = occupied(pool);
    LayoutBucketWalk walk(pool);
    ASSERT_EQ(walk.slotCount(), static_cast<int>(initial.size())) << "round " << round;
    for (int s = 0; s < walk.slotCount(); ++s) EXPECT_EQ(walk.bucketAt(s), initial[static_cast<size_t>(s)]);

    std::vector<LayoutWord *> taken;
    for (int step = 0; step < 3 * shape.words + 3; ++step) {
      // Take the first word of a random bucket now and then.
      if (!initial.empty() && random() % 3 == 0) {
        int b = initial[random() % initial.size()];
        if (LayoutWord *w = pool.bucketHead(b)) {
          pool.setBucketHead(b, w->next);
          w->next = nullptr;
          taken.push_back(w);
        }
      }
      const int count = static_cast<int>(initial.size());
      auto plainSlotFrom = [&](int slot) {
        while (slot < count && !pool.bucketHead(initial[static_cast<size_t>(slot)])) ++slot;
        return slot;
      };
      int slot = static_cast<int>(random() % (initial.size() + 1));
      EXPECT_EQ(walk.slotFrom(slot), plainSlotFrom(slot)) << "round " << round << ", step " << step;

      // Ranges around the words' buckets, and anywhere over the pool.
      int first = random() % 2 ? initial[random() % initial.size()] - static_cast<int>(random() % 3)
                               : pool.minBucket - 2 + static_cast<int>(random() % static_cast<unsigned>(pool.maxBucket - pool.minBucket + 5));
      int last = first + static_cast<int>(random() % 40) - 5;

      // Buckets only lose words: those still holding some of the first ones.
      std::vector<int> expected;
      for (int b : initial)
        if (b >= first && b <= last && pool.bucketHead(b)) expected.push_back(b);
      int *listed;
      int n = walk.collect(first, last, &listed);
      EXPECT_EQ(std::vector<int>(listed, listed + n), expected) << "round " << round << ", step " << step;
      // The older walking calls, interleaved with the slots.
      std::vector<int> walked;
      for (int b = walk.firstFrom(first); b <= last; b = walk.after(b)) walked.push_back(b);
      EXPECT_EQ(walked, expected) << "round " << round << ", step " << step;
    }
    // firstFrom from every bucket of the range and a few beyond it (a wide
    // pool answers from a table, a narrow or sparse one by a search).
    for (int b = pool.minBucket - 3; b <= pool.maxBucket + 3; ++b) {
      int plain = INT_MAX;
      for (int c : initial) {
        if (c >= b && pool.bucketHead(c)) {
          plain = c;
          break;
        }
      }
      ASSERT_EQ(walk.firstFrom(b), plain) << "round " << round << ", bucket " << b;
    }
  }
}

// A block's words at random, shaped to reach every decision of line
// building: baselines a few units apart (several buckets in a line's reach),
// gaps near the overlap and gap limits, duplicates near the tolerances,
// fragments of one word in a row (merged), runs of single letters, ties.
// The hostile ones add NaN, infinite and huge positions and absurd sizes.
std::vector<LayoutWord *> randomBlockWords(std::mt19937 &random, int rotation, bool hostile, LayoutFontInfo *fonts) {
  std::uniform_int_distribution<int> percent(0, 99);
  const double gaps[] = {-2.5, -2, -1.9, 0, 0.2, 0.3, 3, 14.9, 15, 15.1, 30};
  const double sizes[] = {10, 10, 10, 10, 10.4, 9.6, 12, 20};
  const double odd[] = {nan, inf, -inf, 1e300, -1e300, 5e6, 0, -0.0};
  std::vector<LayoutWord *> words;
  int charIndex = 0;
  const int lines = 2 + percent(random) % 14;
  double baseline = 100;
  for (int l = 0; l < lines; ++l) {
    baseline += percent(random) < 30 ? percent(random) % 5 : 9 + percent(random) % 6;
    double start = 20 + percent(random) % 30;
    const double size = percent(random) < 80 ? 10 : sizes[random() % 8];
    const int count = 1 + percent(random) % 7;
    const bool letters = percent(random) < 15;
    for (int k = 0; k < count; ++k) {
      std::string text = letters ? std::string(1, static_cast<char>('a' + random() % 3))
                                 : std::string("ab-cd").substr(random() % 3, 1 + random() % 3);
      const bool fragment = k > 0 && percent(random) < 25;
      if (!fragment) charIndex += 1 + percent(random) % 2;
      double b = baseline + (percent(random) < 10 ? (percent(random) % 7) * 0.5 - 1.5 : 0);
      double s = size;
      double x = start;
      LayoutFontInfo *font = &fonts[percent(random) < 90 ? 0 : 1];
      if (hostile && percent(random) < 8) {
        switch (random() % 3) {
          case 0:
            x = odd[random() % 8];
            break;
          case 1:
            b = odd[random() % 8];
            break;
          default:
            s = percent(random) < 50 ? odd[random() % 8] : -10;
            break;
        }
      }
      LayoutWord *w = makeWord(text, rotation, x, b, s, font, charIndex, 5);
      if (hostile && percent(random) < 3) (random() % 2 ? w->minX : w->maxY) = random() % 2 ? nan : w->minY - 50;
      words.push_back(w);
      charIndex += static_cast<int>(text.size());
      if (percent(random) < 10) {
        // Drawn again, within or just beyond the tolerances.
        const double shifts[] = {0, 0.5, 0.99, 1.0, 1.5, 1.99, 2.0, -0.9};
        double along = shifts[random() % 8], across = shifts[random() % 8];
        words.push_back(makeWord(text, rotation, x + along, b + across, s, font, charIndex++, 5));
      }
      start += (rotation == 0 || rotation == 1 ? 5.0 : -5.0) * static_cast<double>(text.size()) + gaps[random() % 11];
    }
  }
  return words;
}

// Everything a block's lines say, down to the bits of every position.
std::string blockDump(const LayoutBlock &block) {
  std::string out;
  auto bits = [&out](double v) { appendBits(&out, v); };
  out += "chars " + std::to_string(block.charTotal) + "\n";
  for (const LayoutLine *l = block.lines; l; l = l->next) {
    out += (l == block.lastInsertedLine ? "last line " : "line ") + lineText(*l) + (l->endsWithHyphen ? " -" : "");
    bits(l->baseline);
    bits(l->minX);
    bits(l->maxX);
    bits(l->minY);
    bits(l->maxY);
    out += "\n";
    for (const LayoutWord *w = l->words; w; w = w->next) {
      out += "  " + utf8(w->chars, w->charCount) + " " + std::to_string(w->charIndex) + " span " +
             std::to_string(w->charSpan) + (w->spaceFollows ? " +" : "");
      bits(w->minX);
      bits(w->maxX);
      bits(w->minY);
      bits(w->maxY);
      out += "\n";
    }
  }
  return out;
}

TEST(LineBuild, BuildLinesMatchesAWalkForEveryWordTaken) {
  std::mt19937 random(90210);
  LayoutFontInfo fonts[2] = {LayoutFontInfo{nullptr}, LayoutFontInfo{nullptr}};
  LayoutPage page;
  page.pageWidth = 612;
  page.pageHeight = 792;
  for (int round = 0; round < 200; ++round) {
    const int rotation = round % 4;
    const bool hostile = round % 3 == 2;
    std::mt19937 copy = random;
    auto fill = [&](LayoutBlock &block, std::mt19937 &from) {
      for (LayoutWord *w : randomBlockWords(from, rotation, hostile, fonts)) block.addWord(w);
      // Now and then words of another rotation as well (never so on a page,
      // whose pools are per rotation): neither the forms for one rotation
      // nor the sorted line insertion (lines of two rotations have no common
      // line order) may be taken then.
      if (round % 5 == 4) {
        for (LayoutWord *w : randomBlockWords(from, (rotation + 1) % 4, hostile, fonts)) block.addWord(w);
      }
    };
    LayoutBlock plain(&page, rotation), fast(&page, rotation);
    fill(fast, random);
    fill(plain, copy);
    reference::buildLines(plain);
    fast.buildLines();
    ASSERT_EQ(blockDump(plain), blockDump(fast)) << "round " << round;
    EXPECT_TRUE(fast.wordPool.isEmpty());
  }
}

// Fragments joined into a word: within the word's arrays the merge copies in
// place, beyond them it grows them (also for a fragment without characters
// in between). Lengths around the inline capacity, in every rotation,
// against the straightforward join.
TEST(LineBuild, FragmentJoinsAroundTheWordCapacityMatchTheStraightforwardJoin) {
  const int capacity = LayoutWord::inlineCapacity;
  struct Case {
    const char *what;
    std::vector<int> lengths;  // the fragments of one word, in order
  } cases[] = {
      {"one character then a short rest", {1, 5}},
      {"filling the arrays exactly", {1, capacity - 1}},
      {"one past the arrays", {1, capacity}},
      {"a full word and one more", {capacity, 1}},
      {"halves, then a third fragment beyond", {capacity / 2, capacity / 2, 3}},
      {"a long word grown again", {capacity + 5, capacity + 5, 1}},
      {"an empty fragment between", {3, 0, 4}},
  };
  LayoutPage page;
  page.pageWidth = 612;
  page.pageHeight = 792;
  LayoutFontInfo font{nullptr};
  for (const Case &c : cases) {
    for (int rotation = 0; rotation < 4; ++rotation) {
      auto fill = [&](LayoutBlock &block) {
        const double sign = rotation == 0 || rotation == 1 ? 1 : -1;
        double start = 50;
        int index = 0;
        for (int part = 0; part < 2; ++part) {
          for (int length : c.lengths) {
            std::string text;
            for (int k = 0; k < length; ++k) text += static_cast<char>('a' + (index + k) % 26);
            block.addWord(makeWord(text, rotation, start, 100, 10, &font, index, 5));
            start += sign * 5.0 * length;
            index += length;
          }
          // A second word after a space, so that the joined word is written
          // before the line's last.
          start += sign * 20;
          index += 1;
        }
      };
      LayoutBlock plain(&page, rotation), fast(&page, rotation);
      fill(plain);
      fill(fast);
      reference::buildLines(plain);
      fast.buildLines();
      ASSERT_NE(fast.lines, nullptr) << c.what;
      EXPECT_EQ(fast.lines->words->charCount, [&] {
        int sum = 0;
        for (int length : c.lengths) sum += length;
        return sum;
      }()) << c.what << ", rotation " << rotation;
      EXPECT_EQ(blockDump(plain), blockDump(fast)) << c.what << ", rotation " << rotation;
    }
  }
}

TEST(LineBuild, LinesMadeAgainAfterMoreWordsHoldEveryWord) {
  LayoutPage page;
  LayoutFontInfo font{nullptr};
  struct Case {
    const char *what;
    double secondBaseline;
  } cases[] = {{"finite positions", 140}, {"a NaN baseline", nan}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LayoutBlock block(&page, 0);
    block.addWord(wordAt("first", 100, 100, 10, &font, 0));
    block.addWord(wordAt("line", 130, 100, 10, &font, 6));
    block.addWord(wordAt("second", 100, 120, 10, &font, 11));
    block.buildLines();
    EXPECT_EQ(blockLines(block), (std::vector<std::string>{"first line", "second"}));
    EXPECT_EQ(block.charTotal, 16);
    block.addWord(wordAt("more", 100, c.secondBaseline, 10, &font, 18));
    block.buildLines();
    EXPECT_EQ(block.charTotal, 20);
    std::vector<std::string> lines = blockLines(block);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "more"), lines.end());
    // The block gives back both kinds of line (the address checker's leak
    // report catches a line left behind).
  }
}

// Maps of our own: one byte, several bytes, eight, answers that do not fit
// or fail, in both kinds of map (Unicode ones get direction marks).
int oneByte(Unicode u, char *buf, int size) {
  if (u > 0xFF || size < 1) return 0;
  buf[0] = static_cast<char>(u);
  return 1;
}
int varying(Unicode u, char *buf, int size) {
  int n = 1 + static_cast<int>(u % 4);
  if (n > size) return 0;
  for (int i = 0; i < n; ++i) buf[i] = static_cast<char>('A' + (u + static_cast<Unicode>(i)) % 26);
  return n;
}
int eight(Unicode u, char *buf, int size) {
  if (size < 8) return 0;
  for (int i = 0; i < 8; ++i) buf[i] = static_cast<char>(u >> (i % 4));
  return 8;
}
int unruly(Unicode u, char *buf, int size) {
  if (u % 5 == 0) return -1;
  if (u % 5 == 1) return size + 3;  // claims more than it was given room for
  return varying(u, buf, size);
}

// A line's bytes, character by character: runs against the primary
// direction in reverse between direction marks (for Unicode maps), the
// whole line in reverse between marks when it reads right to left; a
// character the map cannot encode in eight bytes gives none.
void encodeOneByOne(const Unicode *chars, int count, bool leftToRight, const UnicodeMap &map, LayoutByteString *out) {
  auto put = [&](Unicode u) {
    char bytes[8];
    int n = map.mapUnicode(u, bytes, 8);
    if (n > 0 && n <= 8) out->append(bytes, n);
  };
  auto mark = [&](Unicode u) {
    char bytes[16];
    int n = map.mapUnicode(u, bytes, 8);
    if (n > 0 && n <= 8) out->append(bytes, n);
  };
  if (!map.isUnicode()) {
    for (int i = 0; i < count; ++i) put(chars[i]);
    return;
  }
  if (leftToRight) {
    for (int i = 0; i < count;) {
      if (!unicodeTypeR(chars[i])) {
        put(chars[i++]);
        continue;
      }
      int j = i;
      while (j < count && !unicodeTypeL(chars[j])) ++j;
      mark(0x202B);
      for (int k = j - 1; k >= i; --k) put(chars[k]);
      mark(0x202C);
      i = j;
    }
    return;
  }
  mark(0x202B);
  for (int i = count - 1; i >= 0;) {
    if (!unicodeTypeL(chars[i])) {
      put(chars[i--]);
      continue;
    }
    int j = i;
    while (j >= 0 && !unicodeTypeR(chars[j])) --j;
    mark(0x202A);
    for (int k = j + 1; k <= i; ++k) put(chars[k]);
    mark(0x202C);
    i = j;
  }
  mark(0x202C);
}

TEST(LineBuild, EncodingIntoReservedRoomMatchesAppending) {
  const struct MapCase {
    const char *name;
    bool unicode;
    UnicodeMapFunc func;
  } maps[] = {{"one byte", false, oneByte},  {"varying", false, varying}, {"eight", false, eight},
              {"unruly", false, unruly},     {"one byte, marks", true, oneByte}, {"varying, marks", true, varying},
              {"eight, marks", true, eight}, {"unruly, marks", true, unruly}};
  // Latin, Hebrew, Arabic, neutral, above 255, above U+FFFF.
  const Unicode alphabet[] = {'a', 'b', ' ', '-', '1', 0xE9, 0xFF, 0x5D0, 0x5D1, 0x627, 0x2014, 0x4E00, 0x1F600};
  std::mt19937 random(1234);
  for (const MapCase &m : maps) {
    SCOPED_TRACE(m.name);
    UnicodeMap map(m.name, m.unicode, m.func);
    for (int round = 0; round < 60; ++round) {
      const int length = round % 10 == 0 ? 0 : static_cast<int>(random() % (round % 7 == 0 ? 3000 : 40));
      std::vector<Unicode> chars(static_cast<size_t>(length) + 1);
      for (int i = 0; i < length; ++i) chars[static_cast<size_t>(i)] = alphabet[random() % 13];
      for (bool leftToRight : {true, false}) {
        LayoutPage page;
        page.primaryLeftToRight = leftToRight;
        // Into an empty piece and after text already there.
        LayoutByteString plain, fast, plainAfter, fastAfter;
        plainAfter.append("xyz", 3);
        fastAfter.append("xyz", 3);
        encodeOneByOne(chars.data(), length, leftToRight, map, &plain);
        encodeOneByOne(chars.data(), length, leftToRight, map, &plainAfter);
        page.encodeFragment(chars.data(), length, &map, &fast);
        page.encodeFragment(chars.data(), length, &map, &fastAfter);
        ASSERT_EQ(std::string(plain.bytes(), static_cast<size_t>(plain.length)),
                  std::string(fast.bytes(), static_cast<size_t>(fast.length)))
            << "round " << round << (leftToRight ? ", ltr" : ", rtl");
        EXPECT_EQ(fast.bytes()[fast.length], 0);
        EXPECT_EQ(std::string(plainAfter.bytes(), static_cast<size_t>(plainAfter.length)),
                  std::string(fastAfter.bytes(), static_cast<size_t>(fastAfter.length)));
        EXPECT_EQ(fastAfter.bytes()[fastAfter.length], 0);
      }
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace kestrel
