#include "fulltext/TextExtractDev.h"

#include <UnicodeMap.h>

#include <cstring>

#include "base/Memory.h"
#include "fulltext/TextExchange.h"
#include "settings/LibraryDiagnostics.h"
#include "settings/TextSettings.h"

namespace kestrel {

namespace {

PageBudget budgetForNewDevices;

TextExtractDev::PieceCut pieceCutOf(const UnicodeMap *map) {
  if (!map || !map->isUnicode()) return TextExtractDev::cutBytes;
  std::string name = map->getEncodingName();
  if (name == "UTF-8") return TextExtractDev::cutUtf8;
  if (name == "UTF-16" || name == "UCS-2") return TextExtractDev::cutUtf16;
  return TextExtractDev::cutBytes;
}

LayoutTextFormat::EndOfLine endOfLineOf(TextEOL eol) {
  switch (eol) {
    case eolUnix:
      return LayoutTextFormat::lineFeed;
    case eolMac:
      return LayoutTextFormat::carriageReturn;
    case eolDOS:
    default:
      return LayoutTextFormat::carriageReturnLineFeed;
  }
}

LayoutTextFormat textFormatOf(const TextSettings *settings) {
  LayoutTextFormat format;
  format.encoding = settings ? settings->getTextEncoding() : nullptr;
  format.endOfLine = endOfLineOf(settings ? settings->getTextEOL() : defaultTextEOL);
  format.pageBreaks = settings ? settings->getTextPageBreaks() : true;
  return format;
}

}  // namespace

TextExtractDev::TextExtractDev(TextExchange *exchangeRecord)
    : textSink(&TextExtractDev::handOffText),
      page(layoutNew<LayoutPage>()),
      textFormat(textFormatOf(textSettings)),
      exchange(exchangeRecord),
      pieceCut(pieceCutOf(textFormat.encoding)),
      budget(budgetForNewDevices) {
  page->keepTinyChars = textSettings && textSettings->getTextKeepTinyChars();
}

TextExtractDev::~TextExtractDev() { delete page; }

bool TextExtractDev::checkPageSlice(Page *, double, double, int, bool, bool, int, int, int, int, bool,
                                    bool (*)(void *), void *, bool (*)(Annot *, void *), void *) {
  return !stopped;
}

void TextExtractDev::startPage(int, GfxState *state, XRef *) {
  if (stopped) return;
  pageAbortChecks = 0;
  pageDiagnosticsStart = diagnosticsOnThisThread();
  pageCut = false;
  page->startPage(state);
}

void TextExtractDev::endPage() {
  if (stopped) return;
  page->endPage();
  page->buildLayout();
  page->emitText(exchange, textSink, textFormat);
}

void TextExtractDev::updateFont(GfxState *state) {
  if (stopped) return;
  page->updateFont(state);
}

void TextExtractDev::drawChar(GfxState *state, double x, double y, double dx, double dy, double, double,
                              CharCode code, int, const Unicode *u, int uLen) {
  if (stopped) return;
  page->addChar(state, x, y, dx, dy, code, u, uLen);
}

int TextExtractDev::hostValueLength(const char *bytes, int length, PieceCut cut, int limit) {
  if (length <= limit) return length;
  int n = limit;
  if (cut == cutUtf8) {
    // Back up to the lead byte of a character that would not fit whole.
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
    if (n == 0) n = limit;  // not UTF-8 after all: plain cut
  } else if (cut == cutUtf16) {
    n = limit & ~1;  // whole big-endian code units
    unsigned char high = static_cast<unsigned char>(bytes[n - 2]);
    if (high >= 0xD8 && high <= 0xDB) n -= 2;  // keep a surrogate pair together
  }
  return n;
}

void TextExtractDev::handOffText(void *outputTarget, const char *bytes, int length) {
  TextExchange *ex = static_cast<TextExchange *>(outputTarget);
  TextExtractDev *device = ex ? ex->device : nullptr;
  if (!device || device->stopped) return;
  if (!bytes || length < 0) length = 0;

  // A zero byte ends the piece; an empty piece never reaches the host, which
  // would take an empty value for the end of the text.
  if (const void *zero = memchr(bytes, 0, static_cast<size_t>(length)))
    length = static_cast<int>(static_cast<const char *>(zero) - bytes);

  // A long piece goes out as consecutive host values, one per host call.
  int offset = 0;
  while (offset < length) {
    if (!platform::waitForOne(ex->producerSemaphore) || ex->abortRequested.load(std::memory_order_acquire)) {
      device->stopped = true;
      return;
    }
    int n = hostValueLength(bytes + offset, length - offset, device->pieceCut, ex->valueLimit);
    memcpy(ex->chunk, bytes + offset, static_cast<size_t>(n));
    ex->chunk[n] = 0;
    platform::releaseSemaphore(ex->consumerSemaphore, 1);
    offset += n;
  }
}

bool TextExtractDev::abortRequested(void *exchangeRecord) {
  TextExchange *ex = static_cast<TextExchange *>(exchangeRecord);
  if (!ex || !ex->device) return false;
  if (ex->abortRequested.load(std::memory_order_acquire)) ex->device->stopped = true;
  return ex->device->stopped;
}

bool TextExtractDev::abortCheck(void *exchangeRecord) {
  if (abortRequested(exchangeRecord)) return true;
  TextExchange *ex = static_cast<TextExchange *>(exchangeRecord);
  if (!ex || !ex->device) return false;
  TextExtractDev *device = ex->device;
  if (!device->pageCut && (++device->pageAbortChecks > device->budget.abortChecks ||
                           diagnosticsOnThisThread() - device->pageDiagnosticsStart > device->budget.diagnostics))
    device->pageCut = true;
  return device->pageCut;
}

bool TextExtractDev::annotationWanted(Annot *, void *exchangeRecord) {
  if (abortRequested(exchangeRecord)) return false;
  TextExchange *ex = static_cast<TextExchange *>(exchangeRecord);
  return !ex || !ex->device || !ex->device->pageCut;
}

void setPageBudget(const PageBudget *budget) { budgetForNewDevices = budget ? *budget : PageBudget(); }

}  // namespace kestrel
