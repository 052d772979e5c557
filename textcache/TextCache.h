// The text cache: field 0's texts kept per user, so a file read once is
// served again without opening it. Lookups run on the host's call and wait
// for no lock longer than a few milliseconds; stores, and the bookkeeping a
// lookup asks for, run on a thread of the cache's own (the writer).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Threads.h"
#include "settings/CacheSettings.h"
#include "textcache/CacheDatabase.h"
#include "textcache/CacheEntry.h"

namespace kestrel {

// What `kestrel cache` shows.
struct TextCacheSummary {
  std::string folder;
  std::string databaseFile;
  bool readable = false;  // false: no database yet, or it cannot be read now
  uint64_t entries = 0;
  uint64_t textBytes = 0;    // of the texts as the host receives them
  uint64_t storedBytes = 0;  // of the texts as stored
  uint64_t fileBytes = 0;    // of the database's files on disk
};

class TextCache {
 public:
  explicit TextCache(const CacheSettings &settings);
  ~TextCache() { shutdown(); }
  TextCache(const TextCache &) = delete;
  TextCache &operator=(const TextCache &) = delete;

  bool isEnabled() const { return settings.enabled && !stopping.load(std::memory_order_acquire); }

  // The text stored for `key` and how it is cut into values. False on a
  // miss, and whenever the cache cannot be read at once. A damaged entry is
  // dropped, a damaged database set aside (by the writer), never served.
  bool find(const CacheKey &key, int *form, std::vector<char> *text);

  // Keeps the text for `key`, in the background; a text the writer has no
  // room for in its queue is not kept.
  void store(const CacheKey &key, int form, std::vector<char> &&text);

  // Waits until the writer has done what it was given (the unload, tests).
  void waitForWriter();
  // Lets the writer finish its queue, then stops it (the unload).
  void shutdown();
  // The end of the process: the writer stops after its current step, and
  // nobody waits for it (it may be the caller's own thread).
  void stopAtProcessEnd() { stopping.store(true, std::memory_order_release); }

  // Where the database lives; empty when no folder can be named.
  std::string folder() const;
  std::string databaseFile() const;

  // For the command line, on the calling thread.
  TextCacheSummary summarize() const;
  bool clear() const;

 private:
  struct Job {
    enum Kind { storeText, touchEntry, dropEntry, setAside } kind;
    std::string folder;
    CacheKey key;
    int form = 0;
    uint32_t checksum = 0;
    std::vector<char> text;
  };

  void enqueue(Job &&job);
  static int32_t writerMain(void *cache);
  void perform(Job &job);

  const CacheSettings settings;
  std::atomic<bool> stopping{false};

  // The two connections stay open from their first use to the end: the
  // database's shared index then stays valid, whereas the last connection
  // to close checkpoints the log under an exclusive lock, and the next to
  // open rebuilds the index under one, either of which a lookup of the
  // other side would have to wait for. Each is opened anew when the file it
  // was open on has been removed or replaced.
  std::mutex readerLock;  // lookups from several threads take turns
  CacheDatabase reader;
  CacheDatabase writerDatabase;  // the writer's (one writer thread at a time)

  std::mutex lock;  // guards the members below
  std::deque<Job> jobs;
  uint64_t queuedBytes = 0;
  bool writerRunning = false;
  platform::Handle writer = nullptr;
};

// Made at set-up and destroyed at teardown, like the text settings; null
// outside that span and when the set-up ran out of memory.
extern TextCache *textCache;

// The name of the database file in its folder; the number is its format's.
constexpr const char *textCacheFileName = "text-cache-1.db";

}  // namespace kestrel
