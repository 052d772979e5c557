// Part of every test program: the text cache of the process goes to a
// folder of its own, made at start and removed at exit, so no test reads or
// writes the user's cache, and programs the tests start inherit it.
#include <cstdlib>
#include <string>

#include "support/PdfWriter.h"

namespace {

struct ProcessCacheFolder {
  kestrel::testing::TempDir dir;
  ProcessCacheFolder() { setenv("XDG_CACHE_HOME", dir.path().c_str(), 1); }
};

ProcessCacheFolder processCacheFolder;

}  // namespace
