/*
 * Puts arbitrary bytes in place of the cache's database file, opens a cache on it and compares
 * each text it serves with the one its key stands for. Keys, texts and form numbers are computed
 * from a seed index, so the check and the seed writer agree without sharing stored data. A run
 * replaces the file before the cache opens, looks up the seeds and stores a new entry last.
 */
#include "fuzz/CacheFuzzInput.h"

#include <sqlite3.h>

#include <cstdio>
#include <vector>

#include "platform/PrivateFiles.h"
#include "textcache/TextCache.h"

namespace kestrel {
namespace fuzz {

namespace {

constexpr int seedCount = 4;

CacheKey seedKey(int i) {
  return CacheKey{"/docs/seed-" + std::to_string(i) + ".pdf", "UTF-8 seed", "identity " + std::to_string(i)};
}

std::string seedText(int i) {
  std::string text;
  for (int line = 0; line < 3 + 5 * i; ++line)
    text += "Seed " + std::to_string(i) + " line " + std::to_string(line) + " d\xC3\xA9j\xC3\xA0\n";
  return text + "\f\n";
}

CacheSettings settingsFor(const std::string &folder) {
  CacheSettings settings;
  settings.folder = folder;
  return settings;
}

}  // namespace

CacheRunSummary runCacheFuzzInput(const std::string &folder, const uint8_t *data, size_t size) {
  CacheRunSummary summary;
  std::string file = platform::joinFileName(folder, textCacheFileName);
  // A log left by an earlier run could be replayed into the new bytes, and the result would depend
  // on more than the input.
  platform::removeFile(file + "-wal");
  platform::removeFile(file + "-shm");
  FILE *out = fopen(file.c_str(), "wb");
  if (!out) return summary;
  if (size) fwrite(data, 1, size, out);
  fclose(out);

  TextCache cache(settingsFor(folder));
  for (int i = 0; i < seedCount; ++i) {
    int form = 0;
    std::vector<char> text;
    // A miss is a fair answer to damaged bytes; only a text served wrongly breaks the contract.
    if (!cache.find(seedKey(i), &form, &text)) continue;
    ++summary.served;
    if (form != i % 3 || std::string(text.begin(), text.end()) != seedText(i)) summary.contractKept = false;
  }
  std::string fresh = "a text stored into whatever the file was\n";
  cache.store(CacheKey{"/docs/new.pdf", "UTF-8 seed", "new"}, 1, std::vector<char>(fresh.begin(), fresh.end()));
  cache.waitForWriter();
  return summary;
}

bool writeCacheSeed(const std::string &folder) {
  std::string file = platform::joinFileName(folder, textCacheFileName);
  {
    TextCache cache(settingsFor(folder));
    for (int i = 0; i < seedCount; ++i) {
      std::string text = seedText(i);
      cache.store(seedKey(i), i % 3, std::vector<char>(text.begin(), text.end()));
      cache.waitForWriter();
    }
  }
  // Everything into the database file itself, and no log beside it.
  sqlite3 *db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); VACUUM;", nullptr, nullptr, nullptr) == SQLITE_OK;
  // Closing precedes the removals: in WAL mode VACUUM writes through the log too, and the last
  // connection to close moves those pages into the database file.
  sqlite3_close(db);
  platform::removeFile(file + "-wal");
  platform::removeFile(file + "-shm");
  return ok;
}

}  // namespace fuzz
}  // namespace kestrel
