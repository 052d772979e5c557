#include "fulltext/TextExchange.h"

#include <PDFDoc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "fulltext/TextExtractDev.h"
#include "hostapi/HostInterface.h"
#include "settings/LibraryDiagnostics.h"
#include "settings/LibraryDocument.h"

namespace kestrel {

namespace {

// The one retrieval a process may have open.
TextRetrieval retrieval;
bool retrievalsRefused = false;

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

bool openRetrieval(const char *fileName) {
  strcpy(retrieval.fileName, fileName);
  return retrieval.handOff.open(fullTextWorker, &retrieval, creation);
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
  handOff.close();
  // An exit code of 0 belongs to an abort and never reaches the host as a value.
  return exitCode == 0 ? ft_fileerror : exitCode;
}

void endRetrievals() {
  std::lock_guard<std::mutex> guard(callLock());
  retrievalsRefused = true;
  retrieval.handOff.abort();
}

void allowRetrievals() {
  std::lock_guard<std::mutex> guard(callLock());
  retrievalsRefused = false;
}

int32_t fullTextWorker(void *parameter) {
  TextRetrieval *work = static_cast<TextRetrieval *>(parameter);
  DiagnosticsScope diagnostics(work->fileName);
  std::unique_ptr<PDFDoc> document = openDocument(work->fileName);
  if (!document) return ft_fileerror;
  std::unique_ptr<TextExtractDev> device(new (std::nothrow) TextExtractDev(&work->handOff));
  if (!device) return ft_fileerror;

  // Page by page, so that after an abort no further page is even looked up;
  // the abort check lets the library leave a long page early, on an abort or
  // once the page has spent its budget, and then skip its annotations.
  int pageCount = document->getNumPages();
  for (int pageNumber = 1; pageNumber <= pageCount && !device->isStopped(); ++pageNumber)
    document->displayPage(device.get(), pageNumber, 72, 72, 0, false, true, false, &TextExtractDev::abortCheck,
                          device.get(), &TextExtractDev::annotationWanted, device.get());
  device->handOverRest();

  bool stopped = device->isStopped();
  // The device first: its page keeps the library's font objects of the last
  // page, which may point into the document.
  device.reset();
  document.reset();
  return stopped ? 0 : ft_fieldempty;
}

void setExchangeCreation(const ExchangeCreation *replacement) {
  std::lock_guard<std::mutex> guard(callLock());
  creation = replacement ? *replacement : ExchangeCreation();
}

}  // namespace kestrel
