// Writes the cache fuzz target's seed: a sound database of a few entries.
//   kestrel_cache_seeds DIR
#include <cstdio>
#include <string>

#include "fuzz/CacheFuzzInput.h"
#include "platform/PrivateFiles.h"
#include "textcache/TextCache.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrel_cache_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  if (!kestrel::fuzz::writeCacheSeed(dir)) {
    std::fprintf(stderr, "cannot write the seed database in %s\n", dir.c_str());
    return 1;
  }
  std::string made = kestrel::platform::joinFileName(dir, kestrel::textCacheFileName);
  std::string seed = kestrel::platform::joinFileName(dir, "seed-four-entries.db");
  return kestrel::platform::renameFile(made, seed) ? 0 : 1;
}
