#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/FileIdentity.h"
#include "platform/FileTime.h"
#include "platform/PrivateFiles.h"
#include "platform/Threads.h"
#include "support/PdfWriter.h"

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

// The text cache serves a file again while its identity is the same: every
// state of the file a reader could tell apart must give another one.
TEST(FileIdentityTest, SameForTwoReadsAndDifferentForEveryChange) {
  testing::TempDir dir;
  std::string file = dir.file("a.pdf");
  std::string body(1000, 'x');
  ASSERT_TRUE(testing::writeFile(file, body + "trailer 1"));
  // Whole seconds: the finest time every system's C++ runtime sets.
  auto written = std::chrono::time_point_cast<std::chrono::seconds>(std::filesystem::last_write_time(file));
  std::filesystem::last_write_time(file, written);
  platform::FileIdentity first, again;
  ASSERT_TRUE(platform::readFileIdentity(file.c_str(), &first));
  ASSERT_TRUE(platform::readFileIdentity(file.c_str(), &again));
  EXPECT_TRUE(first == again);
  EXPECT_EQ(first.size, 1009u);
  ASSERT_EQ(first.tailLength, platform::FileIdentity::tailCapacity);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(first.tail), first.tailLength),
            (body + "trailer 1").substr(1009 - platform::FileIdentity::tailCapacity));

  // Rewritten in place, the same size, the write time set back.
  ASSERT_TRUE(testing::writeFile(file, body + "trailer 2"));
  std::filesystem::last_write_time(file, written);
  platform::FileIdentity rewritten;
  ASSERT_TRUE(platform::readFileIdentity(file.c_str(), &rewritten));
  EXPECT_EQ(rewritten.size, first.size);
  EXPECT_EQ(rewritten.modified, first.modified);
  EXPECT_FALSE(rewritten == first);

  // Replaced by a copy, the same bytes and write time, renamed over it.
  std::string copy = dir.file("b.pdf");
  ASSERT_TRUE(testing::writeFile(copy, body + "trailer 2"));
  std::filesystem::last_write_time(copy, written);
  ASSERT_TRUE(platform::renameFile(copy, file));
  platform::FileIdentity replaced;
  ASSERT_TRUE(platform::readFileIdentity(file.c_str(), &replaced));
  EXPECT_NE(replaced.index, rewritten.index);
  EXPECT_FALSE(replaced == rewritten);

  std::string empty = dir.file("empty.pdf");
  ASSERT_TRUE(testing::writeFile(empty, ""));
  platform::FileIdentity none;
  ASSERT_TRUE(platform::readFileIdentity(empty.c_str(), &none));
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(none.tailLength, 0);
  // Only regular files have one.
  for (const std::string &name : {dir.path(), dir.file("missing.pdf")})
    EXPECT_FALSE(platform::readFileIdentity(name.c_str(), &none)) << name;
  EXPECT_FALSE(platform::readFileIdentity(nullptr, &none));
}

// The cache's folder and files, under a name outside ASCII (UTF-8, as the
// cache names them on every system).
TEST(PrivateFilesTest, FoldersAndFilesUnderANonAsciiName) {
  testing::TempDir dir;
  std::string folder = platform::joinFileName(platform::joinFileName(dir.path(), "cach\xc3\xa9"), "deeper");
  ASSERT_TRUE(platform::makePrivateFolder(folder));
  EXPECT_TRUE(platform::makePrivateFolder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(folder)));

  std::string file = platform::joinFileName(folder, "cache.db");
  std::string moved = platform::joinFileName(folder, "moved.db");
  EXPECT_EQ(platform::fileSizeOf(file), 0u);
  ASSERT_TRUE(platform::makePrivateFile(file));
  std::ofstream(std::filesystem::u8path(file), std::ios::binary) << "12345";
  // An existing file is left as it is.
  ASSERT_TRUE(platform::makePrivateFile(file));
  EXPECT_EQ(platform::fileSizeOf(file), 5u);

  ASSERT_TRUE(platform::makePrivateFile(moved));
  EXPECT_TRUE(platform::renameFile(file, moved));  // over an existing file
  EXPECT_EQ(platform::fileSizeOf(moved), 5u);
  EXPECT_FALSE(platform::renameFile(file, moved));
  EXPECT_TRUE(platform::removeFile(moved));
  EXPECT_FALSE(platform::removeFile(moved));
  EXPECT_EQ(platform::fileSizeOf(moved), 0u);
}

}  // namespace
}  // namespace kestrel
