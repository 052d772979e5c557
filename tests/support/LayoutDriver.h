// Drives a LayoutPage through the library's page loop, the way the extraction
// device does, so tests can inspect words, pools and layouts page by page.
#pragma once

#include <OutputDev.h>

#include <functional>
#include <string>
#include <vector>

#include "layout/LayoutPage.h"

class GfxState;

namespace kestrel {

class LayoutWord;
class LayoutWordPool;

namespace testing {

class PdfWriter;

// A test device: forwards startPage, updateFont, drawChar and endPage to a
// LayoutPage it does not own. Declares itself upside down, draws characters
// one by one, does not run Type 3 glyph procedures and skips non-text.
class LayoutDriverDev : public OutputDev {
 public:
  explicit LayoutDriverDev(LayoutPage *page) : page(page) {}

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }

  void startPage(int pageNum, GfxState *state, XRef *xref) override;
  void endPage() override;
  void updateFont(GfxState *state) override;
  void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX, double originY,
                CharCode code, int nBytes, const Unicode *u, int uLen) override;

  // Seen before the page gets a drawn character; returning false keeps the
  // character from the page (a test may feed it itself, e.g. with altered
  // coordinates, through page->addChar with the same state).
  std::function<bool(GfxState *state, double x, double y, double dx, double dy, CharCode code, const Unicode *u,
                     int uLen)>
      onDrawChar;
  // Called after LayoutPage::endPage (and buildLayout when buildLayout is set).
  std::function<void(int pageNum, LayoutPage &page)> afterPage;
  // Also run LayoutPage::buildLayout at the end of each page.
  bool buildLayout = false;

  LayoutPage *page;
  int pageNum = 0;
  int drawCharCalls = 0;
};

// Creates the library's global parameters once if nobody has.
void ensureGlobalParams();

// Opens `path` and runs the page loop from page 1 to `lastPage` (0: all) at
// 72 dpi, rotation 0, crop box, not printing. False when the file does not open.
bool runPages(const std::string &path, LayoutDriverDev &dev, int lastPage = 0);

// Writes `pdf` to a temporary file and runs every page through `page`;
// afterPage sees each page after endPage (and buildLayout when asked).
bool runLayout(const PdfWriter &pdf, LayoutPage &page, const std::function<void(int, LayoutPage &)> &afterPage,
               bool buildLayout = false);

// The word's characters as UTF-8.
std::string wordText(const LayoutWord &word);
// A pool's words once filed, bucket by bucket from the lowest, each bucket in list order.
std::vector<const LayoutWord *> poolWords(LayoutWordPool &pool);
// Every pooled word of the page, all rotations, ordered by charIndex.
std::vector<const LayoutWord *> pageWords(const LayoutPage &page);
// The texts of pageWords, for compact assertions.
std::vector<std::string> pageWordTexts(const LayoutPage &page);

}  // namespace testing
}  // namespace kestrel
