/*
 * Turns the page loop's drawing callbacks into encoded text and passes it on in batches. Fonts and
 * characters go to the layout page; when a page ends, its text is emitted through handOffText into
 * the batch, which handOverBatch gives to the hand-off, blocking there until the host asks for
 * more. The flags stopped, outOfMemory and pageCut make later callbacks do nothing or less, and
 * documentCut keeps further pages from starting. handOverRest must follow the last page, or the
 * final batch stays behind.
 */
#include "fulltext/TextExtractDev.h"

#include <Error.h>
#include <UnicodeMap.h>

#include <cstring>

#include "base/Memory.h"
#include "settings/LibraryDiagnostics.h"
#include "settings/TextSettings.h"

namespace kestrel {

namespace {

PageBudget budgetForNewDevices;
DocumentBudget documentBudgetForNewDevices;

// Only these exact encoding names get a cut that keeps characters whole; with any other map, or
// none, a value may end after any byte.
ValueCut valueCutOf(const UnicodeMap *map) {
  if (!map || !map->isUnicode()) return ValueCut::bytes;
  std::string name = map->getEncodingName();
  if (name == "UTF-8") return ValueCut::utf8;
  if (name == "UTF-16" || name == "UCS-2") return ValueCut::utf16;
  return ValueCut::bytes;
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

TextExtractDev::TextExtractDev(TextHandOff *textHandOff)
    : page(layoutNew<LayoutPage>()),
      textFormat(textFormatOf(textSettings)),
      handOff(textHandOff),
      valueCut(valueCutOf(textFormat.encoding)),
      budget(budgetForNewDevices),
      documentBudget(documentBudgetForNewDevices),
      documentDiagnosticsStart(diagnosticsOnThisThread()) {
  page->keepTinyChars = textSettings && textSettings->getTextKeepTinyChars();
}

TextExtractDev::~TextExtractDev() { delete page; }

// The batch is left alone, so handOverRest can still deliver the text of earlier pages.
void TextExtractDev::runOutOfMemory() {
  page->release();
  outOfMemory = true;
}

bool TextExtractDev::checkPageSlice(Page *, double, double, int, bool, bool, int, int, int, int, bool,
                                    bool (*)(void *), void *, bool (*)(Annot *, void *), void *) {
  // pageCut is not tested: it belongs to the page before, and startPage clears it.
  return !isStopped() && !outOfMemory && !documentCut;
}

void TextExtractDev::startPage(int number, GfxState *state, XRef *) {
  if (stopped || outOfMemory) return;
  // The finished page's checks join the document's total only here, so until then spentBudget has
  // to add the two counts.
  documentAbortChecks += pageAbortChecks;
  pageNumber = number;
  pageAbortChecks = 0;
  pageCharacters = 0;
  pageDiagnosticsStart = diagnosticsOnThisThread();
  pageCut = false;
  try {
    page->startPage(state);
  } catch (const std::bad_alloc &) {
    runOutOfMemory();
  }
}

// The library calls it from a destructor: nothing may leave it by an exception.
void TextExtractDev::endPage() {
  // A cut page is not turned away here: what it drew before the cut is still laid out and emitted.
  if (stopped || outOfMemory) return;
  try {
    page->endPage();
    page->buildLayout();
    page->emitText(this, &TextExtractDev::handOffText, textFormat);
  } catch (const std::bad_alloc &) {
    runOutOfMemory();
    return;
  }
  // Batches grow from 1 page to 2, 4 and so on: page 1 goes alone, then pages 2 and 3, then 4 to
  // 7, unless size forces a hand-over sooner. Pages without text count too.
  if (!stopped && ++batchPages >= pagesPerBatch && !batch.empty()) handOverBatch();
}

void TextExtractDev::handOverRest() {
  if (!stopped && !batch.empty()) handOverBatch();
}

void TextExtractDev::updateFont(GfxState *state) {
  if (stopped || outOfMemory) return;
  try {
    page->updateFont(state);
  } catch (const std::bad_alloc &) {
    runOutOfMemory();
  }
}

void TextExtractDev::drawChar(GfxState *state, double x, double y, double dx, double dy, double, double,
                              CharCode code, int, const Unicode *u, int uLen) {
  if (stopped || pageCut || outOfMemory) return;
  // With the default budget the 1,000,001st character is the first one dropped.
  if (++pageCharacters > budget.characters) {
    // The library leaves the page at its next abort check.
    endPageEarly("draws too many characters");
    return;
  }
  try {
    page->addChar(state, x, y, dx, dy, code, u, uLen);
  } catch (const std::bad_alloc &) {
    runOutOfMemory();
  }
}

void TextExtractDev::handOffText(void *outputTarget, const char *bytes, int length) {
  TextExtractDev *device = static_cast<TextExtractDev *>(outputTarget);
  if (!device || device->stopped) return;
  if (!bytes || length <= 0) return;
  // A zero byte ends the piece: the host takes a value up to its zero.
  if (const void *zero = memchr(bytes, 0, static_cast<size_t>(length)))
    length = static_cast<int>(static_cast<const char *>(zero) - bytes);
  device->batch.insert(device->batch.end(), bytes, bytes + length);
  // Tested after the whole piece is added, so a batch can pass batchBytes by part of a piece, and
  // a long page can span several batches.
  if (device->batch.size() >= batchBytes) device->handOverBatch();
}

void TextExtractDev::handOverBatch() {
  // On success the batch comes back empty, swapped for the consumer's used one. A refusal means an
  // abort or a failed wait, and the device stays stopped.
  if (!handOff || !handOff->handOver(batch, valueCut)) {
    stopped = true;
    return;
  }
  batchPages = 0;
  if (pagesPerBatch < maxPagesPerBatch) pagesPerBatch *= 2;
}

bool TextExtractDev::isStopped() {
  if (handOff && handOff->abortRequested()) stopped = true;
  return stopped;
}

bool TextExtractDev::abortCheck(void *data) {
  TextExtractDev *device = static_cast<TextExtractDev *>(data);
  if (!device) return false;
  if (device->isStopped() || device->outOfMemory) return true;
  // Counting ends with the cut, so a page is reported once however often the loop still asks.
  if (!device->pageCut) {
    ++device->pageAbortChecks;
    device->spentBudget();
  }
  return device->pageCut;
}

bool TextExtractDev::spentBudget() {
  unsigned long diagnostics = diagnosticsOnThisThread();
  // The document's budget is tested first, since it must also set documentCut. By default, after
  // four pages cut at 4,000,001 checks each, the fifth ends the document at its check 3,999,997,
  // before its own budget is spent.
  if (documentAbortChecks + pageAbortChecks > documentBudget.abortChecks ||
      diagnostics - documentDiagnosticsStart > documentBudget.diagnostics) {
    documentCut = true;
    endPageEarly("ends the document: it has spent the document's budget of work");
  } else if (pageAbortChecks > budget.abortChecks) {
    endPageEarly("has spent its budget of operators");
  } else if (diagnostics - pageDiagnosticsStart > budget.diagnostics) {
    endPageEarly("has spent its budget of diagnostics");
  }
  return pageCut;
}

void TextExtractDev::endPageEarly(const char *reason) {
  pageCut = true;
  // Reported after the test above: it does not count against the budget.
  error(errSyntaxWarning, -1, "Page {0:d} {1:s}; its text ends here", pageNumber, reason);
}

bool TextExtractDev::annotationWanted(Annot *, void *data) {
  TextExtractDev *device = static_cast<TextExtractDev *>(data);
  // documentCut needs no test here, as pageCut is always set along with it.
  return !device || (!device->isStopped() && !device->pageCut && !device->outOfMemory);
}

void setPageBudget(const PageBudget *budget) { budgetForNewDevices = budget ? *budget : PageBudget(); }

void setDocumentBudget(const DocumentBudget *budget) {
  documentBudgetForNewDevices = budget ? *budget : DocumentBudget();
}

}  // namespace kestrel
