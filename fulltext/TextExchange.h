// Field 0: the document's full text, handed to the host value by value by a
// worker thread that parses no further than the host has asked for.
#pragma once

#include <atomic>
#include <cstdint>

#include "fulltext/TextHandOff.h"
#include "platform/FileAccess.h"
#include "platform/FileIdentity.h"
#include "textcache/CacheEntry.h"

namespace kestrel {

// What the worker of a retrieval works on: the file, and the hand-off it
// produces the text into; and what the text cache needs to keep the text.
struct TextRetrieval {
  static constexpr int fileNameCapacity = platform::maxPathBytes;

  TextHandOff handOff;
  char fileName[fileNameCapacity] = {};

  // The file as it was when the retrieval opened, and the cache key of its
  // text; `cacheable` when the text is to be kept once the host has it all.
  bool cacheable = false;
  platform::FileIdentity identity;
  CacheKey cacheKey;
  // Set by the worker: the document is encrypted, and its text is not kept.
  std::atomic<bool> encrypted{false};
};

// The handler of field 0 in ContentGetValue: writes at most `capacity` bytes
// of `value`, its zero included. Unit index -1 aborts. A file whose text the
// cache holds for its present state and the present settings is served from
// there without a worker; a text the host has taken whole is given to the
// cache.
int getFullTextChunk(const char *fileName, int unitIndex, char *value, int capacity);

// Ends an open retrieval (abort and wait for the worker) and refuses new ones
// (ft_fileerror) until allowRetrievals; used at unload and at process end,
// when other host threads may still call.
void endRetrievals();
void allowRetrievals();

// endRetrievals for the end of the process, which may come on any thread
// (the worker's included) while another thread holds the call lock: refuses
// new retrievals and tells the worker to stop; waits for it only when no
// other thread is inside a call and the caller is not the worker.
void endRetrievalsAtProcessEnd();

// The worker thread's function; the parameter is the TextRetrieval. Exit
// code ft_fieldempty at the end of the text (or at the document's budget),
// ft_fileerror for an unusable document or once memory ran out, 0 after an
// abort.
int32_t fullTextWorker(void *retrieval);

// Lets tests make the creation of the hand-off's semaphores or worker fail.
// Null members (or a null record) use the platform's functions.
using ExchangeCreation = TextHandOff::Creation;
void setExchangeCreation(const ExchangeCreation *creation);

}  // namespace kestrel
