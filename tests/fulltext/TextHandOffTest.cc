// The hand-off with a producer of its own (no document): values packed
// across batches, the producer never ahead of what the host has taken, the
// end and the abort.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/TextHandOff.h"
#include "hostapi/HostInterface.h"
#include "hostapi/ValueOverlap.h"

namespace kestrel {
namespace {

// Hands over `batches` batches of ten letters each, a batch only once the
// consumer has asked for it.
struct CountingProducer {
  TextHandOff *handOff = nullptr;
  int batches = 100;
  std::atomic<int> started{0};  // batches the producer began to make
  std::atomic<bool> refused{false};

  static int32_t run(void *parameter) {
    CountingProducer *self = static_cast<CountingProducer *>(parameter);
    for (int i = 0; i < self->batches; ++i) {
      self->started.fetch_add(1);
      TextBatch batch;
      for (int k = 0; k < 10; ++k) batch.push_back(static_cast<char>('a' + (i * 10 + k) % 26));
      if (!self->handOff->handOver(batch, ValueCut::utf8)) {
        self->refused = true;
        return 0;
      }
    }
    return ft_fieldempty;
  }
};

std::string letters(size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST(TextHandOffTest, ValuesSpanBatchesAndTheProducerWaitsForTheHost) {
  TextHandOff handOff;
  CountingProducer producer;
  producer.handOff = &handOff;
  ASSERT_TRUE(handOff.open(&CountingProducer::run, &producer, TextHandOff::Creation()));
  char value[260];
  int32_t code = 99;
  size_t taken = 0;  // new bytes so far
  for (int n = 0; handOff.nextValue(value, maxValueLength, &code); ++n) {
    size_t length = strlen(value);
    size_t repeated = n == 0 ? 0 : static_cast<size_t>(valueOverlap(maxValueLength));
    EXPECT_EQ(value, letters(taken - repeated, taken - repeated + length)) << "value " << n;
    taken += length - repeated;
    if (taken < 1000) EXPECT_EQ(length, 259u) << "value " << n;
    // The batches this value's bytes came from, and no further one.
    EXPECT_EQ(producer.started.load(), static_cast<int>((taken + 9) / 10)) << "value " << n;
  }
  EXPECT_EQ(taken, 1000u);
  EXPECT_EQ(code, ft_fieldempty);
  EXPECT_FALSE(producer.refused.load());
  handOff.close();
}

TEST(TextHandOffTest, AbortStopsTheProducerAtItsNextHandOver) {
  for (int valuesTaken : {0, 1, 2}) {
    TextHandOff handOff;
    CountingProducer producer;
    producer.handOff = &handOff;
    ASSERT_TRUE(handOff.open(&CountingProducer::run, &producer, TextHandOff::Creation()));
    char value[260];
    int32_t code = 99;
    for (int n = 0; n < valuesTaken; ++n) ASSERT_TRUE(handOff.nextValue(value, maxValueLength, &code));
    int started = producer.started.load();
    handOff.abort();
    EXPECT_FALSE(handOff.isOpen());
    EXPECT_TRUE(producer.refused.load()) << valuesTaken;
    if (valuesTaken > 0) EXPECT_EQ(producer.started.load(), started) << "a batch made after the abort";
  }
}

// The copy the cache gets is every batch the host took, in order, or none
// once it would pass its limit; a text opened whole gives the same values as
// the producer that made it.
TEST(TextHandOffTest, KeptTextIsTheTextTakenAndServesTheSameValues) {
  for (size_t limit : {size_t(1000), size_t(999), size_t(0)}) {
    TextHandOff handOff;
    CountingProducer producer;
    producer.handOff = &handOff;
    ASSERT_TRUE(handOff.open(&CountingProducer::run, &producer, TextHandOff::Creation()));
    handOff.keepText(limit);
    std::vector<std::string> values;
    char value[260];
    int32_t code = 99;
    while (handOff.nextValue(value, 100, &code)) values.push_back(value);
    EXPECT_EQ(code, ft_fieldempty);
    ASSERT_EQ(handOff.keptWhole(), limit >= 1000) << limit;
    if (!handOff.keptWhole()) continue;
    TextBatch kept = handOff.takeKeptText();
    EXPECT_EQ(std::string(kept.begin(), kept.end()), letters(0, 1000));
    EXPECT_EQ(handOff.valueCut(), ValueCut::utf8);
    handOff.close();

    handOff.openComplete(kept, ValueCut::utf8, ft_fieldempty);
    EXPECT_TRUE(kept.empty());
    std::vector<std::string> again;
    while (handOff.nextValue(value, 100, &code)) again.push_back(value);
    EXPECT_EQ(again, values);
    EXPECT_EQ(code, ft_fieldempty);
    handOff.abort();
    EXPECT_FALSE(handOff.isOpen());
  }
}

}  // namespace
}  // namespace kestrel
