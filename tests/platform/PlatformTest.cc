#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/FileTime.h"
#include "platform/Threads.h"

namespace kestrel {
namespace {

uint64_t ticks(const FileTime &ft) { return (static_cast<uint64_t>(ft.highDateTime) << 32) | ft.lowDateTime; }

TEST(FileTimeTest, ConvertsKnownDatesAndRejectsInvalidOnes) {
  FileTime ft{0, 0};
  SystemTime unixEpoch{1970, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(systemTimeToFileTime(&unixEpoch, &ft));
  EXPECT_EQ(ticks(ft), 116444736000000000ULL);
  SystemTime first{1601, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(systemTimeToFileTime(&first, &ft));
  EXPECT_EQ(ticks(ft), 0u);
  SystemTime leap{2024, 2, 0, 29, 23, 59, 59, 0};
  EXPECT_TRUE(systemTimeToFileTime(&leap, &ft));

  struct { SystemTime st; } bad[] = {
      {{1600, 12, 0, 31, 0, 0, 0, 0}}, {{30828, 1, 0, 1, 0, 0, 0, 0}}, {{2005, 13, 0, 1, 0, 0, 0, 0}},
      {{2005, 0, 0, 1, 0, 0, 0, 0}},   {{2005, 2, 0, 29, 0, 0, 0, 0}},  {{1900, 2, 0, 29, 0, 0, 0, 0}},
      {{2005, 4, 0, 31, 0, 0, 0, 0}},  {{2005, 1, 0, 0, 0, 0, 0, 0}},   {{2005, 1, 0, 1, 24, 0, 0, 0}},
      {{2005, 1, 0, 1, 0, 60, 0, 0}},  {{2005, 1, 0, 1, 0, 0, 60, 0}},
  };
  for (auto &b : bad) {
    FileTime untouched{0xAAAAAAAA, 0xBBBBBBBB};
    EXPECT_FALSE(systemTimeToFileTime(&b.st, &untouched)) << b.st.year << "-" << b.st.month << "-" << b.st.day;
    EXPECT_EQ(untouched.lowDateTime, 0xAAAAAAAAu);
    EXPECT_EQ(untouched.highDateTime, 0xBBBBBBBBu);
  }
}

TEST(ThreadsTest, SemaphoreRespectsMaximumAndReadyHandleWinsOverEndedThread) {
  platform::Handle sem = platform::createSemaphore(0, 1);
  ASSERT_NE(sem, nullptr);
  EXPECT_TRUE(platform::releaseSemaphore(sem, 1));
  EXPECT_FALSE(platform::releaseSemaphore(sem, 1));  // maximum 1

  platform::Handle thread = platform::createSuspendedThread([](void *) -> int32_t { return -3; }, nullptr);
  ASSERT_NE(thread, nullptr);
  int32_t code = 0;
  EXPECT_FALSE(platform::getExitCode(thread, &code));  // suspended: not ended
  ASSERT_TRUE(platform::resumeThread(thread));
  ASSERT_TRUE(platform::waitForOne(thread));
  ASSERT_TRUE(platform::getExitCode(thread, &code));
  EXPECT_EQ(code, -3);

  platform::Handle pair[2] = {sem, thread};
  EXPECT_EQ(platform::waitForAny(pair, 2), 0);  // the ready semaphore comes first
  EXPECT_EQ(platform::waitForAny(pair, 2), 1);  // then the ended thread
  platform::closeHandle(thread);
  platform::closeHandle(sem);
}

// Lock-step hand-off as the exchange does it, with the worker sometimes slow
// enough that the host side goes to sleep: a lost wake-up hangs here, a
// double take or a missed count breaks the sequence.
struct PingPong {
  platform::Handle toWorker = platform::createSemaphore(0, 1);
  platform::Handle toHost = platform::createSemaphore(0, 1);
  std::atomic<int> value{0};
  int rounds = 20000;
};

TEST(ThreadsTest, LockStepHandOffNeitherLosesNorDoublesAWakeUp) {
  PingPong p;
  platform::Handle worker = platform::createSuspendedThread(
      [](void *argument) -> int32_t {
        PingPong &p = *static_cast<PingPong *>(argument);
        for (int i = 0; i < p.rounds; ++i) {
          if (!platform::waitForOne(p.toWorker)) return -1;
          if (i % 1000 == 999) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          p.value.store(i + 1);
          platform::releaseSemaphore(p.toHost, 1);
        }
        return 7;
      },
      &p);
  ASSERT_NE(worker, nullptr);
  ASSERT_TRUE(platform::resumeThread(worker));
  platform::Handle pair[2] = {p.toHost, worker};
  for (int i = 0; i < p.rounds; ++i) {
    ASSERT_TRUE(platform::releaseSemaphore(p.toWorker, 1));
    ASSERT_EQ(platform::waitForAny(pair, 2), 0);
    ASSERT_EQ(p.value.load(), i + 1);
    if (i % 5000 == 0) {
      // The worker never runs ahead: it waits for the next release.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(p.value.load(), i + 1);
    }
  }
  // The worker has ended: the next wait sees that, not a piece.
  ASSERT_TRUE(platform::releaseSemaphore(p.toWorker, 1));
  EXPECT_EQ(platform::waitForAny(pair, 2), 1);
  int32_t code = 0;
  EXPECT_TRUE(platform::getExitCode(worker, &code));
  EXPECT_EQ(code, 7);
  platform::closeHandle(worker);
  platform::closeHandle(p.toWorker);
  platform::closeHandle(p.toHost);
}

}  // namespace
}  // namespace kestrel
