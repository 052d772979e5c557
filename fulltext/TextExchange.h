// Field 0: the document's full text, handed to the host piece by piece by a
// worker thread in lock-step with the host's calls.
#pragma once

#include <atomic>
#include <cstdint>

#include "hostapi/HostInterface.h"
#include "platform/FileAccess.h"
#include "platform/Threads.h"

class PDFDoc;

namespace kestrel {

class TextExtractDev;

// The one record shared by the field-0 caller and the worker. The host side
// only touches chunk after taking consumerSemaphore; the worker only writes it
// after taking producerSemaphore.
struct TextExchange {
  static constexpr int chunkCapacity = 1000;
  static constexpr int fileNameCapacity = platform::maxPathBytes;

  platform::Handle consumerSemaphore = nullptr;  // a piece is ready in chunk
  platform::Handle producerSemaphore = nullptr;  // the host wants the next piece
  char chunk[chunkCapacity] = {};
  char fileName[fileNameCapacity] = {};
  // The longest value the host's buffer takes for the piece it asked for,
  // without the zero: written by the host side before it lets the worker go.
  int valueLimit = hostMaxPath - 1;
  // Atomic so the worker's abort check may also poll it in the middle of a page.
  std::atomic<int32_t> abortRequested{0};
  TextExtractDev *device = nullptr;  // worker only
  PDFDoc *document = nullptr;        // worker only
};

// The smallest host buffer a piece of text is written to: four bytes, the
// longest character of any encoding, and the zero.
constexpr int minTextValueCapacity = 5;

// The handler of field 0 in ContentGetValue: writes at most `capacity` bytes
// of `value`, its zero included. Unit index -1 aborts.
int getFullTextChunk(const char *fileName, int unitIndex, char *value, int capacity);

// Ends an open retrieval (abort and wait for the worker) and refuses new ones
// (ft_fileerror) until allowRetrievals; used at unload and at process end,
// when other host threads may still call.
void endRetrievals();
void allowRetrievals();

// The worker thread's function; the parameter is the TextExchange. Exit code
// ft_fieldempty at the end of the text, ft_fileerror for an unusable document,
// 0 after an abort.
int32_t fullTextWorker(void *exchange);

// Lets tests make the creation of the exchange's semaphores or worker fail.
// Null members (or a null record) use the platform's functions.
struct ExchangeCreation {
  platform::Handle (*createSemaphore)(int initialCount, int maximumCount) = nullptr;
  platform::Handle (*createSuspendedThread)(platform::ThreadFunction function, void *parameter) = nullptr;
};
void setExchangeCreation(const ExchangeCreation *creation);

}  // namespace kestrel
