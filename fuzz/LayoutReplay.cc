// Runs saved layout fuzz inputs without the fuzzer, for timing and profiling:
//   kestrel_layout_replay FILE...
// The digest of each input's output compares two builds byte for byte.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/LayoutFuzzInput.h"

int main(int argc, char **argv) {
  kestrel::fuzz::layoutFuzzSetUp();
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto start = std::chrono::steady_clock::now();
    kestrel::fuzz::LayoutRunSummary s =
        kestrel::fuzz::runLayoutFuzzInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %lld chars, %d pages, %lld bytes out, digest %016llx, %.3f s\n", argv[i], s.charsAdded, s.pages,
                s.bytesOut, static_cast<unsigned long long>(s.outputDigest), seconds);
  }
  return 0;
}
