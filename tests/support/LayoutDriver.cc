/*
 * Runs PDF fixtures through the library's page loop into a LayoutPage and reads the resulting
 * words back. runLayout writes a PdfWriter's file and passes it to runPages, whose displayPages
 * call drives LayoutDriverDev; the device forwards the page's events to the layout page and then
 * calls afterPage, where a test looks at the result. The word helpers go from the page's pools to
 * words sorted by charIndex and on to UTF-8 text.
 */
#include "support/LayoutDriver.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>

#include <algorithm>
#include <memory>

#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace testing {

void LayoutDriverDev::startPage(int number, GfxState *state, XRef *) {
  pageNum = number;
  page->startPage(state);
}

void LayoutDriverDev::endPage() {
  page->endPage();
  if (buildLayout) page->buildLayout();
  if (afterPage) afterPage(pageNum, *page);
}

void LayoutDriverDev::updateFont(GfxState *state) { page->updateFont(state); }

void LayoutDriverDev::drawChar(GfxState *state, double x, double y, double dx, double dy, double, double,
                               CharCode code, int, const Unicode *u, int uLen) {
  // Counts the characters that onDrawChar withholds from the page as well.
  ++drawCharCalls;
  if (onDrawChar && !onDrawChar(state, x, y, dx, dy, code, u, uLen)) return;
  page->addChar(state, x, y, dx, dy, code, u, uLen);
}

void ensureGlobalParams() {
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
}

bool runPages(const std::string &path, LayoutDriverDev &dev, int lastPage) {
  // The library's parameters have to exist before a PDFDoc is opened.
  ensureGlobalParams();
  PDFDoc doc(std::make_unique<GooString>(path));
  if (!doc.isOk()) return false;
  // A lastPage beyond the end is cut to the page count: 5 on a 3-page file runs pages 1 to 3. A
  // document without pages runs nothing and still returns true.
  int last = lastPage > 0 ? std::min(lastPage, doc.getNumPages()) : doc.getNumPages();
  if (last >= 1) doc.displayPages(&dev, 1, last, 72, 72, 0, false, true, false);
  return true;
}

bool runLayout(const PdfWriter &pdf, LayoutPage &page, const std::function<void(int, LayoutPage &)> &afterPage,
               bool buildLayout) {
  TempDir dir;
  std::string path = dir.file("fixture.pdf");
  if (!pdf.writeTo(path)) return false;
  LayoutDriverDev dev(&page);
  dev.afterPage = afterPage;
  dev.buildLayout = buildLayout;
  return runPages(path, dev);
}

std::string wordText(const LayoutWord &word) {
  std::string out;
  for (int i = 0; i < word.charCount; ++i) {
    Unicode c = word.chars[i];
    // The value picks the shortest UTF-8 form: U+00E9 takes the two-byte branch and gives C3 A9,
    // U+20AC the three-byte one and gives E2 82 AC.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<const LayoutWord *> poolWords(LayoutWordPool &pool) {
  // Must come before the buckets are read, and it acts on the pool itself, so the pool is not
  // const.
  pool.endFiling();
  std::vector<const LayoutWord *> words;
  for (int b = pool.arrayMin; b <= pool.arrayMax; ++b)
    for (const LayoutWord *w = pool.bucketHead(b); w; w = w->next) words.push_back(w);
  return words;
}

std::vector<const LayoutWord *> pageWords(const LayoutPage &page) {
  std::vector<const LayoutWord *> words;
  for (LayoutWordPool *pool : page.pools) {
    if (!pool) continue;
    std::vector<const LayoutWord *> some = poolWords(*pool);
    words.insert(words.end(), some.begin(), some.end());
  }
  // The pools were appended one after another, so this sort interleaves the rotations; it is
  // stable, so words with equal indexes keep their pool order.
  std::stable_sort(words.begin(), words.end(),
                   [](const LayoutWord *a, const LayoutWord *b) { return a->charIndex < b->charIndex; });
  return words;
}

std::vector<std::string> pageWordTexts(const LayoutPage &page) {
  std::vector<std::string> texts;
  for (const LayoutWord *w : pageWords(page)) texts.push_back(wordText(*w));
  return texts;
}

}  // namespace testing
}  // namespace kestrel
