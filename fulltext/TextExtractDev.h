// The output device the library's page loop drives for full-text retrieval:
// it forwards text drawing to the layout engine and the text it emits to the
// producer side of the hand-off, a batch of pages at a time.
#pragma once

#include <OutputDev.h>

#include "fulltext/TextHandOff.h"
#include "layout/LayoutPage.h"

namespace kestrel {

// How much work the library may spend on one page before the device ends it:
// its abort checks (the page loop makes one about every eleven operators) and
// the diagnostics it reports on the worker thread. Real pages stay far below
// both; a page of junk reaches one of them long before its end. The text drawn
// until then is kept, and the next page follows.
struct PageBudget {
  long abortChecks = 4000000;
  unsigned long diagnostics = 10000;
  // The characters the page draws: what the engine holds for a page grows
  // with them (some 70 bytes each), so this bounds its memory too. The
  // busiest real page measured draws 6,608.
  long characters = 1000000;
};

// How much the library may spend on one document, whatever its pages: a
// document of thousands of junk pages, or of pages that share one huge stream,
// would otherwise cost its page budget again and again. Reaching it ends the
// page there and the document after it, with the text drawn so far.
// The most measured on a real document: 228,852 abort checks (2,415 pages,
// 1.4 s) and 380 diagnostics.
struct DocumentBudget {
  long abortChecks = 20000000;
  unsigned long diagnostics = 100000;
};

// Replace the budgets of the devices created from now on; null restores the
// default. For tests.
void setPageBudget(const PageBudget *budget);
void setDocumentBudget(const DocumentBudget *budget);

class TextExtractDev : public OutputDev {
 public:
  // Takes the text settings of the moment (textSettings; the defaults when
  // there are none) for every page it lays out, and hands the text to the
  // producer side of `handOff` (null for a subclass that takes the text
  // itself).
  explicit TextExtractDev(TextHandOff *handOff);
  ~TextExtractDev() override;
  TextExtractDev(const TextExtractDev &) = delete;
  TextExtractDev &operator=(const TextExtractDev &) = delete;

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }

  // Once stopped no further page is started.
  bool checkPageSlice(Page *page, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop, int sliceX,
                      int sliceY, int sliceW, int sliceH, bool printing, bool (*abortCheckCbk)(void *data) = nullptr,
                      void *abortCheckCbkData = nullptr,
                      bool (*annotDisplayDecideCbk)(Annot *annot, void *userData) = nullptr,
                      void *annotDisplayDecideCbkData = nullptr) override;
  void startPage(int pageNum, GfxState *state, XRef *xref) override;
  void endPage() override;
  void updateFont(GfxState *state) override;
  void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX, double originY,
                CharCode code, int nBytes, const Unicode *u, int uLen) override;

  // The output function for LayoutPage::emitText; the target is the device.
  // Adds the piece to the batch the host gets once its pages are done, or
  // hands the batch over at once when it has grown to batchBytes.
  static void handOffText(void *device, const char *bytes, int length);

  // After the last page: hands over the text not handed over yet.
  void handOverRest();

  // The page loop's abort check; the data is the device. True once the host
  // has asked to abort, so the loop leaves the page promptly, and once the
  // page has spent its budget.
  static bool abortCheck(void *device);

  // Whether the library should draw an annotation of the page: not once the
  // page is ended or the device stopped.
  static bool annotationWanted(Annot *annotation, void *device);

  // Whether the device has stopped: the host has aborted. No further page
  // is started then.
  bool isStopped();
  // Whether the document has spent its budget: no further page is read.
  bool isDocumentCut() const { return documentCut; }

  // Once an allocation has failed, in the engine (the device's callbacks
  // catch that) or in the library (the worker does): frees what the page
  // holds, allocating nothing; the device then takes no further page and
  // only hands over the text it gathered.
  void runOutOfMemory();
  bool ranOutOfMemory() const { return outOfMemory; }

  // A hand-off costs two thread switches, so a batch holds the pages of the
  // one before twice over, up to maxPagesPerBatch, and never much more than
  // batchBytes: a long document costs a few dozen hand-offs instead of two a
  // page, while a host that asks for the first value only costs the first
  // page or so.
  static constexpr size_t batchBytes = 64 * 1024;
  static constexpr int maxPagesPerBatch = 64;

 protected:
  LayoutPage *page;
  // The settings' encoding map, line end and page breaks, for emitText.
  LayoutTextFormat textFormat;

 private:
  void handOverBatch();
  // Whether the current page or the document has just spent its budget;
  // marks it so, with one diagnostic.
  bool spentBudget();
  void endPageEarly(const char *reason);

  TextHandOff *handOff;
  ValueCut valueCut;
  // The text emitted since the last hand-over, and the pages it came from.
  TextBatch batch;
  int batchPages = 0;
  int pagesPerBatch = 1;
  // Set when the host aborted: every later call of the page loop is ignored.
  bool stopped = false;
  // Set when an allocation failed: the same, and the retrieval ends with
  // ft_fileerror.
  bool outOfMemory = false;
  PageBudget budget;
  DocumentBudget documentBudget;
  // The current page's spending: abort checks and characters so far, and the
  // thread's diagnostics count when the page started; and whether it was
  // ended for spending its budget.
  int pageNumber = 0;
  long pageAbortChecks = 0;
  long pageCharacters = 0;
  unsigned long pageDiagnosticsStart = 0;
  bool pageCut = false;
  // The document's: abort checks of the pages before this one, and the
  // diagnostics count when the device was made.
  long documentAbortChecks = 0;
  unsigned long documentDiagnosticsStart = 0;
  bool documentCut = false;
};

}  // namespace kestrel
