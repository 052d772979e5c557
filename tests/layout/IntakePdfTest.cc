// Character intake driven by the library's page loop over small fixture PDFs:
// real fonts, text matrices, Type 3 fonts, Unicode mappings and forms.
#include <GfxFont.h>
#include <GfxState.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutTestWords.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"
#include "support/LayoutDriver.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using testing::LayoutDriverDev;
using testing::PdfWriter;
using testing::TempDir;
using testing::runPages;
using testing::pageWords;
using testing::pageWordTexts;
using testing::runLayout;
using testing::showText;
using testing::wordText;

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string fontName(const LayoutWord &w) {
  if (!w.fontInfo || !w.fontInfo->font || !w.fontInfo->font->getName()) return "";
  return *w.fontInfo->font->getName();
}

// A Helvetica whose every glyph 32..126 is 500 units wide, with a ToUnicode
// map: code 32 reads as "X", "~" as a space and "f" as the two letters "fi".
int addEvenFont(PdfWriter &pdf) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
      "3 beginbfchar\n<20> <0058>\n<7E> <0020>\n<66> <00660069>\nendbfchar\n"
      "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  int toUnicode = pdf.addStream("", cmap);
  return pdf.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                       "/FirstChar 32 /LastChar 126 /Widths [" +
                       repeat("500 ", 95) + "] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
}

// A Type 3 font with the given /Differences, widths from code 33 on, and
// font matrix; every glyph draws nothing.
int addType3Font(PdfWriter &pdf, const std::string &differences, const std::vector<int> &widths,
                 const std::string &fontMatrix = "0.001 0 0 0.001 0 0") {
  int proc = pdf.addStream("", "0 0 d0\n");
  std::string procs;
  for (const char *name : {"m", "a", "b", "two", "three"})
    procs += std::string("/") + name + " " + std::to_string(proc) + " 0 R ";
  std::string w;
  for (int v : widths) w += std::to_string(v) + " ";
  return pdf.addObject("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [" + fontMatrix +
                       "] /CharProcs << " + procs + ">> /Encoding << /Type /Encoding /Differences [" + differences +
                       "] >> /FirstChar 33 /LastChar " + std::to_string(32 + static_cast<int>(widths.size())) +
                       " /Widths [" + w + "] /Resources << >> >>");
}

// Widths from code 33 with the given entries set.
std::vector<int> widthsWith(std::initializer_list<std::pair<int, int>> entries) {
  std::vector<int> widths(109 - 32, 0);
  for (auto [code, width] : entries) widths[code - 33] = width;
  return widths;
}

TEST(IntakePdfTest, WordsOfAPlainLine) {
  PdfWriter pdf;
  pdf.addPage().content = showText("F1", 12, 100, 700, "Hello world");
  LayoutPage page;
  int pages = 0;
  ASSERT_TRUE(runLayout(pdf, page, [&](int number, LayoutPage &p) {
    ++pages;
    EXPECT_EQ(number, 1);
    EXPECT_EQ(p.pageWidth, 612);
    EXPECT_EQ(p.pageHeight, 792);
    EXPECT_EQ(p.openWord, nullptr);
    EXPECT_EQ(pageWordTexts(p), (std::vector<std::string>{"Hello", "world"}));
    std::vector<const LayoutWord *> words = pageWords(p);
    ASSERT_EQ(words.size(), 2u);
    const LayoutWord &hello = *words[0];
    EXPECT_EQ(hello.rotation, 0);
    EXPECT_DOUBLE_EQ(hello.baseline, 92);
    EXPECT_DOUBLE_EQ(hello.minX, 100);
    EXPECT_DOUBLE_EQ(hello.fontSize, 12);
    EXPECT_NEAR(hello.minY, 92 - 12 * 0.718, 1e-9);
    EXPECT_NEAR(hello.maxY, 92 + 12 * 0.207, 1e-9);
    EXPECT_EQ(hello.charIndex, 0);
    EXPECT_EQ(hello.charSpan, 6);
    EXPECT_EQ(words[1]->charIndex, 6);
    EXPECT_EQ(words[1]->charSpan, 5);
    EXPECT_EQ(hello.fontInfo, words[1]->fontInfo);
    EXPECT_EQ(fontName(hello), "Helvetica");
    EXPECT_EQ(p.nextCharIndex, 11);
    // "Hello" then the space's own advance: Helvetica H e l l o = 722 556 222 222 556.
    EXPECT_NEAR(hello.maxX, 100 + 12 * 2.278, 1e-9);
  }));
  EXPECT_EQ(pages, 1);
}

// pdfTeX draws no spaces: word gaps and kerns are numbers in a show array.
// The first word gap breaks the run, so every later character of it begins
// a word of its own; the line puts back together those the break test
// alone would have kept (the kern of 0.6 before "j" is below the test's 1.0
// at size 10), also across a change of font, and spaces only the word gaps
// (3.33).
TEST(IntakePdfTest, CharactersOfABrokenRunComeBackAsTheirWords) {
  struct Case {
    const char *what;
    const char *content;
  } cases[] = {
      {"one font", "BT /F2 10 Tf 72 700 Td [(an) -333 (ob) -60 (ject) -333 (here)] TJ ET\n"},
      {"the word's end in another font",
       "BT /F2 10 Tf 72 700 Td [(an) -333 (ob)] TJ /F1 10 Tf [-60 (ject)] TJ /F2 10 Tf [-333 (here)] TJ ET\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PdfWriter pdf;
    pdf.addPage().content = c.content;
    LayoutPage page;
    ASSERT_TRUE(runLayout(pdf, page, [&](int, LayoutPage &p) {
      std::vector<const LayoutWord *> words = pageWords(p);
      ASSERT_EQ(words.size(), 11u);  // "an", then one word per character
      std::string begunByTheRun;
      for (const LayoutWord *w : words) begunByTheRun += w->continuesRun ? '1' : '0';
      EXPECT_EQ(begunByTheRun, "00111110111");
      p.buildLayout();
      EXPECT_EQ(testing::flowLines(p), (std::vector<std::vector<std::string>>{{"an object here"}}));
    }));
  }
}

TEST(IntakePdfTest, CharactersOffThePageAreDropped) {
  PdfWriter pdf;
  pdf.addPage().content = showText("F1", 12, -20, 700, "L") + showText("F1", 12, 620, 700, "R") +
                          showText("F1", 12, 300, 800, "T") + showText("F1", 12, 300, -5, "B") +
                          showText("F1", 12, 300, 400, "in") + showText("F1", 12, 612, 300, "E");
  LayoutPage page;
  ASSERT_TRUE(runLayout(pdf, page, [&](int, LayoutPage &p) {
    EXPECT_EQ(pageWordTexts(p), (std::vector<std::string>{"in", "E"}));
    EXPECT_EQ(p.nextCharIndex, 3);
    std::vector<const LayoutWord *> words = pageWords(p);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_DOUBLE_EQ(words[0]->baseline, 392);
    EXPECT_DOUBLE_EQ(words[0]->minX, 300);
  }));
}

TEST(IntakePdfTest, UnicodeMappingDecidesSpacesAndCharacterCount) {
  PdfWriter pdf;
  int even = addEvenFont(pdf);
  PdfWriter::Page &pg = pdf.addPage();
  pg.extraFonts = "/FE " + std::to_string(even) + " 0 R";
  // Size 10: every glyph advances 5; word spacing 2 widens code 32 only.
  pg.content = "BT /FE 10 Tf 2 Tw 100 700 Td (a b) Tj ET\n"
               "BT /FE 10 Tf 100 600 Td (c~d) Tj ET\n"
               "BT /FE 10 Tf 100 500 Td (f) Tj ET\n";
  LayoutPage page;
  ASSERT_TRUE(runLayout(pdf, page, [&](int, LayoutPage &p) {
    std::vector<const LayoutWord *> words = pageWords(p);
    // Code 32 is stored as "X" with its own advance of 5, so "b", drawn 2
    // further on, lies beyond the word-break space.
    EXPECT_EQ(pageWordTexts(p), (std::vector<std::string>{"aX", "b", "c", "d", "fi"}));
    ASSERT_EQ(words.size(), 5u);
    EXPECT_DOUBLE_EQ(words[0]->maxX, 110);
    EXPECT_DOUBLE_EQ(words[1]->minX, 112);
    // "~" reads as a space: it ends "c" and counts in its span.
    EXPECT_EQ(words[2]->charSpan, 2);
    EXPECT_EQ(words[3]->charIndex, 5);
    // One code, two code points, each with half the advance.
    const LayoutWord &fi = *words[4];
    EXPECT_EQ(fi.charCount, 2);
    EXPECT_EQ(fi.charSpan, 1);
    EXPECT_DOUBLE_EQ(fi.minX, 100);
    EXPECT_DOUBLE_EQ(fi.maxX, 105);
  }));
}

TEST(IntakePdfTest, TextDrawnRightToLeftBecomesOneWordPerCharacter) {
  const char *contents[] = {
      "BT /FE 10 Tf -100 Tz 300 700 Td (abc) Tj ET\n",  // negative horizontal scaling
      "BT /FE 10 Tf -1 0 0 1 300 700 Tm (abc) Tj ET\n",  // mirrored text matrix
  };
  for (const char *content : contents) {
    SCOPED_TRACE(content);
    PdfWriter pdf;
    int even = addEvenFont(pdf);
    PdfWriter::Page &pg = pdf.addPage();
    pg.extraFonts = "/FE " + std::to_string(even) + " 0 R";
    pg.content = content;
    LayoutPage page;
    ASSERT_TRUE(runLayout(pdf, page, [&](int, LayoutPage &p) {
      std::vector<const LayoutWord *> words = pageWords(p);
      EXPECT_EQ(pageWordTexts(p), (std::vector<std::string>{"a", "b", "c"}));
      ASSERT_EQ(words.size(), 3u);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(words[i]->rotation, 0);
        EXPECT_DOUBLE_EQ(words[i]->minX, 295 - 5 * i);
        EXPECT_DOUBLE_EQ(words[i]->maxX, 300 - 5 * i);
        EXPECT_EQ(words[i]->charIndex, i);
      }
    }));
  }
}

TEST(IntakePdfTest, TextMatrixDecidesRotation) {
  struct Case {
    const char *matrix;
    int rotation;
  } cases[] = {{"1 0 0 1", 0}, {"0 -1 1 0", 1}, {"-1 0 0 -1", 2}, {"0 1 -1 0", 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.matrix);
    PdfWriter pdf;
    pdf.addPage().content = std::string("BT /F1 12 Tf ") + c.matrix + " 300 400 Tm (AB) Tj ET\n";
    LayoutPage page;
    ASSERT_TRUE(runLayout(pdf, page, [&](int, LayoutPage &p) {
      EXPECT_DOUBLE_EQ(p.currentFontSize, 12);
      std::vector<const LayoutWord *> words = pageWords(p);
      ASSERT_EQ(words.size(), 1u);
      EXPECT_EQ(words[0]->rotation, c.rotation);
      EXPECT_EQ(wordText(*words[0]), "AB");
      EXPECT_DOUBLE_EQ(words[0]->baseline, (c.rotation & 1) ? 300 : 392);
      EXPECT_EQ(p.pools[c.rotation]->isEmpty(), false);
    }));
  }
}

TEST(IntakePdfTest, Type3FontSizeIsGuessedFromTypicalGlyphs) {
  struct Case {
    const char *what;
    std::string differences;
    std::vector<int> widths;
    std::string fontMatrix;
    double size;
  } cases[] = {
      {"m of width 0.6", "109 /m", widthsWith({{109, 600}}), "0.001 0 0 0.001 0 0", 12},
      {"the last m wins", "97 /m 109 /m", widthsWith({{97, 300}, {109, 600}}), "0.001 0 0 0.001 0 0", 12},
      {"first single letter, not the first named glyph", "33 /two /b", widthsWith({{33, 250}, {34, 500}}),
       "0.001 0 0 0.001 0 0", 12},
      {"zero-width m and letters: first named glyph", "33 /two 109 /m", widthsWith({{33, 250}}),
       "0.001 0 0 0.001 0 0", 6},
      {"no glyph width: font matrix only", "109 /m", widthsWith({}), "0.001 0 0 0.002 0 0", 24},
      {"font matrix ratio", "109 /m", widthsWith({{109, 600}}), "0.001 0 0 0.002 0 0", 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PdfWriter pdf;
    int t3 = addType3Font(pdf, c.differences, c.widths, c.fontMatrix);
    PdfWriter::Page &pg = pdf.addPage();
    pg.extraFonts = "/T3 " + std::to_string(t3) + " 0 R";
    pg.content = "BT /T3 12 Tf 100 700 Td (m) Tj ET\n";
    LayoutPage page;
    ASSERT_TRUE(runLayout(pdf, page, [&](int, LayoutPage &p) {
      EXPECT_DOUBLE_EQ(p.currentFontSize, c.size);
      std::vector<const LayoutWord *> words = pageWords(p);
      ASSERT_EQ(words.size(), 1u);
      EXPECT_DOUBLE_EQ(words[0]->fontSize, c.size);
      EXPECT_EQ(words[0]->rotation, 0);
      ASSERT_NE(words[0]->fontInfo->font, nullptr);
      EXPECT_EQ(words[0]->fontInfo->font->getType(), fontType3);
    }));
  }
}

TEST(IntakePdfTest, Type3FontMatrixEntersTheRotation) {
  PdfWriter pdf;
  int t3 = addType3Font(pdf, "109 /m", widthsWith({{109, 600}}), "0.001 0 0 -0.001 0 0");
  PdfWriter::Page &pg = pdf.addPage();
  pg.extraFonts = "/T3 " + std::to_string(t3) + " 0 R";
  pg.content = "BT /T3 12 Tf 100 700 Td (m) Tj ET\n";
  LayoutPage page;
  ASSERT_TRUE(runLayout(pdf, page, [&](int, LayoutPage &p) {
    std::vector<const LayoutWord *> words = pageWords(p);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0]->rotation, 2);
    EXPECT_DOUBLE_EQ(words[0]->fontSize, 12);
  }));
}

TEST(IntakePdfTest, FontRecordsFollowFontObjects) {
  PdfWriter pdf;
  pdf.addPage().content = "BT /F1 12 Tf 100 700 Td (a) Tj /F2 12 Tf 100 0 Td (b) Tj /F1 12 Tf 100 0 Td (c) Tj ET\n";
  pdf.addPage().content = showText("F1", 12, 100, 700, "d");
  LayoutPage page;
  std::vector<int> fontCounts;
  ASSERT_TRUE(runLayout(pdf, page, [&](int number, LayoutPage &p) {
    fontCounts.push_back(p.fontCount);
    std::vector<const LayoutWord *> words = pageWords(p);
    if (number == 1) {
      ASSERT_EQ(words.size(), 3u);
      EXPECT_EQ(words[0]->fontInfo, words[2]->fontInfo);
      EXPECT_NE(words[0]->fontInfo, words[1]->fontInfo);
      EXPECT_EQ(fontName(*words[1]), "Courier");
    } else {
      ASSERT_EQ(words.size(), 1u);
      EXPECT_EQ(words[0]->charIndex, 0);
    }
  }));
  // The state's initial "no font" record, then one per font object.
  EXPECT_EQ(fontCounts, (std::vector<int>{3, 2}));
}

TEST(IntakePdfTest, FormsWithTheirOwnFontsNeverShareARecord) {
  // Each form invocation loads the fonts written in its resources anew and
  // frees them when it ends, so a later font may come back at a freed font's
  // address. (A font behind an indirect reference the bundled library keeps
  // for the document: FontObjectsOfADocumentAcrossPagesAndForms.)
  PdfWriter pdf;
  int courier = pdf.addStream(
      "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /G << /Type /Font /Subtype "
      "/Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> >> >>",
      "BT /G 12 Tf 0 0 Td (Courier ) Tj ET");
  int helvetica = pdf.addStream(
      "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /G << /Type /Font /Subtype "
      "/Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>",
      "BT /G 12 Tf 0 0 Td (Helvetica ) Tj ET");
  PdfWriter::Page &pg = pdf.addPage();
  pg.extraResources =
      "/XObject << /X1 " + std::to_string(courier) + " 0 R /X2 " + std::to_string(helvetica) + " 0 R >>";
  for (int i = 0; i < 6; ++i)
    pg.content += "q 1 0 0 1 100 " + std::to_string(700 - 50 * i) + " cm /X" + std::to_string(i % 2 + 1) + " Do Q\n";
  pg.content += showText("F1", 12, 100, 300, "page");
  TempDir dir;
  ASSERT_TRUE(pdf.writeTo(dir.file("forms.pdf")));

  LayoutPage page;
  LayoutDriverDev dev(&page);
  // The record in use at each drawn character, and the name of the font then.
  std::vector<const LayoutFontInfo *> records;
  std::vector<std::string> names;
  dev.onDrawChar = [&](GfxState *state, double x, double y, double dx, double dy, CharCode code, const Unicode *u,
                       int uLen) {
    page.addChar(state, x, y, dx, dy, code, u, uLen);
    EXPECT_EQ(page.currentFont->font.get(), state->getFont().get());
    if (page.openWord) EXPECT_EQ(page.openWord->fontInfo, page.currentFont);
    if (records.empty() || records.back() != page.currentFont) {
      records.push_back(page.currentFont);
      names.push_back(*state->getFont()->getName());
    }
    return false;
  };
  int pages = 0;
  dev.afterPage = [&](int, LayoutPage &p) {
    ++pages;
    std::vector<const LayoutWord *> words = pageWords(p);
    ASSERT_EQ(words.size(), 7u);
    // Every invocation had a record of its own.
    ASSERT_EQ(records.size(), 7u);
    for (size_t i = 0; i < records.size(); ++i)
      for (size_t j = i + 1; j < records.size(); ++j) EXPECT_NE(records[i], records[j]);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(words[i]->fontInfo, records[i]);
      EXPECT_EQ(names[i], wordText(*words[i]));
    }
    // The fonts of finished forms were let go; the page's own font was not.
    EXPECT_EQ(p.retiredFontCount, 6);
    for (int i = 0; i < p.retiredFontCount; ++i) EXPECT_EQ(p.fonts[i]->font, nullptr);
    ASSERT_NE(words[6]->fontInfo->font, nullptr);
    EXPECT_EQ(fontName(*words[6]), "Helvetica");
  };
  ASSERT_TRUE(runPages(dir.file("forms.pdf"), dev));
  EXPECT_EQ(pages, 1);
}

TEST(IntakePdfTest, FontObjectsOfADocumentAcrossPagesAndForms) {
  // The bundled library builds a font behind an indirect reference once per
  // document and resource name, and hands the same object to every page and
  // form invocation that names it so; the system's library builds it anew
  // each time. Either way each page has records of its own, and a word's
  // record is the one of the font it was drawn in. Fonts written directly in
  // the resources are built anew everywhere.
#ifdef KESTREL_BUNDLED_POPPLER
  const bool sharedAcrossPages = true;
#else
  const bool sharedAcrossPages = false;
#endif
  PdfWriter pdf;
  const std::string direct = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  int form = pdf.addStream(
      "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F5 3 0 R /D " + direct + " >> >>",
      "BT /F5 12 Tf 0 0 Td (form) Tj /D 12 Tf 0 -20 Td (direct) Tj ET");
  const std::string forms = "/XObject << /X " + std::to_string(form) + " 0 R >>";
  // Object 3 is the writer's Helvetica: /F1 on every page, /F5 besides.
  const struct {
    std::string fonts, content;
  } pages[] = {
      {"/F5 3 0 R /D " + direct,
       showText("F5", 12, 100, 700, "one") + showText("D", 12, 100, 650, "dee") +
           "q 1 0 0 1 100 500 cm /X Do Q q 1 0 0 1 100 400 cm /X Do Q\n"},
      {"/F5 3 0 R /D " + direct, showText("F5", 12, 100, 700, "two") + showText("D", 12, 100, 650, "dee")},
      {"/F7 3 0 R", showText("F7", 12, 100, 700, "three") + showText("F1", 12, 100, 650, "ell")},
  };
  for (const auto &p : pages) {
    PdfWriter::Page &pg = pdf.addPage();
    pg.extraFonts = p.fonts;
    pg.extraResources = forms;
    pg.content = p.content;
  }

  TempDir dir;
  ASSERT_TRUE(pdf.writeTo(dir.file("fonts.pdf")));

  // Per page, the runs of characters drawn in one font object, with that
  // object (kept alive here, so that no address is reused).
  std::vector<std::vector<std::pair<std::string, std::shared_ptr<GfxFont>>>> seen;
  LayoutPage page;
  LayoutDriverDev dev(&page);
  dev.onDrawChar = [&](GfxState *state, double x, double y, double dx, double dy, CharCode code, const Unicode *u,
                       int uLen) {
    page.addChar(state, x, y, dx, dy, code, u, uLen);
    // The page's current record is the state's font object, and so is the
    // open word's.
    EXPECT_EQ(page.currentFont->font, state->getFont());
    if (page.openWord) EXPECT_EQ(page.openWord->fontInfo, page.currentFont);
    if (static_cast<int>(seen.size()) < dev.pageNum) seen.resize(dev.pageNum);
    auto &runs = seen[dev.pageNum - 1];
    if (runs.empty() || runs.back().second != state->getFont()) runs.emplace_back("", state->getFont());
    if (uLen == 1 && u[0] < 128) runs.back().first += static_cast<char>(u[0]);
    return false;
  };
  ASSERT_TRUE(runPages(dir.file("fonts.pdf"), dev));
  ASSERT_EQ(seen.size(), 3u);
  auto font = [&](size_t pageIndex, const std::string &text) {
    std::vector<GfxFont *> objects;
    for (const auto &[t, f] : seen[pageIndex])
      if (t == text) objects.push_back(f.get());
    return objects;
  };
  ASSERT_EQ(font(0, "one").size(), 1u);
  ASSERT_EQ(font(0, "form").size(), 2u);
  ASSERT_EQ(font(0, "direct").size(), 2u);
  GfxFont *f5 = font(0, "one")[0];
  EXPECT_EQ(f5->getTag(), "F5");
  EXPECT_EQ(*f5->getName(), "Helvetica");
  // The page and both invocations of its form name object 3 /F5, and so
  // does the next page.
  EXPECT_EQ(font(0, "form")[0] == f5, sharedAcrossPages);
  EXPECT_EQ(font(0, "form")[1] == f5, sharedAcrossPages);
  ASSERT_EQ(font(1, "two").size(), 1u);
  EXPECT_EQ(font(1, "two")[0] == f5, sharedAcrossPages);
  // Under other names it is another font object, everywhere.
  ASSERT_EQ(font(2, "three").size(), 1u);
  ASSERT_EQ(font(2, "ell").size(), 1u);
  EXPECT_EQ(font(2, "three")[0]->getTag(), "F7");
  EXPECT_EQ(font(2, "ell")[0]->getTag(), "F1");
  EXPECT_NE(font(2, "three")[0], f5);
  // Direct dictionaries: a new font on every page and in every invocation.
  std::vector<GfxFont *> directs = font(0, "dee");
  for (GfxFont *f : font(0, "direct")) directs.push_back(f);
  for (GfxFont *f : font(1, "dee")) directs.push_back(f);
  ASSERT_EQ(directs.size(), 4u);
  for (size_t i = 0; i < directs.size(); ++i)
    for (size_t j = i + 1; j < directs.size(); ++j) EXPECT_NE(directs[i], directs[j]);
}

TEST(IntakePdfTest, TinyCharacterLimitPerPage) {
  PdfWriter pdf;
  std::string many(LayoutPage::tinyCharLimit + 1, 'a');
  pdf.addPage().content = showText("F1", 0.01, 10, 700, many);
  pdf.addPage().content = showText("F1", 0.01, 10, 700, "aaa");
  LayoutPage page;
  std::vector<int> accepted, tiny;
  ASSERT_TRUE(runLayout(pdf, page, [&](int, LayoutPage &p) {
    accepted.push_back(p.nextCharIndex);
    tiny.push_back(p.tinyCharCount);
    int stored = 0;
    for (const LayoutWord *w : pageWords(p)) stored += w->charCount;
    EXPECT_EQ(stored, p.nextCharIndex);
  }));
  EXPECT_EQ(accepted, (std::vector<int>{LayoutPage::tinyCharLimit, 3}));
  EXPECT_EQ(tiny, (std::vector<int>{LayoutPage::tinyCharLimit + 1, 3}));
}

TEST(IntakePdfTest, AbsurdGeometryNeitherCrashesNorGrowsWithoutBound) {
  PdfWriter pdf;
  PdfWriter::Page &huge = pdf.addPage(1000000000, 1000000000);
  huge.content = showText("F1", 12, 999999999, 999999999, "corner") + showText("F1", 12, 500000000, 1, "mid") +
                 showText("F1", 1000000000, 0, 500000000, "big") +
                 "BT /F1 12 Tf 1000000000 0 0 1000000000 0 0 Tm (scaled) Tj ET\n";
  PdfWriter::Page &scaled = pdf.addPage();
  scaled.content = "q 1000000000000000000000000 0 0 1000000000000000000000000 0 0 cm "
                   "1000000000000000000000000 0 0 1000000000000000000000000 0 0 cm " +
                   showText("F1", 12, 0, 0, "zero") +
                   "Q 0.000000000000000000001 0 0 0.000000000000000000001 0 0 cm " +
                   showText("F1", 1e21, 1, 1, "tiny") +
                   "BT /F1 12 Tf 0 0 0 0 100 100 Tm (flat) Tj ET\n";
  LayoutPage page;
  int pages = 0;
  ASSERT_TRUE(runLayout(pdf, page, [&](int, LayoutPage &p) {
    ++pages;
    for (LayoutWordPool *pool : p.pools) {
      if (pool->isEmpty()) continue;
      EXPECT_GE(pool->minBucket, -LayoutWordPool::bucketLimit - 128);
      EXPECT_LE(pool->maxBucket, LayoutWordPool::bucketLimit + 128);
    }
  }));
  EXPECT_EQ(pages, 2);
}

}  // namespace
}  // namespace kestrel
