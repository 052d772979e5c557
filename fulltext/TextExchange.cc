#include "fulltext/TextExchange.h"

#include <PDFDoc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "fulltext/TextExtractDev.h"
#include "hostapi/HostInterface.h"
#include "settings/LibraryDiagnostics.h"
#include "settings/LibraryDocument.h"
#include "settings/TextSettings.h"
#include "textcache/BuildIdentity.h"
#include "textcache/TextCache.h"

namespace kestrel {

namespace {

// The one retrieval a process may have open. It is never destroyed: where
// the module's static objects are destroyed at exit() (a build against the
// system's libraries), another host thread may still be inside a call that
// uses it; the unload gives back what it holds (endRetrievals).
alignas(TextRetrieval) unsigned char retrievalStorage[sizeof(TextRetrieval)];
TextRetrieval &retrieval = *new (retrievalStorage) TextRetrieval;
// Written without the call lock at the end of the process.
std::atomic<bool> retrievalsRefused{false};
// Whether a worker runs (from its start to its return), for the end of the
// process.
std::atomic<bool> workerRunning{false};

ExchangeCreation creation;

// Hosts are asked not to call field 0 from two threads at once; should one do
// so anyway, the calls take turns instead of sharing the retrieval's state.
std::mutex &callLock() {
  static std::mutex lock;
  return lock;
}

// Names are kept and compared whole: a name that does not fit is refused,
// never cut, so two long names that share their beginning stay two files.
bool fitsFileName(const char *fileName) {
  return fileName && strnlen(fileName, TextRetrieval::fileNameCapacity) < TextRetrieval::fileNameCapacity;
}

bool namesOpenFile(const char *fileName) { return fileName && strcmp(fileName, retrieval.fileName) == 0; }

// Serves the file's text from the cache when it holds it; otherwise readies
// the retrieval to give the text to the cache at its end. A cache that
// cannot be read is only a cache that misses.
bool openFromCache() {
  retrieval.cacheable = false;
  retrieval.encrypted = false;
  if (!textCache || !textCache->isEnabled() || !textSettings) return false;
  try {
    if (!platform::readFileIdentity(retrieval.fileName, &retrieval.identity)) return false;
    retrieval.cacheKey.name = retrieval.fileName;
    retrieval.cacheKey.variant = textSettings->textFingerprint() + '\0' + moduleBuildIdentity();
    retrieval.cacheKey.identity = retrieval.identity.serialized();
    TextBatch text;
    int form = 0;
    if (textCache->find(retrieval.cacheKey, &form, &text)) {
      retrieval.handOff.openComplete(text, static_cast<ValueCut>(form), ft_fieldempty);
      return true;
    }
    retrieval.cacheable = true;
  } catch (const std::bad_alloc &) {
  }
  return false;
}

bool openRetrieval(const char *fileName) {
  strcpy(retrieval.fileName, fileName);
  if (openFromCache()) return true;
  if (!retrieval.handOff.open(fullTextWorker, &retrieval, creation)) return false;
  if (retrieval.cacheable) retrieval.handOff.keepText(maxCachedTextBytes);
  return true;
}

// The host has taken the whole text: the cache keeps it, unless the file
// changed while it was read or is encrypted.
void giveTextToCache() {
  if (!retrieval.cacheable || !retrieval.handOff.keptWhole() || retrieval.encrypted || !textCache) return;
  retrieval.cacheable = false;
  try {
    platform::FileIdentity now;
    if (!platform::readFileIdentity(retrieval.fileName, &now) || now != retrieval.identity) return;
    int form = static_cast<int>(retrieval.handOff.valueCut());
    textCache->store(retrieval.cacheKey, form, retrieval.handOff.takeKeptText());
  } catch (const std::bad_alloc &) {
  }
}

}  // namespace

int getFullTextChunk(const char *fileName, int unitIndex, char *value, int capacity) {
  std::lock_guard<std::mutex> guard(callLock());
  TextHandOff &handOff = retrieval.handOff;
  if (unitIndex == -1) {
    handOff.abort();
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
  if (handOff.isOpen() && (!namesOpenFile(fileName) || (unitIndex == 0 && handOff.bytesHandedOut() > 0)))
    handOff.abort();
  if (!handOff.isOpen() && (retrievalsRefused || !fitsFileName(fileName) || !openRetrieval(fileName)))
    return ft_fileerror;

  int32_t exitCode = 0;
  if (handOff.nextValue(value, valueLimit(capacity), &exitCode)) return ft_fulltext;
  if (exitCode == ft_fieldempty) giveTextToCache();
  handOff.close();
  // An exit code of 0 belongs to an abort and never reaches the host as a value.
  return exitCode == 0 ? ft_fileerror : exitCode;
}

void endRetrievals() {
  std::lock_guard<std::mutex> guard(callLock());
  retrievalsRefused = true;
  retrieval.handOff.abort();
  // The hand-off gives its batches back as it closes; the key's names too.
  std::string().swap(retrieval.cacheKey.name);
  std::string().swap(retrieval.cacheKey.variant);
  std::string().swap(retrieval.cacheKey.identity);
}

void allowRetrievals() {
  std::lock_guard<std::mutex> guard(callLock());
  retrievalsRefused = false;
}

void endRetrievalsAtProcessEnd() {
  retrievalsRefused = true;
  retrieval.handOff.requestAbort();
  // Built against the system's shared libraries, the PDF library's static
  // objects are destroyed after this handler, and a worker still inside the
  // library would use them freed. It leaves at its next abort check: wait
  // for that, a second at most (exit() may be called on the worker itself),
  // unless it waits for the host's next call, which never comes now.
  for (int waited = 0; waited < 1000 && workerRunning.load() && !retrieval.handOff.producerWaiting(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Another thread holding the lock is inside a call, waiting for the
  // worker, which the flag ends at its next check; and exit() may be called
  // on the worker itself. Waiting for either would never end.
  std::unique_lock<std::mutex> guard(callLock(), std::try_to_lock);
  if (!guard.owns_lock() || !retrieval.handOff.isOpen() || retrieval.handOff.isProducerThread()) return;
  retrieval.handOff.abort();
}

namespace {

// The page loop over every page, in the device. Throws std::bad_alloc when an
// allocation of the library fails; the device catches the engine's own.
void readPages(PDFDoc *document, TextExtractDev *device) {
  // Page by page, so that after an abort no further page is even looked up;
  // the abort check lets the library leave a long page early, on an abort or
  // once the page or the document has spent its budget, and then skip its
  // annotations.
  int pageCount = document->getNumPages();
  for (int pageNumber = 1; pageNumber <= pageCount; ++pageNumber) {
    if (device->isStopped() || device->isDocumentCut() || device->ranOutOfMemory()) break;
    document->displayPage(device, pageNumber, 72, 72, 0, false, true, false, &TextExtractDev::abortCheck, device,
                          &TextExtractDev::annotationWanted, device);
  }
}

}  // namespace

namespace {

struct RunningWorker {
  RunningWorker() { workerRunning = true; }
  ~RunningWorker() { workerRunning = false; }
};

}  // namespace

int32_t fullTextWorker(void *parameter) {
  RunningWorker running;
  TextRetrieval *work = static_cast<TextRetrieval *>(parameter);
  DiagnosticsScope diagnostics(work->fileName);

  // Running out of memory anywhere below ends the retrieval: what the page
  // and the document hold is freed, the text gathered so far still goes to
  // the host, and the host's next call gets ft_fileerror.
  std::unique_ptr<PDFDoc> document;
  std::unique_ptr<TextExtractDev> device;
  bool outOfMemory = false;
  try {
    document = openDocument(work->fileName);
    if (!document) return ft_fileerror;
    work->encrypted = document->isEncrypted();
    device = std::make_unique<TextExtractDev>(&work->handOff);
    readPages(document.get(), device.get());
  } catch (const std::bad_alloc &) {
    outOfMemory = true;
  }
  if (!device) return ft_fileerror;
  if (outOfMemory) device->runOutOfMemory();
  outOfMemory = device->ranOutOfMemory();
  device->handOverRest();

  bool stopped = device->isStopped();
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
