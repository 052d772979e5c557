// One run of the text cache on a database file's bytes: the reader looks up
// the entries a sound database of these seeds holds, then the writer stores a
// new one. Whatever the bytes, nothing may crash or hang, and a text the
// reader serves must be the very text its key was stored with. Shared by the
// fuzz target, its seed writer and the test that replays the saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {
namespace fuzz {

struct CacheRunSummary {
  int served = 0;            // seed entries served
  bool contractKept = true;  // every text served was its key's own
};

// Writes `data` as the cache's database in `folder` (its log and index
// removed) and runs the cache on it.
CacheRunSummary runCacheFuzzInput(const std::string &folder, const uint8_t *data, size_t size);

// Makes the sound database the seeds start from in `folder`, as one file.
bool writeCacheSeed(const std::string &folder);

}  // namespace fuzz
}  // namespace kestrel
