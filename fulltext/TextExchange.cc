#include "fulltext/TextExchange.h"

#include <PDFDoc.h>
#include <goo/GooString.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "fulltext/TextExtractDev.h"
#include "hostapi/HostInterface.h"
#include "platform/FileAccess.h"
#include "settings/LibraryDiagnostics.h"

namespace kestrel {

namespace {

using platform::Handle;

// Host-side state of the one retrieval a process may have open.
TextExchange exchange;
bool retrievalOpen = false;
// Written without the call lock at the end of the process.
std::atomic<bool> retrievalsRefused{false};
Handle workerThread = nullptr;
Handle waitPair[2] = {nullptr, nullptr};  // a ready piece wins over the worker's end
// Bytes the open retrieval has handed to the host: the running offset a host
// passes as the unit index of its next call.
uint64_t bytesHandedOut = 0;

ExchangeCreation creation;

// Hosts are asked not to call field 0 from two threads at once; should one do
// so anyway, the calls take turns instead of sharing the retrieval's state.
std::mutex &callLock() {
  static std::mutex lock;
  return lock;
}

Handle newSemaphore() {
  return creation.createSemaphore ? creation.createSemaphore(0, 1) : platform::createSemaphore(0, 1);
}

Handle newWorker() {
  return creation.createSuspendedThread ? creation.createSuspendedThread(fullTextWorker, &exchange)
                                        : platform::createSuspendedThread(fullTextWorker, &exchange);
}

// Names are kept and compared whole: a name that does not fit is refused,
// never cut, so two long names that share their beginning stay two files.
bool fitsFileName(const char *fileName) {
  return fileName && strnlen(fileName, TextExchange::fileNameCapacity) < TextExchange::fileNameCapacity;
}

bool namesOpenFile(const char *fileName) { return fileName && strcmp(fileName, exchange.fileName) == 0; }

// The memory of the last batch goes with the retrieval.
void forgetBatch() {
  exchange.batch = TextBatch();
  exchange.nextPiece = exchange.nextPieceOffset = 0;
}

void closeRetrieval() {
  forgetBatch();
  platform::closeHandle(workerThread);
  platform::closeHandle(exchange.consumerSemaphore);
  platform::closeHandle(exchange.producerSemaphore);
  workerThread = nullptr;
  exchange.consumerSemaphore = exchange.producerSemaphore = nullptr;
  waitPair[0] = waitPair[1] = nullptr;
  retrievalOpen = false;
}

// On any failure nothing stays half-open: no handle, no thread.
bool openRetrieval(const char *fileName) {
  Handle consumer = newSemaphore();
  if (!consumer) return false;
  Handle producer = newSemaphore();
  if (!producer) {
    platform::closeHandle(consumer);
    return false;
  }
  exchange.consumerSemaphore = consumer;
  exchange.producerSemaphore = producer;
  exchange.device = nullptr;
  exchange.document = nullptr;
  forgetBatch();
  Handle thread = newWorker();
  if (!thread) {
    platform::closeHandle(consumer);
    platform::closeHandle(producer);
    exchange.consumerSemaphore = exchange.producerSemaphore = nullptr;
    return false;
  }
  workerThread = thread;
  waitPair[0] = consumer;
  waitPair[1] = thread;
  retrievalOpen = true;
  bytesHandedOut = 0;
  strcpy(exchange.fileName, fileName);
  exchange.abortRequested.store(0, std::memory_order_release);
  platform::resumeThread(thread);
  return true;
}

// The worker sees the flag at its next hand-off or page-loop abort check,
// cleans up and ends; only then are the handles closed.
void abortRetrieval() {
  exchange.abortRequested.store(1, std::memory_order_release);
  platform::releaseSemaphore(exchange.producerSemaphore, 1);
  platform::waitForOne(workerThread);
  closeRetrieval();
}

// The next value of the batch in hand, cut to the host's buffer; false when
// the batch is all taken.
bool takeValue(char *value, int limit) {
  TextBatch &batch = exchange.batch;
  if (exchange.nextPiece >= batch.pieceEnds.size()) return false;
  size_t start = exchange.nextPiece == 0 ? 0 : batch.pieceEnds[exchange.nextPiece - 1];
  size_t end = batch.pieceEnds[exchange.nextPiece];
  const char *bytes = batch.bytes.data() + start + exchange.nextPieceOffset;
  int left = static_cast<int>(end - start - exchange.nextPieceOffset);
  int n = hostValueLength(bytes, left, exchange.pieceCut, limit);
  memcpy(value, bytes, static_cast<size_t>(n));
  value[n] = 0;
  bytesHandedOut += static_cast<uint64_t>(n);
  if (n == left) {
    ++exchange.nextPiece;
    exchange.nextPieceOffset = 0;
  } else {
    exchange.nextPieceOffset += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int hostValueLength(const char *bytes, int length, PieceCut cut, int limit) {
  if (length <= limit) return length;
  int n = limit;
  if (cut == PieceCut::utf8) {
    // Back up to the lead byte of a character that would not fit whole.
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
    if (n == 0) n = limit;  // not UTF-8 after all: plain cut
  } else if (cut == PieceCut::utf16) {
    n = limit & ~1;  // whole big-endian code units
    unsigned char high = static_cast<unsigned char>(bytes[n - 2]);
    if (high >= 0xD8 && high <= 0xDB) n -= 2;  // keep a surrogate pair together
  }
  return n;
}

int getFullTextChunk(const char *fileName, int unitIndex, char *value, int capacity) {
  std::lock_guard<std::mutex> guard(callLock());
  if (unitIndex == -1) {
    if (retrievalOpen) abortRetrieval();
    return ft_fieldempty;
  }
  // Every character of every encoding fits in five bytes with its zero; a
  // smaller buffer gets nothing, and an open retrieval waits for a larger one.
  if (!value || capacity < minTextValueCapacity) return ft_fieldempty;

  // A host may leave a retrieval unfinished (a column shows a file's first
  // value and asks no further) and later ask for another file, or for the
  // same one from its start (the unit index is the host's running offset:
  // 0 only on its first call for the text). Either starts from the
  // beginning, never in the old retrieval's middle.
  if (retrievalOpen && (!namesOpenFile(fileName) || (unitIndex == 0 && bytesHandedOut > 0))) abortRetrieval();
  if (!retrievalOpen && (retrievalsRefused || !fitsFileName(fileName) || !openRetrieval(fileName)))
    return ft_fileerror;

  const int limit = capacity < hostMaxPath ? capacity - 1 : hostMaxPath - 1;
  if (takeValue(value, limit)) return ft_fulltext;
  // The worker never hands over an empty batch.
  platform::releaseSemaphore(exchange.producerSemaphore, 1);
  int signalled = platform::waitForAny(waitPair, 2);
  if (signalled == 0 && takeValue(value, limit)) return ft_fulltext;

  if (signalled != 1) {
    // The wait itself failed (or, against the worker's rule, a batch was empty): stop the worker before its handles go away.
    abortRetrieval();
    return ft_fileerror;
  }
  int32_t exitCode = 0;
  platform::getExitCode(workerThread, &exitCode);
  closeRetrieval();
  // An exit code of 0 belongs to an abort and never reaches the host as a value.
  return exitCode == 0 ? ft_fileerror : exitCode;
}

void endRetrievals() {
  std::lock_guard<std::mutex> guard(callLock());
  retrievalsRefused = true;
  if (retrievalOpen) abortRetrieval();
}

void allowRetrievals() {
  std::lock_guard<std::mutex> guard(callLock());
  retrievalsRefused = false;
}

void endRetrievalsAtProcessEnd() {
  retrievalsRefused = true;
  exchange.abortRequested.store(1, std::memory_order_release);
  // Another thread holding the lock is inside a call, waiting for the
  // worker, which the flag ends at its next check; and exit() may be called
  // on the worker itself. Waiting for either would never end.
  std::unique_lock<std::mutex> guard(callLock(), std::try_to_lock);
  if (!guard.owns_lock() || !retrievalOpen || platform::isCurrentThread(workerThread)) return;
  abortRetrieval();
}

namespace {

// The page loop over every page, in the device. Throws std::bad_alloc when an
// allocation of the library fails; the device catches the engine's own.
void readPages(TextExchange *ex, PDFDoc *document, TextExtractDev *device) {
  // Page by page, so that after an abort no further page is even looked up;
  // the abort check lets the library leave a long page early, on an abort or
  // once the page or the document has spent its budget, and then skip its
  // annotations.
  int pageCount = document->getNumPages();
  for (int pageNumber = 1; pageNumber <= pageCount; ++pageNumber) {
    if (TextExtractDev::abortRequested(ex) || device->isDocumentCut() || device->ranOutOfMemory()) break;
    document->displayPage(device, pageNumber, 72, 72, 0, false, true, false, &TextExtractDev::abortCheck, ex,
                          &TextExtractDev::annotationWanted, ex);
  }
}

}  // namespace

int32_t fullTextWorker(void *parameter) {
  TextExchange *ex = static_cast<TextExchange *>(parameter);

  // Only regular files go to the library: opening a FIFO would block forever.
  if (!platform::isRegularFile(ex->fileName)) return ft_fileerror;
  DiagnosticsScope diagnostics(ex->fileName);

  // Running out of memory anywhere below ends the retrieval: what the page
  // and the document hold is freed, the text gathered so far still goes to
  // the host, and the host's next call gets ft_fileerror.
  std::unique_ptr<PDFDoc> document;
  std::unique_ptr<TextExtractDev> device;
  bool outOfMemory = false;
  try {
    document = std::make_unique<PDFDoc>(std::make_unique<GooString>(platform::libraryFileName(ex->fileName)));
    if (!document->isOk()) return ft_fileerror;
    device = std::make_unique<TextExtractDev>(ex);
    ex->device = device.get();
    ex->document = document.get();
    readPages(ex, document.get(), device.get());
  } catch (const std::bad_alloc &) {
    outOfMemory = true;
  }
  if (!device) return ft_fileerror;
  if (outOfMemory) device->runOutOfMemory();
  outOfMemory = device->ranOutOfMemory();
  device->handOverRest();

  bool stopped = device->isStopped() || ex->abortRequested.load(std::memory_order_acquire);
  ex->device = nullptr;
  ex->document = nullptr;
  // The device first: its page keeps the library's font objects of the last
  // page, which may point into the document.
  device.reset();
  document.reset();
  if (stopped) return 0;
  return outOfMemory ? ft_fileerror : ft_fieldempty;
}

void setExchangeCreation(const ExchangeCreation *replacement) {
  std::lock_guard<std::mutex> guard(callLock());
  creation = replacement ? *replacement : ExchangeCreation();
}

}  // namespace kestrel
