// The result line every measured process prints, and the clocks, memory
// figures and text digest that both bench programs take.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct PhaseResult {
  double wall = 0;      // seconds, the measured loop only
  double cpu = 0;       // process CPU seconds over the same span (all threads)
  long pages = 0;
  long chars = 0;       // drawChar calls
  long pieces = 0;      // sink calls (engine) or host values (host)
  long bytes = 0;       // text bytes delivered
  long baseKb = 0;      // resident set just before the loop
  long peakKb = 0;      // peak resident set of the process
  // Engine only: thread CPU seconds in buildLayout and emitText, and layout size.
  double build = 0;
  double emit = 0;
  double maxBuild = 0;  // slowest buildLayout of one page
  long blocks = 0;
  long maxBlocks = 0;
  // Diagnostics of the corridors run: the all-pairs corridor loop run again on
  // the finished page (idempotent), and the indexed form on reset corridors.
  double corridorPlain = 0;
  double corridorIndexed = 0;
  long corridorMismatches = 0;
  uint64_t textHash = 0;   // FNV-1a of all text bytes (engine, host)
  uint64_t pieceHash = 0;  // the same with every piece's length (engine)
  int code = 0;         // host: the code that ended the loop; others: 0 ok, -1 failure
};

std::string formatResult(const PhaseResult &r);
bool parseResult(const std::string &line, PhaseResult *r);

double now();     // monotonic seconds
double cpuNow();  // CPU seconds of the process, all threads
long statusKb(const char *key);  // a figure of /proc/self/status, in kB

// FNV-1a over the text, so two builds (or the engine and the host) can be
// compared byte for byte without keeping the text.
constexpr uint64_t fnvStart = 14695981039346656037ULL;
uint64_t fnv(uint64_t h, const char *bytes, int length);

}  // namespace bench
