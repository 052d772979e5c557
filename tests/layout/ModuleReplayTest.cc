// Replays the module fuzz target's saved inputs (crash reproducers and the
// seed PDFs) through the exports, in the ordinary test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzSavedInputs.h"
#include "fuzz/ModuleFuzzInput.h"
#include "plugin/ContentPlugin.h"
#include "plugin/ModuleLifetime.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Feeds saved files from disk, one at a time, to the module fuzz target's own runner and judges
// the summary it returns. The fixture brackets each test with module set-up and tear-down and sets
// the default parameters before the first run. All files replayed by one test therefore share one
// module lifetime.
const fs::path fuzzDir = testing::fuzzFolder();

class ModuleReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    moduleSetUp();
    // Fields not assigned below stay zero.
    ContentDefaultParamStruct params = {};
    params.size = sizeof params;
    params.PluginInterfaceVersionHi = 1;
    params.PluginInterfaceVersionLow = 50;
    ContentSetDefaultParams(&params);
  }
  void TearDown() override { moduleTearDown(); }

  fuzz::ModuleRunSummary run(const fs::path &file) {
    // Held in a local so that the pointer passed on stays valid throughout the run.
    std::string bytes = testing::readFileBytes(file);
    return fuzz::runModuleFuzzInput(dir.file("input.pdf"), reinterpret_cast<const uint8_t *>(bytes.data()),
                                    bytes.size());
  }

  testing::TempDir dir;
};

TEST_F(ModuleReplayTest, SavedInputsKeepTheHostContract) {
  std::vector<fs::path> files = testing::savedFuzzInputs("reproducers/module");
  std::vector<fs::path> corpus = testing::savedFuzzInputs("corpus/module");
  files.insert(files.end(), corpus.begin(), corpus.end());
  // Without this check, an empty list would let the loop pass without replaying anything.
  ASSERT_FALSE(corpus.empty()) << fuzzDir;
  for (const fs::path &file : files) {
    SCOPED_TRACE(file.string());
    EXPECT_TRUE(run(file).contractKept);
  }
}

// The seeds must reach the text, or the target fuzzes only the error paths.
TEST_F(ModuleReplayTest, SeedsYieldTheirText) {
  for (const char *name : {"seed-sample.pdf", "seed-forms-deep-and-cyclic.pdf", "seed-page-tree-loop.pdf"}) {
    SCOPED_TRACE(name);
    fuzz::ModuleRunSummary summary = run(fuzzDir / "corpus/module" / name);
    EXPECT_GT(summary.textBytes, 0);
    // Expected together with a positive byte count, so ft_fieldempty here does not mean that no
    // text came.
    EXPECT_EQ(summary.textResult, ft_fieldempty);
  }
  // This seed must give an error, distinct from the ft_fieldempty above.
  EXPECT_EQ(run(fuzzDir / "corpus/module/encrypted-user-password.pdf").textResult, ft_fileerror);
}

}  // namespace
}  // namespace kestrel
