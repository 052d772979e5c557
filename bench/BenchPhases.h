// The phases measured on the library: the floor and the engine. Each runs
// in a fresh process of its own (see BenchMain.cc) so that its peak memory
// is its own; the host phase is a program of its own (BenchHost.cc).
#pragma once

#include <string>

#include "BenchResult.h"

namespace bench {

// Runs one phase in this process and prints its result line on stdout.
int runPhase(const std::string &phase, const std::string &file);

}  // namespace bench
