// Replays the cache fuzz target's saved inputs (its seed and any crash
// reproducers) in the ordinary test build.
#include <gtest/gtest.h>

#include "fuzz/CacheFuzzInput.h"
#include "layout/FuzzSavedInputs.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

fuzz::CacheRunSummary replay(const std::filesystem::path &file) {
  testing::TempDir dir;
  std::string bytes = testing::readFileBytes(file);
  return fuzz::runCacheFuzzInput(dir.path(), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

TEST(CacheReplayTest, SeedIsServedWholeAndSavedInputsServeNothingWrong) {
  std::vector<std::filesystem::path> seeds = testing::savedFuzzInputs("corpus/cache");
  ASSERT_FALSE(seeds.empty());
  for (const std::filesystem::path &seed : seeds) EXPECT_EQ(replay(seed).served, 4) << seed;
  for (const std::filesystem::path &file : testing::savedFuzzInputs("reproducers/cache"))
    EXPECT_TRUE(replay(file).contractKept) << file;

  // The seed with damaged bytes here and there: some entries may go, none
  // may come back wrong.
  std::string seed = testing::readFileBytes(seeds[0]);
  for (size_t at = 100; at < seed.size(); at += 997) {
    std::string damaged = seed;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    testing::TempDir dir;
    EXPECT_TRUE(fuzz::runCacheFuzzInput(dir.path(), reinterpret_cast<const uint8_t *>(damaged.data()), damaged.size())
                    .contractKept)
        << "byte " << at;
  }
}

}  // namespace
}  // namespace kestrel
