// One connection to the cache's database: an SQLite file in WAL mode, so
// readers never wait for a writer, and two processes share it safely.
#pragma once

#include <cstdint>
#include <string>

#include "textcache/CacheEntry.h"

struct sqlite3;

namespace kestrel {

class CacheDatabase {
 public:
  enum class Result {
    ok,
    absent,   // no such entry (or none for the file as it is now); no database file
    busy,     // another connection holds the lock longer than the wait allowed
    damaged,  // the file is not a sound database of this format
    failed,   // anything else: a full disk, a read-only folder, memory
  };

  CacheDatabase() = default;
  ~CacheDatabase() { close(); }
  CacheDatabase(const CacheDatabase &) = delete;
  CacheDatabase &operator=(const CacheDatabase &) = delete;

  // Opens the file at `path`, waiting at most `busyMilliseconds` for another
  // connection's lock at each step. With `create`, a missing file is made
  // (for the user alone) with its tables; without, it is `absent`.
  Result open(const std::string &path, bool create, int busyMilliseconds);
  void close();
  bool isOpen() const { return db != nullptr; }
  // Whether it is open on the file `path` names now: not on one that was
  // removed or replaced since (a database set aside and made anew).
  bool isOpenOn(const std::string &path) const;

  // The entry stored for `key`'s name and variant, if its identity is the
  // key's; `lastUse` is when it was stored or last touched (seconds).
  Result find(const CacheKey &key, StoredText *stored, int64_t *lastUse);
  // Stores or replaces the entry, then drops the least recently used others
  // while the database's pages in use pass `sizeLimit` bytes.
  Result put(const CacheKey &key, const StoredText &stored, uint64_t sizeLimit);
  // Marks the entry used now.
  Result touch(const CacheKey &key);
  // Removes the entry if it is still the one with `checksum`.
  Result drop(const CacheKey &key, uint32_t checksum);
  Result clear();
  Result count(uint64_t *entries, uint64_t *textBytes, uint64_t *storedBytes);

 private:
  Result setUp(bool create);
  Result execute(const char *sql);
  Result pagesInUse(uint64_t *bytes);
  Result evictOver(uint64_t sizeLimit, int64_t keep);

  sqlite3 *db = nullptr;
  std::string openPath;
  uint64_t openVolume = 0, openIndex = 0;  // the file it was opened on
};

// Gives back what the database library keeps for the whole process (on
// Windows a critical section, with its debug record on the heap, for each of
// its locks). Only while no connection is open, and only by the library's
// sole user: the Windows module's unload, whose copy is its own. The library
// sets itself up again at its next use.
void releaseDatabaseLibrary();

// The database's own files beside `path` (its write-ahead log and shared
// index) and the file itself, to be removed together.
void removeDatabaseFiles(const std::string &path);

}  // namespace kestrel
