// Fonts that several pages of a document share. The bundled library builds a
// font behind an indirect reference once per document and hands the same
// object to later pages; the text must be exactly what fonts built afresh on
// every page give. Each fixture is therefore written twice: with its fonts as
// indirect objects, and with every font written out as a direct dictionary
// where it is used (which the library builds anew each time). Both must give
// the same values, piece for piece, and the text the fonts' maps say.
#include <gtest/gtest.h>

#include <Error.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hostapi/HostInterface.h"
#include "plugin/ContentPlugin.h"
#include "plugin/ModuleLifetime.h"
#include "settings/TextSettings.h"
#include "support/PdfWriter.h"
#include "support/ValueText.h"

namespace kestrel {
namespace {

using testing::PdfWriter;
using testing::HomeFolder;
using testing::TempDir;

// A font of the fixtures: Helvetica whose code "a" reads as `reading` (one
// code point) through its ToUnicode map, or a Type 0 font the library cannot
// build (its descendant font has no character collection).
struct FontSpec {
  unsigned reading = 0;
  bool broken = false;
};

// One drawn line: the font's resource name, the font (index into the
// document's fonts) and the codes drawn.
struct Use {
  std::string name;
  int font;
  std::string codes = "a";
};

struct PageSpec {
  std::vector<Use> uses;
  // Drawn by a form XObject of the page, whose own resources name the fonts.
  std::vector<Use> formUses;
};

std::string hex4(unsigned v) {
  char buffer[8];
  snprintf(buffer, sizeof buffer, "%04X", v);
  return buffer;
}

// A Helvetica dictionary whose code "a" reads as `reading`; its ToUnicode map
// is a new object of `pdf`.
std::string helveticaReading(PdfWriter &pdf, unsigned reading) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
      "1 beginbfchar\n<61> <" +
      hex4(reading) + ">\nendbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  int toUnicode = pdf.addStream("", cmap);
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " +
         std::to_string(toUnicode) + " 0 R >>";
}

// Writes the document; with `direct` every font is a direct dictionary inside
// the resources that use it, else each font is one indirect object.
std::string writeDocument(const TempDir &dir, const std::string &name, const std::vector<FontSpec> &fonts,
                          const std::vector<PageSpec> &pages, bool direct) {
  PdfWriter pdf;
  std::vector<std::string> bodies;
  for (const FontSpec &f : fonts) {
    if (f.broken) {
      bodies.push_back(
          "<< /Type /Font /Subtype /Type0 /BaseFont /Missing /Encoding /Identity-H /DescendantFonts "
          "[<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Missing >>] >>");
      continue;
    }
    bodies.push_back(helveticaReading(pdf, f.reading));
  }
  std::vector<int> objects;
  if (!direct)
    for (const std::string &body : bodies) objects.push_back(pdf.addObject(body));
  auto fontEntries = [&](const std::vector<Use> &uses) {
    std::map<std::string, int> named;  // one entry per name
    for (const Use &u : uses) named.emplace(u.name, u.font);
    std::string entries;
    for (const auto &[n, font] : named)
      entries += "/" + n + " " + (direct ? bodies[font] : std::to_string(objects[font]) + " 0 R") + " ";
    return entries;
  };
  auto lines = [](const std::vector<Use> &uses, double top) {
    std::string content;
    double y = top;
    for (const Use &u : uses) {
      content += testing::showText(u.name, 10, 72, y, u.codes);
      y -= 18;
    }
    return content;
  };
  for (const PageSpec &spec : pages) {
    PdfWriter::Page &page = pdf.addPage();
    page.extraFonts = fontEntries(spec.uses);
    page.content = lines(spec.uses, 760);
    if (!spec.formUses.empty()) {
      int form = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << " +
                                   fontEntries(spec.formUses) + ">> >>",
                               lines(spec.formUses, 300));
      page.extraResources = "/XObject << /X1 " + std::to_string(form) + " 0 R >>";
      page.content += "/X1 Do\n";
    }
  }
  std::string path = dir.file(name + (direct ? "-direct.pdf" : "-indirect.pdf"));
  EXPECT_TRUE(pdf.writeTo(path));
  return path;
}

std::vector<std::string> *diagnostics = nullptr;

void keepDiagnostic(ErrorCategory, Goffset, const char *message) {
  if (diagnostics) diagnostics->push_back(message);
}

class SharedFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    moduleSetUp();
    ASSERT_NE(textSettings, nullptr);
    textSettings->setTextEncodingName("UTF-8");
    textSettings->setTextEOL(eolUnix);
    textSettings->resolveTextEncoding();
    diagnostics = &messages;
    setErrorCallback(keepDiagnostic);
  }
  void TearDown() override {
    setErrorCallback(nullptr);
    diagnostics = nullptr;
    moduleTearDown();
  }

  // Every value of field 0, as the host receives them.
  std::vector<std::string> values(const std::string &file) {
    std::vector<std::string> out;
    for (int offset = 0; out.size() < 100000;) {
      char buffer[2049];
      memset(buffer, 0, sizeof buffer);
      int result = ContentGetValue(file.c_str(), 0, offset, buffer, sizeof buffer, 0);
      if (result != ft_fulltext) {
        EXPECT_EQ(result, ft_fieldempty) << file;
        break;
      }
      out.push_back(buffer);
      offset += static_cast<int>(out.back().size());
    }
    return out;
  }

  // The document's values, the same with its fonts written out directly, and
  // the pages' text without line ends (one string per page).
  std::vector<std::string> checkBothForms(const std::string &name, const std::vector<FontSpec> &fonts,
                                          const std::vector<PageSpec> &pages) {
    messages.clear();
    std::vector<std::string> shared = values(writeDocument(dir, name, fonts, pages, false));
    std::vector<std::string> sharedMessages = messages;
    messages.clear();
    std::vector<std::string> fresh = values(writeDocument(dir, name, fonts, pages, true));
    EXPECT_EQ(shared, fresh) << name;
    // Only failed fonts complain here, and a failure is never remembered:
    // each use tries again and says so again.
    EXPECT_EQ(sharedMessages, messages) << name;
    return pageTexts(shared);
  }

  // Each page's text without line ends and spaces.
  static std::vector<std::string> pageTexts(const std::vector<std::string> &values) {
    testing::ValueText joined;
    for (const std::string &v : values) joined.add(v);
    std::vector<std::string> texts(1);
    {
      for (char c : joined.text()) {
        if (c == '\f') {
          texts.emplace_back();
        } else if (c != '\n' && c != ' ') {
          texts.back() += c;
        }
      }
    }
    texts.pop_back();  // after the last page break
    return texts;
  }

  HomeFolder dir;  // HOME while the test runs: no settings file but one the test writes
  std::vector<std::string> messages;
};

// UTF-8 of one code point below U+0800.
std::string utf8(unsigned cp) {
  if (cp < 0x80) return std::string(1, static_cast<char>(cp));
  return {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
}

TEST_F(SharedFontTest, OneFontUnderSeveralNamesAndOneNameForSeveralFonts) {
  const unsigned A = 0x100, B = 0x101;  // what "a" reads as in font 0 and font 1
  std::vector<FontSpec> fonts = {{A}, {B}};
  std::vector<PageSpec> pages = {
      {{{"F5", 0}}, {}},                          // font 0 as /F5
      {{{"F7", 0}}, {}},                          // the same font as /F7
      {{{"F5", 1}}, {}},                          // /F5 is now the other font
      {{{"F5", 0}, {"F7", 1}}, {}},               // both, the names swapped
      {{{"F5", 0}, {"F7", 0}}, {}},               // one font under two names on one page
      {{{"F5", 0}}, {{"F5", 1}, {"F7", 0}}},      // a form names the fonts its own way
      {{{"F5", 1}}, {{"F5", 1}}},                 // the form and its page agree
  };
  std::vector<std::string> texts = checkBothForms("names", fonts, pages);
  std::string a = utf8(A), b = utf8(B);
  EXPECT_EQ(texts, (std::vector<std::string>{a, a, b, a + b, a + a, a + b + a, b + b}));
}

TEST_F(SharedFontTest, AFontThatFailsIsTriedAgainWhereverItIsUsed) {
  const unsigned A = 0x100, B = 0x101;
  std::vector<FontSpec> fonts = {{A}, {0, true}, {B}};
  std::vector<PageSpec> pages = {
      {{{"F5", 0}, {"F9", 1}}, {}},               // the broken font draws nothing
      {{{"F9", 1}, {"F5", 0}}, {}},               // nor on the next page
      {{{"F9", 2}}, {}},                          // /F9 is a good font here
      {{{"F5", 0}}, {{"F9", 1}, {"F6", 2}}},      // broken in a form, too
      {{{"F8", 1}, {"F9", 0}}, {}},               // the broken font under another name
  };
  std::vector<std::string> texts = checkBothForms("broken", fonts, pages);
  std::string a = utf8(A), b = utf8(B);
  EXPECT_EQ(texts, (std::vector<std::string>{a, a, b, a + b, a}));
  EXPECT_FALSE(messages.empty());
}

TEST_F(SharedFontTest, DirectFontDictionariesOfTheSameNameStayApart) {
  // Written directly in both forms of the document: each page's own dictionary
  // counts, however alike their names and contents.
  const unsigned A = 0x100, B = 0x101;
  std::vector<FontSpec> fonts = {{A}, {B}};
  std::vector<PageSpec> pages = {
      {{{"F5", 0}}, {}}, {{{"F5", 1}}, {}}, {{{"F5", 0}}, {{"F5", 1}}}, {{{"F5", 1}}, {{"F5", 1}}}};
  std::string file = writeDocument(dir, "direct", fonts, pages, true);
  std::vector<std::string> first = values(file);
  EXPECT_EQ(values(file), first);
  std::string a = utf8(A), b = utf8(B);
  EXPECT_EQ(pageTexts(first), (std::vector<std::string>{a, b, a + b, b + b}));
}

TEST_F(SharedFontTest, AFontIsBuiltAgainAfterTheTableIsRebuilt) {
  // The table says the font object is font A; a second definition of the
  // same object number after the end of the file makes it font B once the
  // library rebuilds the table, which it does on page 3, whose content
  // stream is not where the table says. Pages drawn after that read font B.
  const unsigned A = 0x100, B = 0x101;
  PdfWriter pdf;
  int font = pdf.addObject(helveticaReading(pdf, A));
  std::string fontB = helveticaReading(pdf, B);
  for (const char *mark : {"one", "two", "three", "four"}) {
    PdfWriter::Page &page = pdf.addPage();
    page.extraFonts = "/F5 " + std::to_string(font) + " 0 R";
    page.content = testing::showText("F5", 10, 72, 700, "a") + "% " + mark + "\n";
  }
  std::string bytes = pdf.build();
  // The content stream of page 3 and the table's line for it.
  size_t content = bytes.rfind(" 0 obj", bytes.find("% three"));
  size_t start = bytes.rfind('\n', content) + 1;
  int number = std::stoi(bytes.substr(start, content - start));
  size_t table = bytes.find("xref\n0 ");
  size_t line = bytes.find('\n', bytes.find('\n', table) + 1) + 1 + 20 * static_cast<size_t>(number);
  ASSERT_EQ(bytes.substr(line, 10), [&] {
    char offset[16];
    snprintf(offset, sizeof offset, "%010zu", start);
    return std::string(offset);
  }());
  bytes.replace(line, 10, "0000000015");  // where object 1 starts
  bytes += std::to_string(font) + " 0 obj\n" + fontB + "\nendobj\n";
  std::string file = dir.file("rebuilt.pdf");
  ASSERT_TRUE(testing::writeFile(file, bytes));

  std::string a = utf8(A), b = utf8(B);
  EXPECT_EQ(pageTexts(values(file)), (std::vector<std::string>{a, a, a, b}));
}

TEST_F(SharedFontTest, MoreFontsThanTheLibraryKeeps) {
  // Three hundred fonts, each reading "a" as its own letter, over pages that
  // use them in scattered orders and under changing names, with one font on
  // every page: fonts are dropped and built again along the way.
  const int fontCount = 300;
  std::vector<FontSpec> fonts;
  for (int i = 0; i < fontCount; ++i) fonts.push_back({0x100u + static_cast<unsigned>(i)});
  std::vector<PageSpec> pages;
  std::vector<std::string> expected;
  for (int p = 0; p < 16; ++p) {
    PageSpec page;
    std::string text;
    page.uses.push_back({"H", 0});
    text += utf8(0x100);
    for (int k = 0; k < 36; ++k) {
      int font = (p * 97 + k * (p % 2 ? 13 : 41)) % fontCount;
      page.uses.push_back({"G" + std::to_string((k + p) % 36), font});
      text += utf8(0x100u + static_cast<unsigned>(font));
    }
    pages.push_back(page);
    expected.push_back(text);
  }
  EXPECT_EQ(checkBothForms("many", fonts, pages), expected);
}

}  // namespace
}  // namespace kestrel
