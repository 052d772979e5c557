// Decodes arbitrary bytes into one run of the layout engine: page boxes, a few
// fonts, a stream of font changes and drawn characters with any geometry,
// then buildLayout and emitText into a counting sink. Shared by the fuzz
// target and the test that replays the saved crash reproducers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel {
namespace fuzz {

struct LayoutRunSummary {
  long long charsAdded = 0;  // addChar calls made
  long long bytesOut = 0;    // bytes handed to the sink
  // FNV-1a of the bytes and the piece boundaries, so that two builds can be
  // compared input by input.
  uint64_t outputDigest = 14695981039346656037ull;
  int pages = 0;
};

// Creates the library's global parameters when nobody has, loads the fixture
// fonts and resolves the encodings. Safe to call more than once.
void layoutFuzzSetUp();

// Fonts the fixture document gave (a seven-font fixture when all loaded).
int layoutFuzzFontCount();

// Runs one decoded input. The settings it switches are its own page's and
// output's; the module's text settings stay untouched.
LayoutRunSummary runLayoutFuzzInput(const uint8_t *data, size_t size);

// Upper bound on drawn characters per input, so one input stays quick.
constexpr long long layoutFuzzCharBudget = 10000;

}  // namespace fuzz
}  // namespace kestrel
