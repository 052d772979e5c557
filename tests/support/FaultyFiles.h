// SQLite's file layer with faults on demand: put under every connection of
// the test process, the module's included, in place of the system's.
#pragma once

#include <atomic>

namespace kestrel {
namespace testing {

struct FileFaults {
  // Every file open fails, as in a folder the process may not write.
  std::atomic<bool> refuseOpens{false};
  // Writes past this many bytes (from now) fail as on a full disk; -1: none.
  std::atomic<long> writableBytes{-1};
  // The process is killed (SIGKILL) at this write (from now); -1: never.
  std::atomic<long> killAtWrite{-1};

  // No faults, and the counts start again.
  void reset();
};

// Installs the faulty layer (once) and returns its switches.
FileFaults &fileFaults();

}  // namespace testing
}  // namespace kestrel
