// Text as a person types it, from small fixtures with exact glyph positions:
// marks drawn as glyphs of their own join their letter, and the page's text
// comes out composed, with ligatures and presentation forms spelled out, in
// UTF-8 and in Latin1 alike.
#include <GlobalParams.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutPage.h"
#include "settings/TextSettings.h"
#include "support/LayoutDriver.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using testing::PdfWriter;
using testing::runLayout;

// Font /FM: every code 32..126 is 500 units wide (5 at size 10) and reads
// as itself, except these, which a ToUnicode map sends elsewhere; the ones
// marked zero-width take no advance (a combining mark as fonts made for
// Unicode text draw it); a second character, when given, reads after the
// first (one glyph for a letter and its mark).
struct CodeMapping {
  char code;
  Unicode u;
  bool zeroWidth;
  Unicode second = 0;
};
const CodeMapping fixtureCodes[] = {
    {'\'', 0x00B4, false},  // acute accent, spacing
    {'`', 0x0060, false},   // grave accent, spacing
    {',', 0x00B8, false},   // cedilla, spacing
    {';', 0x02DB, false},   // ogonek, spacing
    {'^', 0x02C6, false},   // circumflex, spacing
    {'!', 0x0131, false},   // dotless i
    {'#', 0x0301, true},    // combining acute, no advance
    {'$', 0x0301, false},   // combining acute, a full advance
    {'%', 0x0627, false},   // Arabic alef
    {'&', 0x064E, true},    // Arabic fatha
    {'*', 0x0628, false},   // Arabic beh
    {'+', 0xFB01, false},   // ligature fi
    {'0', 0xFEDF, false},   // Arabic lam, initial form
    {'1', 0xFE8E, false},   // Arabic alef, final form
    {'2', 0x05E9, false},   // Hebrew shin
    {'3', 0x05B8, true},    // Hebrew qamats
    {'4', 0x05D1, false, 0x05BC},  // Hebrew bet with dagesh, one glyph
    {'5', 0x05B0, true},           // Hebrew sheva
    {'6', 0x05DC, false},          // Hebrew lamed
    {'7', 0x05B9, true},           // Hebrew holam
    {'8', 0x0645, false},          // Arabic meem
    {'9', 0x064F, true},           // Arabic damma
};

int addFixtureFont(PdfWriter &pdf) {
  std::string entries;
  std::string widths;
  for (int code = 32; code <= 126; ++code) {
    bool zero = false;
    for (const CodeMapping &m : fixtureCodes)
      if (m.code == code) zero = m.zeroWidth;
    widths += zero ? "0 " : "500 ";
  }
  char line[64];
  for (const CodeMapping &m : fixtureCodes) {
    std::snprintf(line, sizeof line, "<%02X> <%04X", static_cast<unsigned>(m.code), static_cast<unsigned>(m.u));
    entries += line;
    if (m.second) {
      std::snprintf(line, sizeof line, "%04X", static_cast<unsigned>(m.second));
      entries += line;
    }
    entries += ">\n";
  }
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n" +
      std::to_string(sizeof fixtureCodes / sizeof fixtureCodes[0]) + " beginbfchar\n" + entries +
      "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  int toUnicode = pdf.addStream("", cmap);
  return pdf.addObject(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths [" +
      widths + "] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
}

// One glyph at an exact place: its code in /FM at size 10, its origin (x, y)
// in user space (y up).
struct Glyph {
  char code;
  double x, y;
};

// A run of glyphs of advance 5 from x on the baseline y, each as drawn.
std::vector<Glyph> run(const std::string &codes, double x, double y = 700) {
  std::vector<Glyph> glyphs;
  for (char c : codes) {
    glyphs.push_back({c, x, y});
    x += 5;
  }
  return glyphs;
}

std::vector<Glyph> operator+(std::vector<Glyph> a, const std::vector<Glyph> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string contentOf(const std::vector<Glyph> &glyphs) {
  std::string content = "BT /FM 10 Tf\n";
  char line[96];
  for (const Glyph &g : glyphs) {
    std::snprintf(line, sizeof line, "1 0 0 1 %.3f %.3f Tm <%02X> Tj\n", g.x, g.y,
                  static_cast<unsigned>(static_cast<unsigned char>(g.code)));
    content += line;
  }
  return content + "ET\n";
}

// The page's text in one encoding, pieces joined, without the page's line
// ends and page break.
class PageText {
 public:
  PageText() {
    if (!globalParams) {
      globalParams = std::make_unique<GlobalParams>();
      ownsParams = true;
    }
  }
  ~PageText() {
    if (ownsParams) globalParams.reset();
  }

  std::string of(const std::vector<Glyph> &glyphs, const char *encoding) {
    PdfWriter pdf;
    int font = addFixtureFont(pdf);
    PdfWriter::Page &page = pdf.addPage();
    page.extraFonts = "/FM " + std::to_string(font) + " 0 R";
    page.content = contentOf(glyphs);

    TextSettings settings;
    settings.setTextEncodingName(encoding);
    settings.resolveTextEncoding();
    LayoutTextFormat format;
    format.encoding = settings.getTextEncoding();
    format.endOfLine = LayoutTextFormat::lineFeed;
    format.pageBreaks = false;

    std::string text;
    LayoutPage layout;
    bool ran = runLayout(
        pdf, layout,
        [&](int, LayoutPage &p) {
          p.emitText(
              &text,
              [](void *target, const char *bytes, int length) {
                static_cast<std::string *>(target)->append(bytes, static_cast<size_t>(length));
              },
              format);
        },
        true);
    EXPECT_TRUE(ran);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  bool ownsParams = false;
};

struct Case {
  const char *name;
  std::vector<Glyph> glyphs;
  const char *utf8;
  const char *latin1;
};

TEST(TypedTextPdfTest, MarksJoinTheirLettersAndTheTextIsAsTyped) {
  const Case cases[] = {
      // TeX's \accent: the accent first, then the letter under it, then on.
      {"accent drawn before its letter", run("d", 100) + run("'", 105) + run("ej", 105) + run("`", 115) + run("a", 115),
       "d\xC3\xA9j\xC3\xA0", "d\xE9j\xE0"},
      {"accent drawn after its letter", run("e", 100) + run("'", 100) + run("te", 105), "\xC3\xA9te", "\xE9te"},
      {"accent raised over a capital", run("'", 100, 703) + run("Ecole", 100), "\xC3\x89" "cole", "\xC9" "cole"},
      {"cedilla below", run("c", 100) + run(",", 100) + run("a", 105), "\xC3\xA7" "a", "\xE7" "a"},
      {"ogonek below", run("a", 100) + run(";", 100) + run("s", 105), "\xC4\x85s", "as"},
      {"circumflex over a dotless i", run("d", 100) + run("^", 105) + run("!ner", 105), "d\xC3\xAEner",
       "d\xEEner"},
      // Spacing accents beside letters stay what they are.
      {"accent over nothing", run("to ' be", 100), "to \xC2\xB4 be", "to \xB4 be"},
      {"backticks around code", run("`pwd`", 100), "`pwd`", "`pwd`"},
      // Unicode has no such accented letter (as with emphasis dots over
      // Chinese or Korean): the accent stays a glyph of its own, a line
      // of its own beside the word.
      {"accent over a letter without an accented form", run("q", 100) + run(",", 100) + run("t", 105),
       "\xC2\xB8 qt", "\xB8 qt"},
      // A mark of no advance on the near edge of the letter after it was
      // drawn at the pen position after what went before (a quote a font
      // maps to a combining mark): it stays where it was drawn.
      {"mark of no advance before a letter", run("to ", 100) + run("#", 115) + run("be", 115), "to \xCC\x81" "be",
       "to be"},
      {"combining mark without advance", run("e", 100) + run("#", 105) + run("t", 105), "\xC3\xA9t", "\xE9t"},
      {"combining mark with a full advance", run("e$t", 100), "\xC3\xA9t", "\xE9t"},
      {"ligature", run("+nd", 100), "find", "find"},
      // Arabic drawn in visual order, the vowel mark before the letter it
      // sits on; the text comes out in reading order, the mark after its
      // letter.
      {"Arabic letter with its vowel mark", run("%", 100) + run("&", 107.5) + run("*", 105),
       "\xE2\x80\xAB\xD8\xA8\xD9\x8E\xD8\xA7\xE2\x80\xAC", ""},
      {"presentation forms", run("10", 100), "\xE2\x80\xAB\xD9\x84\xD8\xA7\xE2\x80\xAC", ""},
      {"Hebrew letter with its point", run("2", 100) + run("3", 102.5), "\xE2\x80\xAB\xD7\xA9\xD6\xB8\xE2\x80\xAC",
       ""},
      // Right-to-left text in visual order draws each letter's marks just
      // before it, on its edge or inside the letter drawn before: the drawing
      // order says which letter a mark is on.
      {"Arabic vowel mark inside the letter drawn before", run("8", 100) + run("9", 103.5) + run("*", 105),
       "\xE2\x80\xAB\xD8\xA8\xD9\x8F\xD9\x85\xE2\x80\xAC", ""},
      {"Hebrew point on the edge of the letter drawn before", run("2", 100) + run("7", 104.8) + run("6", 105),
       "\xE2\x80\xAB\xD7\x9C\xD6\xB9\xD7\xA9\xE2\x80\xAC", ""},
      {"Hebrew point before a letter that carries its dagesh", run("5", 102.5) + run("4", 100),
       "\xE2\x80\xAB\xD7\x91\xD6\xB0\xD6\xBC\xE2\x80\xAC", ""},
      {"Arabic drawn in reading order, the mark after its letter", run("%", 105) + run("&", 105) + run("*", 100),
       "\xE2\x80\xAB\xD8\xA7\xD9\x8E\xD8\xA8\xE2\x80\xAC", ""},
      {"Arabic vowel mark on the last letter of a word", run("%", 100) + run("&", 104) + run(" *", 105),
       "\xE2\x80\xAB\xD8\xA8 \xD8\xA7\xD9\x8E\xE2\x80\xAC", " "},
  };
  PageText page;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page.of(c.glyphs, "UTF-8"), c.utf8);
    EXPECT_EQ(page.of(c.glyphs, "Latin1"), c.latin1);
  }
}

}  // namespace
}  // namespace kestrel
