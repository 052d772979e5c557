// Content streams as the page loop reads them. FlateDecode content: long
// streams across the decoder's buffers, PNG predictors, inline images whose
// compressed data sits in the content stream (the operators after them must
// survive), damaged data, whose text up to the damage is kept, and contents
// of several streams, read as one. Operators: every text operator found by
// its name and no other name taken for one, and show/space arrays of
// numbers, strings and references to strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "hostapi/HostInterface.h"
#include "plugin/ContentPlugin.h"
#include "plugin/ModuleLifetime.h"
#include "support/PdfWriter.h"
#include "support/ValueText.h"

namespace kestrel {
namespace {

using testing::flate;
using testing::HomeFolder;
using testing::pdfHex;
using testing::PdfWriter;
using testing::showText;

// The whole text of a file through the host's calls, and the final code.
std::string readText(const std::string &file, int *end) {
  testing::ValueText text;
  char buffer[2049];
  for (int offset = 0;;) {
    buffer[0] = 0;
    int result = ContentGetValue(file.c_str(), 0, offset, buffer, sizeof buffer, 0);
    if (result != ft_fulltext) {
      *end = result;
      return text.text();
    }
    size_t length = strnlen(buffer, sizeof buffer);
    text.add(buffer, length);
    offset += static_cast<int>(length);
  }
}

// A comment of `n` letters that deflate can hardly shorten, so that the
// compressed stream spans many reads of its input.
std::string letterComment(size_t n) {
  std::string s = "% ";
  unsigned state = 12345;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    s += static_cast<char>('a' + (state >> 16) % 26);
  }
  return s + "\n";
}

// An 8 x 8 grey inline image with the given filter entry and data.
std::string inlineImage(const std::string &filter, const std::string &data) {
  return "q 8 0 0 8 300 300 cm BI /W 8 /H 8 /BPC 8 /CS /G /F " + filter + " ID " + data + "\nEI Q\n";
}

class ContentStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KESTREL_DIAGNOSTICS");
    moduleSetUp();
  }
  void TearDown() override { moduleTearDown(); }

  HomeFolder dir;
};

TEST_F(ContentStreamTest, TextAroundFlateDataIsReadWhole) {
  const std::string before = showText("F1", 12, 72, 700, "Before");
  const std::string after = showText("F1", 12, 72, 650, "After");
  const std::string filler = letterComment(60000);
  const std::string pixels(64, '\x80');

  // PNG rows of 16 bytes, each led by its filter type 0 (none).
  std::string plain = before + after;
  plain.resize((plain.size() + 15) / 16 * 16, ' ');
  std::string rows;
  for (size_t i = 0; i < plain.size(); i += 16) rows += '\0' + plain.substr(i, 16);

  struct Case {
    const char *name;
    std::string entries;
    std::string content;
  } cases[] = {
      {"a stream longer than the decoder's buffers", "/Filter /FlateDecode", flate(before + filler + after)},
      {"a PNG predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 16 >>", flate(rows)},
      {"an inline image's Flate data", "",
       before + inlineImage("/Fl", flate(pixels)) + after},
      {"an inline image's Flate data in hex", "",
       before + inlineImage("[/AHx /Fl]", pdfHex(flate(pixels))) + after},
      {"an inline image in a Flate stream", "/Filter /FlateDecode",
       flate(before + inlineImage("/Fl", flate(pixels)) + filler + after)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PdfWriter writer;
    PdfWriter::Page &page = writer.addPage();
    page.content = c.content;
    page.contentEntries = c.entries;
    std::string path = dir.file("flate.pdf");
    ASSERT_TRUE(writer.writeTo(path));
    int end = 0;
    std::string text = readText(path, &end);
    EXPECT_EQ(end, ft_fieldempty);
    size_t b = text.find("Before");
    size_t a = text.find("After");
    ASSERT_NE(b, std::string::npos) << text;
    ASSERT_NE(a, std::string::npos) << text;
    EXPECT_LT(b, a);
  }
}

// A page's contents as an array of streams read as one: a string begun in
// one Flate stream ends in the next, and a stream without a filter follows.
TEST_F(ContentStreamTest, ContentsArrayOfFlateAndPlainStreams) {
  PdfWriter writer;
  PdfWriter::Page &page = writer.addPage();
  page.content = flate("BT /F1 12 Tf 72 700 Td (Be");
  page.contentEntries = "/Filter /FlateDecode";
  page.moreContents = {writer.addStream("/Filter /FlateDecode", flate("fore) Tj ET\n" + letterComment(30000))),
                       writer.addStream("", showText("F1", 12, 72, 650, "After"))};
  std::string path = dir.file("contents.pdf");
  ASSERT_TRUE(writer.writeTo(path));
  int end = 0;
  EXPECT_EQ(readText(path, &end), "Before\n\nAfter\n\n\f\n");
  EXPECT_EQ(end, ft_fieldempty);
}

TEST_F(ContentStreamTest, DamagedFlateDataKeepsTheTextBeforeTheDamage) {
  const std::string before = showText("F1", 12, 72, 700, "Before");
  const std::string after = showText("F1", 12, 72, 650, "After");
  const std::string whole = flate(before + letterComment(60000) + after);
  std::string badChecksum = whole;
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 0x5A);

  struct Case {
    const char *name;
    std::string data;
    bool afterKept;
  } cases[] = {
      {"cut in the middle", whole.substr(0, whole.size() / 2), false},
      {"a wrong checksum", badChecksum, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PdfWriter writer;
    PdfWriter::Page &page = writer.addPage();
    page.content = c.data;
    page.contentEntries = "/Filter /FlateDecode";
    writer.addPage().content = showText("F1", 12, 72, 700, "Next");
    std::string path = dir.file("damaged.pdf");
    ASSERT_TRUE(writer.writeTo(path));
    int end = 0;
    std::string text = readText(path, &end);
    EXPECT_EQ(end, ft_fieldempty);
    EXPECT_NE(text.find("Before"), std::string::npos) << text;
    EXPECT_EQ(text.find("After") != std::string::npos, c.afterKept) << text;
    EXPECT_NE(text.find("Next"), std::string::npos) << text;
  }
}

// Each line is drawn by another text operator; a wrong operator lookup loses
// or moves a line, an array element read wrongly a part of a word. Unknown names near real ones (longer, shorter, one letter
// off) are skipped with the text around them kept.
TEST_F(ContentStreamTest, TextOperatorsAndShowSpaceArrays) {
  PdfWriter writer;
  const int ta = writer.addObject("(ta)");
  const int number = writer.addObject("-500");
  writer.addPage().content = "BT /F1 12 Tf 20 TL 72 700 Td (Alpha) Tj\n"
                             "Tjx TJJ T Zz kestrelMarker\n"
                             "T* [(Be) -20 <7461>] TJ\n"
                             "(Gamma) '\n"
                             "0 0 (Delta) \"\n"
                             "1 0 0 1 72 600 Tm [(Ep) /Name (silon)] TJ\n"
                             "0 -20 TD [(Io) " + std::to_string(ta) + " 0 R] TJ\n"
                             "0 -20 Td [(Ka) " + std::to_string(number) + " 0 R (ppa)] TJ\n"
                             "/Span << /ActualText (x) >> BDC BX Qq EX EMC 0 -20 Td (Lambda) Tj ET\n";
  std::string path = dir.file("operators.pdf");
  ASSERT_TRUE(writer.writeTo(path));
  int end = 0;
  // One block, its lines joined by spaces; the referenced shift of -500 (half
  // an em, a word gap) parts "Kappa".
  EXPECT_EQ(readText(path, &end), "Alpha Beta Gamma Delta Epsilon Iota Ka ppa Lambda\n\n\f\n");
  EXPECT_EQ(end, ft_fieldempty);
}

}  // namespace
}  // namespace kestrel
