// Word pools: baseline buckets, range growth with headroom, ordering by start
// position within a bucket, and the bound on absurd baselines.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"

namespace kestrel {
namespace {

const double identity[6] = {1, 0, 0, 1, 0, 0};

class PoolTest : public ::testing::Test {
 protected:
  // A one-character word on `baseline` starting at `start` along the reading
  // direction of `rotation`.
  LayoutWord *word(double baseline, double start, int rotation = 0) {
    LayoutWord *w;
    if (rotation & 1) {
      w = new LayoutWord(identity, rotation, baseline, start, 0, &noFont, 10);
      w->addChar(baseline, start, 0, rotation == 1 ? 4 : -4, 'w');
    } else {
      w = new LayoutWord(identity, rotation, start, baseline, 0, &noFont, 10);
      w->addChar(start, baseline, rotation == 0 ? 4 : -4, 0, 'w');
    }
    return w;
  }

  static std::vector<LayoutWord *> bucketList(const LayoutWordPool &pool, int bucket) {
    std::vector<LayoutWord *> list;
    for (LayoutWord *w = pool.bucketHead(bucket); w; w = w->next) list.push_back(w);
    return list;
  }

  LayoutFontInfo noFont{nullptr};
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
  EXPECT_EQ(pool.buckets, nullptr);
  EXPECT_EQ(pool.lastAddedBucket, -1);

  LayoutWord *first = word(100, 0);
  pool.addWord(first);
  EXPECT_EQ(pool.minBucket, -103);
  EXPECT_EQ(pool.maxBucket, 153);
  EXPECT_EQ(pool.bucketHead(25), first);
  EXPECT_EQ(pool.lastAdded, first);
  EXPECT_EQ(pool.lastAddedBucket, 25);
  for (int b = -103; b <= 153; ++b)
    if (b != 25) EXPECT_EQ(pool.bucketHead(b), nullptr) << b;

  LayoutWord *low = word(-800, 0);  // bucket -200
  pool.addWord(low);
  EXPECT_EQ(pool.minBucket, -328);
  EXPECT_EQ(pool.maxBucket, 153);
  EXPECT_EQ(pool.bucketHead(25), first);
  EXPECT_EQ(pool.bucketHead(-200), low);

  LayoutWord *high = word(1600, 0);  // bucket 400
  pool.addWord(high);
  EXPECT_EQ(pool.minBucket, -328);
  EXPECT_EQ(pool.maxBucket, 528);
  EXPECT_EQ(pool.bucketHead(25), first);
  EXPECT_EQ(pool.bucketHead(-200), low);
  EXPECT_EQ(pool.bucketHead(400), high);
  for (int b = -328; b <= 528; ++b)
    if (b != 25 && b != -200 && b != 400) EXPECT_EQ(pool.bucketHead(b), nullptr) << b;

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
  EXPECT_EQ(bucketList(pool, 25), (std::vector<LayoutWord *>{at10, at50}));
  pool.addWord(again50);
  EXPECT_EQ(bucketList(pool, 25), (std::vector<LayoutWord *>{at10, again50, at50}));

  // One bucket mixes baselines and orders by start alone.
  LayoutWordPool mixed;
  LayoutWord *a = word(102.9, 5);
  LayoutWord *b = word(100.2, 10);
  LayoutWord *c = word(101, 1);
  mixed.addWord(b);
  mixed.addWord(a);
  mixed.addWord(c);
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
    EXPECT_EQ(bucketList(pool, 25), (std::vector<LayoutWord *>{w0, w1, w2}));
  }
}

TEST_F(PoolTest, ShortcutGivesTheSamePlaceAsAScanFromTheHead) {
  // A mix of in-order runs, repeats and jumps back, across two buckets, so the
  // shortcut is taken, refused and taken from a bucket left earlier.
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
  EXPECT_EQ(bucketList(pool, limit).size(), 3u);
  EXPECT_EQ(bucketList(pool, -limit).size(), 3u);
  EXPECT_EQ(bucketList(pool, 0).size(), 1u);
  EXPECT_EQ(bucketList(pool, 25).size(), 1u);
}

TEST_F(PoolTest, DestroyingAPoolDestroysItsWords) {
  // Leak checking (the sanitizer build) shows words left behind.
  LayoutWordPool *pool = new LayoutWordPool;
  for (int i = 0; i < 50; ++i) pool->addWord(word(i * 7.5, 50 - i));
  delete pool;
  LayoutWordPool *empty = new LayoutWordPool;
  delete empty;
}

// The filing rule one word at a time, as a model: the shortcut after the
// word added last, then a scan to the first word not starting strictly
// before the new one.
struct FilingModel {
  std::map<int, std::vector<LayoutWord *>> buckets;
  LayoutWord *lastAdded = nullptr;
  int lastBucket = -1;

  void add(LayoutWord *w) {
    int b = LayoutWordPool::bucketOf(w->baseline);
    std::vector<LayoutWord *> &list = buckets[b];
    size_t i = 0;
    if (lastAdded && lastBucket == b && w->compareStart(*lastAdded) > 0)
      i = static_cast<size_t>(std::find(list.begin(), list.end(), lastAdded) - list.begin()) + 1;
    while (i < list.size() && w->compareStart(*list[i]) > 0) ++i;
    list.insert(list.begin() + static_cast<long>(i), w);
    lastAdded = w;
    lastBucket = b;
  }
};

TEST_F(PoolTest, FilingMatchesTheOneByOneRuleOnRandomWords) {
  // Repeated starts, runs in order and out of it, a few NaN and infinite
  // starts, and baselines beyond the clamp; then the pool is emptied the
  // way page coalescing does it and filled again.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const int limit = LayoutWordPool::bucketLimit;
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
        if ((b != limit && b != -limit) || numeric) {
          EXPECT_EQ(listed, entry.second) << "round " << round << ", fill " << fill << ", bucket " << b;
        } else {
          // Beyond the clamp a NaN start leaves the order open; the words are all there.
          std::sort(listed.begin(), listed.end());
          std::vector<LayoutWord *> expected = entry.second;
          std::sort(expected.begin(), expected.end());
          EXPECT_EQ(listed, expected) << "round " << round << ", bucket " << b;
        }
      }
      // Take every word out by unlinking, as coalescing does; the next fill
      // must not build on what the pool remembered of these lists.
      for (auto &entry : model.buckets) {
        pool.setBucketHead(entry.first, nullptr);
        for (LayoutWord *w : entry.second) delete w;
      }
      pool.endFiling();
    }
  }
}

}  // namespace
}  // namespace kestrel
