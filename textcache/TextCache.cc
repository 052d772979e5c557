#include "textcache/TextCache.h"

#include <ctime>
#include <new>

#include "platform/PrivateFiles.h"
#include "textcache/CacheDatabase.h"

namespace kestrel {

TextCache *textCache = nullptr;

namespace {

using Result = CacheDatabase::Result;

// How long the host's call waits for another connection's lock, and the
// writer for another process's write.
constexpr int readerWaitMilliseconds = 5;
constexpr int writerWaitMilliseconds = 250;

// What may wait for the writer, at most: the unload waits for the queue, and
// each job may wait a quarter second for another process's lock.
constexpr uint64_t maxQueuedBytes = uint64_t(64) << 20;
constexpr size_t maxQueuedJobs = 8;

// An entry's last use is written again only when it is older than this: a
// second pass over a folder writes nothing.
constexpr int64_t touchInterval = 600;

}  // namespace

TextCache::TextCache(const CacheSettings &given) : settings(given) {}

std::string TextCache::folder() const {
  return settings.folder.empty() ? platform::userCacheFolder("kestrel") : settings.folder;
}

std::string TextCache::databaseFile() const {
  std::string where = folder();
  return where.empty() ? where : platform::joinFileName(where, textCacheFileName);
}

namespace {

// Keeps `database` open on the file `file` names now.
Result connect(CacheDatabase &database, const std::string &file, bool create, int waitMilliseconds) {
  if (database.isOpenOn(file)) return Result::ok;
  database.close();
  return database.open(file, create, waitMilliseconds);
}

}  // namespace

bool TextCache::find(const CacheKey &key, int *form, std::vector<char> *text) {
  if (!isEnabled()) return false;
  std::string where = folder();
  if (where.empty()) return false;
  std::string file = platform::joinFileName(where, textCacheFileName);
  StoredText stored;
  int64_t lastUse = 0;
  Result result;
  {
    std::lock_guard<std::mutex> guard(readerLock);
    result = connect(reader, file, false, readerWaitMilliseconds);
    if (result == Result::ok) result = reader.find(key, &stored, &lastUse);
    if (result == Result::damaged || result == Result::failed) reader.close();
  }
  if (result == Result::damaged) {
    Job job{Job::setAside, where, CacheKey(), 0, 0, {}};
    enqueue(std::move(job));
    return false;
  }
  if (result != Result::ok) return false;
  if (!unpackText(key, stored, text)) {
    Job job{Job::dropEntry, where, key, 0, stored.checksum, {}};
    enqueue(std::move(job));
    return false;
  }
  *form = stored.form;
  if (static_cast<int64_t>(time(nullptr)) - lastUse > touchInterval) {
    Job job{Job::touchEntry, where, key, 0, 0, {}};
    enqueue(std::move(job));
  }
  return true;
}

void TextCache::store(const CacheKey &key, int form, std::vector<char> &&text) {
  if (!isEnabled() || text.size() > maxCachedTextBytes) return;
  std::string where = folder();
  if (where.empty()) return;
  Job job{Job::storeText, where, key, form, 0, std::move(text)};
  enqueue(std::move(job));
}

void TextCache::enqueue(Job &&job) {
  std::lock_guard<std::mutex> guard(lock);
  if (stopping.load(std::memory_order_acquire)) return;
  uint64_t bytes = job.text.size();
  if (queuedBytes + bytes > maxQueuedBytes || jobs.size() >= maxQueuedJobs) return;
  jobs.push_back(std::move(job));
  queuedBytes += bytes;
  if (writerRunning) return;
  // The writer ends when it finds nothing to do; the last one has returned
  // from writerMain, or is about to.
  if (writer) {
    platform::waitForOne(writer);
    platform::closeHandle(writer);
    writer = nullptr;
  }
  writer = platform::createSuspendedThread(writerMain, this);
  if (!writer) {
    jobs.clear();
    queuedBytes = 0;
    return;
  }
  writerRunning = true;
  platform::resumeThread(writer);
}

int32_t TextCache::writerMain(void *parameter) {
  TextCache *cache = static_cast<TextCache *>(parameter);
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> guard(cache->lock);
      if (cache->jobs.empty() || cache->stopping.load(std::memory_order_acquire)) {
        cache->jobs.clear();
        cache->queuedBytes = 0;
        cache->writerRunning = false;
        return 0;
      }
      job = std::move(cache->jobs.front());
      cache->jobs.pop_front();
      cache->queuedBytes -= job.text.size();
    }
    // A store that runs out of memory is one text less in the cache.
    try {
      cache->perform(job);
    } catch (const std::bad_alloc &) {
    }
  }
}

void TextCache::perform(Job &job) {
  std::string file = platform::joinFileName(job.folder, textCacheFileName);
  CacheDatabase &database = writerDatabase;
  if (job.kind == Job::setAside) {
    // Other connections, this process's lookup included, notice the file is
    // gone at their next use; other processes keep theirs on the old file
    // until then.
    database.close();
    removeDatabaseFiles(file);
    return;
  }
  if (job.kind == Job::storeText && !platform::makePrivateFolder(job.folder)) return;
  Result result = connect(database, file, job.kind == Job::storeText, writerWaitMilliseconds);
  if (result == Result::ok) {
    switch (job.kind) {
      case Job::storeText: {
        StoredText stored;
        // One text may take a quarter of the cache at most.
        if (!packText(job.key, job.form, job.text, &stored) || stored.body.size() > settings.sizeLimit / 4) return;
        std::vector<char>().swap(job.text);
        result = database.put(job.key, stored, settings.sizeLimit);
        break;
      }
      case Job::touchEntry:
        result = database.touch(job.key);
        break;
      case Job::dropEntry:
        result = database.drop(job.key, job.checksum);
        break;
      case Job::setAside:
        break;
    }
  }
  if (result == Result::damaged || result == Result::failed) database.close();
  if (result == Result::damaged) removeDatabaseFiles(file);
}

void TextCache::waitForWriter() {
  platform::Handle ended = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    ended = writer;
    writer = nullptr;
  }
  if (!ended) return;
  // On Windows the writer holds the module until its end: when the host has
  // unloaded it meanwhile, the writer's own release runs the teardown, and
  // so this wait, on the writer itself, which has done its work by then.
  if (!platform::isCurrentThread(ended)) platform::waitForOne(ended);
  platform::closeHandle(ended);
}

void TextCache::shutdown() {
  // The writer finishes its queue first: a host that unloads the module
  // right after a search (a command-line one) still keeps the last texts.
  waitForWriter();
  stopping.store(true, std::memory_order_release);
  waitForWriter();
  writerDatabase.close();
  std::lock_guard<std::mutex> guard(readerLock);
  reader.close();
}

TextCacheSummary TextCache::summarize() const {
  TextCacheSummary summary;
  summary.folder = folder();
  summary.databaseFile = databaseFile();
  if (summary.databaseFile.empty()) return summary;
  for (const char *suffix : {"", "-wal", "-shm"}) summary.fileBytes += platform::fileSizeOf(summary.databaseFile + suffix);
  CacheDatabase database;
  if (database.open(summary.databaseFile, false, writerWaitMilliseconds) != Result::ok) return summary;
  summary.readable =
      database.count(&summary.entries, &summary.textBytes, &summary.storedBytes) == Result::ok;
  return summary;
}

bool TextCache::clear() const {
  std::string where = folder();
  if (where.empty()) return false;
  std::string file = platform::joinFileName(where, textCacheFileName);
  CacheDatabase database;
  Result result = database.open(file, false, writerWaitMilliseconds);
  if (result == Result::absent) return true;
  if (result == Result::ok) result = database.clear();
  database.close();
  if (result == Result::damaged) {
    removeDatabaseFiles(file);
    return true;
  }
  return result == Result::ok;
}

}  // namespace kestrel
