// One run of the whole module on a file's bytes, through its exports as a file
// manager calls them: every information field, then the full text, abandoned
// after a few pieces when the input's last byte says so. Shared by the fuzz
// target and the test that replays the saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {
namespace fuzz {

struct ModuleRunSummary {
  int fieldResults[11] = {};  // result of each field 1..10 (index 0 unused)
  int textResult = 0;         // the last full-text call's result
  long textBytes = 0;
  int pieces = 0;
  bool contractKept = true;   // every result a valid code, every string terminated
};

// Writes `data` to `path` and runs the module on it. The module must be set
// up (moduleSetUp) and announced interface 1.50 or later beforehand.
ModuleRunSummary runModuleFuzzInput(const std::string &path, const uint8_t *data, size_t size);

}  // namespace fuzz
}  // namespace kestrel
