// A pool's bucket range grows by the same headroom rule however its words
// arrive, out to the clamped ends, and every word is found in its bucket
// once filed.
#include <gtest/gtest.h>

#include <vector>

#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"
#include "layout/LayoutWordStore.h"

namespace kestrel {
namespace {

const double identity[6] = {1, 0, 0, 1, 0, 0};

LayoutWord *wordInBucket(LayoutWordStore &store, int bucket, LayoutFontInfo *font) {
  double baseline = bucket * 4.0 + (bucket >= 0 ? 1 : -1);
  LayoutWord *w = store.make(identity, 0, 0, baseline, 0, font, 10);
  w->addChar(0, baseline, 4, 0, 'w');
  return w;
}

struct Step {
  int bucket;
  LayoutWord *word;
};

TEST(PoolGrowthTest, RangeFollowsTheHeadroomRule) {
  LayoutFontInfo font(nullptr);
  // Down one headroom and a bit at a time, then up, then alternating far
  // jumps, then out to the clamped ends.
  std::vector<int> order;
  for (int k = 0; k < 3000; ++k) order.push_back(-129 * k);
  for (int k = 1; k < 3000; ++k) order.push_back(200 * k);
  for (int k = 0; k < 200; ++k) order.push_back(k % 2 ? -400000 - 1000 * k : 600000 + 1000 * k);
  order.push_back(LayoutWordPool::bucketLimit);
  order.push_back(-LayoutWordPool::bucketLimit);

  LayoutWordStore store;
  LayoutWordPool pool;
  std::vector<Step> filed;
  int expectedMin = 0, expectedMax = -1;
  for (int bucket : order) {
    LayoutWord *w = wordInBucket(store, bucket, &font);
    ASSERT_EQ(LayoutWordPool::bucketOf(w->baseline), bucket);
    pool.addWord(w);
    filed.push_back({bucket, w});
    if (expectedMin > expectedMax) {
      expectedMin = bucket - 128;
      expectedMax = bucket + 128;
    } else if (bucket < expectedMin) {
      expectedMin = bucket - 128;
    } else if (bucket > expectedMax) {
      expectedMax = bucket + 128;
    }
    ASSERT_EQ(pool.minBucket, expectedMin) << bucket;
    ASSERT_EQ(pool.maxBucket, expectedMax) << bucket;
  }
  // Every word where it was filed, and nothing anywhere else.
  pool.endFiling();
  std::vector<LayoutWord *> heads(static_cast<size_t>(pool.maxBucket - pool.minBucket) + 1, nullptr);
  for (const Step &s : filed) heads[static_cast<size_t>(s.bucket - pool.minBucket)] = s.word;
  for (int b = pool.minBucket; b <= pool.maxBucket; ++b) {
    LayoutWord *expected = heads[static_cast<size_t>(b - pool.minBucket)];
    LayoutWord *head = b < pool.arrayMin || b > pool.arrayMax ? nullptr : pool.bucketHead(b);
    ASSERT_EQ(head, expected) << b;
    if (expected) ASSERT_EQ(expected->next, nullptr) << b;
  }
}

}  // namespace
}  // namespace kestrel
