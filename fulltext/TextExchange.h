// Field 0: the document's full text, handed to the host piece by piece by a
// worker thread that parses no further than the host has asked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "hostapi/HostInterface.h"
#include "platform/FileAccess.h"
#include "platform/Threads.h"

class PDFDoc;

namespace kestrel {

class TextExtractDev;

// Pieces of text in the order the engine emitted them, none empty.
struct TextBatch {
  std::vector<char> bytes;
  std::vector<size_t> pieceEnds;  // where each piece ends in bytes

  bool empty() const { return pieceEnds.empty(); }
  void clear() {
    bytes.clear();
    pieceEnds.clear();
  }
};

// How long pieces are cut into host values without splitting a character.
enum class PieceCut { bytes, utf8, utf16 };

// The one record shared by the field-0 caller and the worker. The worker
// hands the text over a batch of pieces at a time (the first page, then
// twice as many pages each time, up to TextExtractDev::maxPagesPerBatch or
// batchBytes of text): a hand-off costs two thread switches, which on a busy
// machine outweigh the engine's work on a piece many times, while the host's
// calls take the pieces of a batch one by one without waking the worker. The
// host side only touches batch after taking consumerSemaphore, until it
// releases producerSemaphore; the worker only writes it in between.
struct TextExchange {
  static constexpr size_t batchBytes = 64 * 1024;
  static constexpr int fileNameCapacity = platform::maxPathBytes;

  platform::Handle consumerSemaphore = nullptr;  // a batch is ready
  platform::Handle producerSemaphore = nullptr;  // the host has taken the last batch whole
  TextBatch batch;
  size_t nextPiece = 0;        // host side: the piece the next value comes from
  size_t nextPieceOffset = 0;  // and how much of it went out already
  PieceCut pieceCut = PieceCut::bytes;  // written by the worker before its first batch
  char fileName[fileNameCapacity] = {};
  // Atomic so the worker's abort check may also poll it in the middle of a page.
  std::atomic<int32_t> abortRequested{0};
  TextExtractDev *device = nullptr;  // worker only
  PDFDoc *document = nullptr;        // worker only
};

// The smallest host buffer a piece of text is written to: four bytes, the
// longest character of any encoding, and the zero.
constexpr int minTextValueCapacity = 5;

// The length of the next host value of a piece: at most `limit` bytes (the
// host's buffer less its zero, 4 to 259), shortened so no character of the
// encoding is split.
int hostValueLength(const char *bytes, int length, PieceCut cut, int limit);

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

// The worker thread's function; the parameter is the TextExchange. Exit code
// ft_fieldempty at the end of the text (or at the document's budget),
// ft_fileerror for an unusable document or once memory ran out,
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
