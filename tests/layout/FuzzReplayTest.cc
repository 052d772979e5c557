// Replays the layout fuzz target's saved inputs (crash reproducers and the
// seed corpus) through the same decoder, in the ordinary test build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzSavedInputs.h"
#include "fuzz/LayoutFuzzInput.h"
#include "settings/TextSettings.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

const fs::path fuzzDir = testing::fuzzFolder();
using testing::readFileBytes;
using testing::savedFuzzInputs;

fuzz::LayoutRunSummary run(const std::string &bytes) {
  return fuzz::runLayoutFuzzInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

TEST(LayoutFuzzReplay, FixtureGivesEveryFont) { EXPECT_EQ(fuzz::layoutFuzzFontCount(), 7); }

// Without reaching the text output the target would fuzz only half the engine.
TEST(LayoutFuzzReplay, DecodedGridReachesTheTextOutput) {
  // Letter page; then op 7: 3 lines of 10 characters at (72, 700), line step
  // 14, advance 6 (small-number selector 32: int16 value, scale 1).
  const uint8_t input[] = {0, 0,  7,  8,  0,                                 // box 0 0 612 792, rotate 0
                           3, 1,  5,                                         // Helvetica, size 12
                           7, 2,  9,  32, 0, 72, 32, 2, 188, 32, 0, 14, 32, 0, 6, 5};
  fuzz::LayoutRunSummary summary = run(std::string(reinterpret_cast<const char *>(input), sizeof input));
  EXPECT_EQ(summary.charsAdded, 30);
  EXPECT_EQ(summary.pages, 1);
  EXPECT_GT(summary.bytesOut, 30);
  EXPECT_EQ(textSettings, nullptr);  // left as found
}

TEST(LayoutFuzzReplay, SavedInputsRunToTheEnd) {
  std::vector<fs::path> files = savedFuzzInputs("reproducers/layout");
  std::vector<fs::path> corpus = savedFuzzInputs("corpus/layout");
  files.insert(files.end(), corpus.begin(), corpus.end());
  ASSERT_FALSE(corpus.empty()) << fuzzDir;
  for (const fs::path &file : files) {
    SCOPED_TRACE(file.string());
    fuzz::LayoutRunSummary summary = run(readFileBytes(file));
    EXPECT_GE(summary.pages, 1);
    EXPECT_LE(summary.charsAdded, fuzz::layoutFuzzCharBudget + 256);
  }
}

}  // namespace
}  // namespace kestrel
