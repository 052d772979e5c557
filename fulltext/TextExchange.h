// Field 0: the document's full text, handed to the host value by value by a
// worker thread that parses no further than the host has asked for.
#pragma once

#include <cstdint>

#include "fulltext/TextHandOff.h"
#include "platform/FileAccess.h"

namespace kestrel {

// What the worker of a retrieval works on: the file, and the hand-off it
// produces the text into.
struct TextRetrieval {
  static constexpr int fileNameCapacity = platform::maxPathBytes;

  TextHandOff handOff;
  char fileName[fileNameCapacity] = {};
};

// The handler of field 0 in ContentGetValue: writes at most `capacity` bytes
// of `value`, its zero included. Unit index -1 aborts.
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
