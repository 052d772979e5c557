// Word pools: baseline buckets, range growth with headroom, ordering by start
// position within a bucket, and the bound on absurd baselines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"
#include "layout/LayoutWordStore.h"

namespace kestrel {
namespace {

const double identity[6] = {1, 0, 0, 1, 0, 0};

// A bucket's first word, null for any bucket outside the pool's array.
LayoutWord *headOf(const LayoutWordPool &pool, int bucket) {
  return bucket < pool.arrayMin || bucket > pool.arrayMax ? nullptr : pool.bucketHead(bucket);
}

class PoolTest : public ::testing::Test {
 protected:
  // A one-character word on `baseline` starting at `start` along the reading
  // direction of `rotation`.
  LayoutWord *word(double baseline, double start, int rotation = 0) {
    LayoutWord *w;
    if (rotation & 1) {
      w = store.make(identity, rotation, baseline, start, 0, &noFont, 10);
      w->addChar(baseline, start, 0, rotation == 1 ? 4 : -4, 'w');
    } else {
      w = store.make(identity, rotation, start, baseline, 0, &noFont, 10);
      w->addChar(start, baseline, rotation == 0 ? 4 : -4, 0, 'w');
    }
    return w;
  }

  static std::vector<LayoutWord *> bucketList(const LayoutWordPool &pool, int bucket) {
    std::vector<LayoutWord *> list;
    for (LayoutWord *w = headOf(pool, bucket); w; w = w->next) list.push_back(w);
    return list;
  }

  LayoutFontInfo noFont{nullptr};
  LayoutWordStore store;
};

TEST_F(PoolTest, BucketOfTruncatesTheQuarterTowardZero) {
  struct Case {
    double baseline;
    int bucket;
  } cases[] = {{100, 25}, {3.99, 0}, {-3.99, 0}, {-4, -1},  {4, 1},
               {0, 0},    {-0.0, 0}, {7.99, 1},  {-8, -2}, {103.99, 25}};
  for (const Case &c : cases) EXPECT_EQ(LayoutWordPool::bucketOf(c.baseline), c.bucket) << c.baseline;
}

TEST_F(PoolTest, BucketOfClampsAbsurdBaselines) {
  const int limit = LayoutWordPool::bucketLimit;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double baseline;
    int bucket;
  } cases[] = {{1e300, limit},
               {-1e300, -limit},
               {inf, limit},
               {-inf, -limit},
               {std::nan(""), 0},
               {1e9, limit},
               {4.0 * limit + 3, limit},
               {4.0 * limit - 1, limit - 1},
               {-4.0 * limit + 1, -limit + 1},
               {std::numeric_limits<double>::max(), limit},
               {std::numeric_limits<double>::lowest(), -limit}};
  for (const Case &c : cases) EXPECT_EQ(LayoutWordPool::bucketOf(c.baseline), c.bucket) << c.baseline;
}

TEST_F(PoolTest, RangeGrowsWithHeadroomOnTheSideWhereItGrows) {
  LayoutWordPool pool;
  EXPECT_TRUE(pool.isEmpty());
  EXPECT_EQ(pool.minBucket, 0);
  EXPECT_EQ(pool.maxBucket, -1);

  LayoutWord *first = word(100, 0);
  pool.addWord(first);
  EXPECT_EQ(pool.minBucket, -103);
  EXPECT_EQ(pool.maxBucket, 153);
  pool.endFiling();
  EXPECT_EQ(headOf(pool, 25), first);
  for (int b = -103; b <= 153; ++b)
    if (b != 25) EXPECT_EQ(headOf(pool, b), nullptr) << b;

  LayoutWord *low = word(-800, 0);  // bucket -200
  pool.addWord(low);
  EXPECT_EQ(pool.minBucket, -328);
  EXPECT_EQ(pool.maxBucket, 153);
  pool.endFiling();
  EXPECT_EQ(headOf(pool, 25), first);
  EXPECT_EQ(headOf(pool, -200), low);

  LayoutWord *high = word(1600, 0);  // bucket 400
  pool.addWord(high);
  EXPECT_EQ(pool.minBucket, -328);
  EXPECT_EQ(pool.maxBucket, 528);
  pool.endFiling();
  EXPECT_EQ(headOf(pool, 25), first);
  EXPECT_EQ(headOf(pool, -200), low);
  EXPECT_EQ(headOf(pool, 400), high);
  for (int b = -328; b <= 528; ++b)
    if (b != 25 && b != -200 && b != 400) EXPECT_EQ(headOf(pool, b), nullptr) << b;

  // Inside the range nothing moves.
  pool.addWord(word(-1300, 0));  // bucket -325
  EXPECT_EQ(pool.minBucket, -328);
  EXPECT_EQ(pool.maxBucket, 528);
}

TEST_F(PoolTest, BucketsAreOrderedByStartAndLaterEqualStartsComeFirst) {
  LayoutWordPool pool;
  LayoutWord *at50 = word(100, 50);
  LayoutWord *at10 = word(100, 10);
  LayoutWord *again50 = word(100, 50);
  pool.addWord(at50);
  pool.addWord(at10);
  pool.endFiling();
  EXPECT_EQ(bucketList(pool, 25), (std::vector<LayoutWord *>{at10, at50}));
  // A word filed later among the words filed before.
  pool.addWord(again50);
  pool.endFiling();
  EXPECT_EQ(bucketList(pool, 25), (std::vector<LayoutWord *>{at10, again50, at50}));

  // One bucket mixes baselines and orders by start alone.
  LayoutWordPool mixed;
  LayoutWord *a = word(102.9, 5);
  LayoutWord *b = word(100.2, 10);
  LayoutWord *c = word(101, 1);
  mixed.addWord(b);
  mixed.addWord(a);
  mixed.addWord(c);
  mixed.endFiling();
  EXPECT_EQ(bucketList(mixed, 25), (std::vector<LayoutWord *>{c, a, b}));
}

TEST_F(PoolTest, OrderingUsesTheWordsRotation) {
  for (int rotation = 0; rotation < 4; ++rotation) {
    SCOPED_TRACE(rotation);
    LayoutWordPool pool;
    // Starts listed in reading order for each rotation.
    double starts[3] = {10, 20, 30};
    if (rotation >= 2) {
      starts[0] = 30;
      starts[2] = 10;
    }
    LayoutWord *w2 = word(100, starts[2], rotation);
    LayoutWord *w0 = word(100, starts[0], rotation);
    LayoutWord *w1 = word(100, starts[1], rotation);
    pool.addWord(w2);
    pool.addWord(w0);
    pool.addWord(w1);
    pool.endFiling();
    EXPECT_EQ(bucketList(pool, 25), (std::vector<LayoutWord *>{w0, w1, w2}));
  }
}

TEST_F(PoolTest, WordsArrivingInAnyOrderTakeTheirPlaceByStart) {
  // A mix of in-order runs, repeats and jumps back, across two buckets.
  struct Add {
    double baseline, start;
  } adds[] = {{100, 10}, {100, 20}, {100, 30}, {100, 30}, {100, 25}, {101, 40}, {200, 5},  {200, 1},
              {100, 35}, {100, 35}, {100, 5},  {100, 50}, {200, 3},  {100, 45}, {100, 60}, {100, 20}};
  LayoutWordPool pool;
  std::vector<LayoutWord *> model;  // bucket 25, as the ordering rule says
  for (const Add &add : adds) {
    LayoutWord *w = word(add.baseline, add.start);
    pool.addWord(w);
    if (LayoutWordPool::bucketOf(add.baseline) != 25) continue;
    size_t i = 0;
    while (i < model.size() && model[i]->minX < w->minX) ++i;
    model.insert(model.begin() + i, w);
  }
  pool.endFiling();
  EXPECT_EQ(bucketList(pool, 25), model);
  std::vector<double> starts200;
  for (LayoutWord *w : bucketList(pool, 50)) starts200.push_back(w->minX);
  EXPECT_EQ(starts200, (std::vector<double>{1, 3, 5}));
}

TEST_F(PoolTest, AbsurdBaselinesStayWithinTheBound) {
  const double inf = std::numeric_limits<double>::infinity();
  LayoutWordPool pool;
  double baselines[] = {1e300, -1e300, inf, -inf, std::nan(""), 1e9, -1e9, 100};
  for (double b : baselines) pool.addWord(word(b, 0));
  const int limit = LayoutWordPool::bucketLimit;
  EXPECT_EQ(pool.minBucket, -limit - 128);
  EXPECT_EQ(pool.maxBucket, limit + 128);
  pool.endFiling();
  EXPECT_EQ(bucketList(pool, limit).size(), 3u);
  EXPECT_EQ(bucketList(pool, -limit).size(), 3u);
  EXPECT_EQ(bucketList(pool, 0).size(), 1u);
  EXPECT_EQ(bucketList(pool, 25).size(), 1u);
}

TEST_F(PoolTest, AStoreFreesEveryWordItMadeWhateverHoldsThem) {
  // Leak checking (the sanitizer build) shows words or character arrays
  // left behind: words filed and not, in more blocks of the store's memory
  // than it keeps for the next page, some grown past their records.
  LayoutWordStore words;
  LayoutWordPool *pool = new LayoutWordPool;
  for (int i = 0; i < 10000; ++i) {
    LayoutWord *w = words.make(identity, 0, 50.0 - i, i * 7.5, 0, &noFont, 10);
    for (int k = 0; k < 1 + i % 40; ++k) w->addChar(50.0 - i + k, i * 7.5, 1, 0, 'a' + k % 26);
    if (i % 3) pool->addWord(w);
  }
  delete pool;
  words.clear();
  // A cleared store makes words again.
  LayoutWord *again = words.make(identity, 0, 0, 0, 0, &noFont, 10);
  for (int k = 0; k < 20; ++k) again->addChar(k, 0, 1, 0, 'b');
  EXPECT_EQ(again->charCount, 20);
  LayoutWordPool *empty = new LayoutWordPool;
  delete empty;
}

// The filing rule one word at a time, as a model: each word goes before the
// first word of its bucket that it does not start after.
struct FilingModel {
  std::map<int, std::vector<LayoutWord *>> buckets;

  void add(LayoutWord *w) {
    std::vector<LayoutWord *> &list = buckets[LayoutWordPool::bucketOf(w->baseline)];
    size_t i = 0;
    while (i < list.size() && w->compareStart(*list[i]) > 0) ++i;
    list.insert(list.begin() + static_cast<long>(i), w);
  }
};

TEST_F(PoolTest, FilingMatchesTheOneByOneRuleOnRandomWords) {
  // Repeated starts, runs in order and out of it, a few NaN and infinite
  // starts, and baselines beyond the clamp; then the pool is emptied the
  // way page coalescing does it and filled again.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937 random(4242);
  for (int round = 0; round < 40; ++round) {
    int rotation = round % 4;
    bool hostile = round % 2 == 1;
    LayoutWordPool pool;
    for (int fill = 0; fill < 2; ++fill) {
      FilingModel model;
      double start = 0;
      for (int i = 0; i < 400; ++i) {
        int pick = static_cast<int>(random() % 100);
        double baseline = 100 + (random() % 6) * 1.5;
        if (pick < 10) baseline = (random() % 2 ? 1 : -1) * (1e7 + random() % 1000);
        if (pick < 3) baseline = random() % 2 ? inf : -inf;
        if (pick > 60) {
          start += random() % 3;  // a run in order, with ties
        } else {
          start = static_cast<double>(random() % 50);
        }
        LayoutWord *w = word(baseline, start, rotation);
        if (hostile && random() % 40 == 0) {
          // A start edge of NaN (or -inf) on a finite baseline.
          double odd = random() % 2 ? nan : -inf;
          (rotation == 0 ? w->minX : rotation == 1 ? w->minY : rotation == 2 ? w->maxX : w->maxY) = odd;
        }
        pool.addWord(w);
        model.add(w);
      }
      pool.endFiling();
      for (auto &entry : model.buckets) {
        int b = entry.first;
        std::vector<LayoutWord *> listed = bucketList(pool, b);
        bool numeric = true;
        for (LayoutWord *w : entry.second)
          numeric = numeric && w->minX == w->minX && w->maxX == w->maxX && w->minY == w->minY && w->maxY == w->maxY;
        if (numeric) {
          EXPECT_EQ(listed, entry.second) << "round " << round << ", fill " << fill << ", bucket " << b;
        } else {
          // A NaN start leaves the order open; the words are all there.
          std::sort(listed.begin(), listed.end());
          std::vector<LayoutWord *> expected = entry.second;
          std::sort(expected.begin(), expected.end());
          EXPECT_EQ(listed, expected) << "round " << round << ", bucket " << b;
        }
      }
      // Take every word out by unlinking, as coalescing does; the next fill
      // must not build on what the pool remembered of these lists.
      for (auto &entry : model.buckets) pool.setBucketHead(entry.first, nullptr);
      pool.endFiling();
    }
  }
}

// A word of `rotation` at `start` along its reading direction on `baseline`,
// its character index `index`.
LayoutWord *wordAt(int rotation, double start, double baseline, int index) {
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  double x = rotation & 1 ? baseline : start, y = rotation & 1 ? start : baseline;
  double advance = rotation == 0 || rotation == 1 ? 4 : -4;
  auto *w = new LayoutWord(identity, rotation, x, y, index, nullptr, 10);
  w->addChar(x, y, rotation & 1 ? 0 : advance, rotation & 1 ? advance : 0, 'w');
  return w;
}

double &startOf(LayoutWord *w) {
  return w->rotation == 0 ? w->minX : w->rotation == 1 ? w->minY : w->rotation == 2 ? w->maxX : w->maxY;
}

void setStart(LayoutWord *w, double value) { startOf(w) = value; }

// The model's lists against the pool's after endFiling: in order where every
// start is a number, as the same words where one is NaN.
void expectModelOrder(const LayoutWordPool &pool, const FilingModel &model) {
  size_t filed = 0, expected = 0;
  for (int b = pool.minBucket; b <= pool.maxBucket; ++b)
    for (const LayoutWord *w = headOf(pool, b); w; w = w->next) ++filed;
  for (const auto &entry : model.buckets) expected += entry.second.size();
  ASSERT_EQ(filed, expected);
  for (const auto &entry : model.buckets) {
    std::vector<LayoutWord *> listed;
    for (LayoutWord *w = headOf(pool, entry.first); w; w = w->next) listed.push_back(w);
    std::vector<LayoutWord *> wanted = entry.second;
    bool numeric = true;
    for (LayoutWord *w : wanted) numeric = numeric && startOf(w) == startOf(w);
    if (!numeric) {
      std::sort(listed.begin(), listed.end());
      std::sort(wanted.begin(), wanted.end());
    }
    ASSERT_EQ(listed, wanted) << "bucket " << entry.first;
  }
}

TEST_F(PoolTest, ManyWordsPerBucketInRandomOrderFileByTheRule) {
  // Hundreds of words per bucket in random order: ties, runs in order,
  // infinite starts, now and then a NaN start; then the pool is emptied as
  // coalescing does it and filled again.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937 random(77);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const int rotation = round % 4;
    LayoutWordPool pool;
    for (int fill = 0; fill < 3; ++fill) {
      FilingModel model;
      double start = 0;
      for (int i = 0; i < 1500; ++i) {
        int pick = static_cast<int>(random() % 1000);
        double baseline = 100 + static_cast<double>(random() % (round < 12 ? 3 : 40)) * 1.5;
        if (pick < 40) {
          start += random() % 3;
        } else if (pick < 45) {
          start = random() % 2 ? inf : -inf;
        } else {
          start = static_cast<double>(random() % (round % 3 == 0 ? 20 : 5000)) * 0.5;
        }
        LayoutWord *w = wordAt(rotation, start, baseline, i);
        if (round % 2 == 1 && pick == 999) setStart(w, nan);
        pool.addWord(w);
        model.add(w);
      }
      pool.endFiling();
      expectModelOrder(pool, model);
      for (auto &entry : model.buckets) {
        pool.setBucketHead(entry.first, nullptr);
        for (LayoutWord *w : entry.second) delete w;
      }
    }
  }
}

TEST_F(PoolTest, PagePoolsThenBlockPoolsFileByTheRule) {
  // The page files a line's words one after another: ties, starts running
  // back, NaN and infinite starts, baselines on both sides of the clamp,
  // NaN and infinite baselines. The page's pool is then emptied as
  // coalescing does it, its words filed bucket by bucket into block pools,
  // each emptied and given back before the next block fills it again.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double baselines[] = {100,  101.5, 103.9, 130,  -3,   -0.0, 4194303.9, 4194304, -4194303.9,
                              -4194304, 1e300, -1e300, inf, -inf, nan, 700,  702,       2e6};
  const int baselineCount = sizeof baselines / sizeof baselines[0];
  std::mt19937 random(91);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  for (int round = 0; round < 32; ++round) {
    SCOPED_TRACE(round);
    const int rotation = round % 4;
    std::vector<LayoutWord *> words;
    LayoutWordPool page;
    FilingModel pageModel;
    for (int line = 0; line < 60; ++line) {
      double baseline = baselines[below(round < 16 ? 4 : baselineCount)];
      double start = below(4) * 100.0 + below(3);
      double step = rotation < 2 ? 6 : -6;
      for (int k = 0, count = 1 + below(12); k < count; ++k) {
        int pick = below(40);
        double at = start + k * step;
        if (pick == 0) at = start + (k - 1) * step;  // tie with the word before
        if (pick == 1) at = start - 2 * step;        // runs back
        if (pick == 2) at = below(2) ? inf : -inf;
        LayoutWord *w = wordAt(rotation, at, baseline, static_cast<int>(words.size()));
        if (pick == 3) setStart(w, nan);
        words.push_back(w);
        page.addWord(w);
        pageModel.add(w);
      }
    }
    page.endFiling();
    expectModelOrder(page, pageModel);
    if (HasFatalFailure()) return;

    // Taken out in the page pool's order, into blocks of a few words each.
    std::vector<LayoutWord *> order;
    for (int b = page.minBucket; b <= page.maxBucket; ++b) {
      for (LayoutWord *w = headOf(page, b); w; w = w->next) order.push_back(w);
      if (headOf(page, b)) page.setBucketHead(b, nullptr);
    }
    ASSERT_EQ(order.size(), words.size());
    LayoutWordPool block;
    for (size_t at = 0; at < order.size() && !HasFatalFailure();) {
      FilingModel blockModel;
      size_t end = std::min(order.size(), at + 1 + static_cast<size_t>(below(30)));
      for (; at < end; ++at) {
        order[at]->next = nullptr;
        block.addWord(order[at]);
        blockModel.add(order[at]);
      }
      block.endFiling();
      expectModelOrder(block, blockModel);
      for (int b = block.minBucket; b <= block.maxBucket; ++b)
        if (headOf(block, b)) block.setBucketHead(b, nullptr);
      block.releaseEmptyBuckets();
      ASSERT_TRUE(block.isEmpty());
    }
    for (LayoutWord *w : words) delete w;
  }
}

}  // namespace
}  // namespace kestrel
