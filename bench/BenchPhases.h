// The measured phases. Each runs in a fresh process of its own (see
// BenchMain.cc) so that its peak memory is its own.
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

// Runs one phase in this process and prints its result line on stdout.
int runPhase(const std::string &phase, const std::string &file, const std::string &modulePath);

}  // namespace bench
