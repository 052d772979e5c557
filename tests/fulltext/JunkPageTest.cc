// Pages of junk through ContentGetValue: each ends at its budget with the
// text drawn so far, the next page follows, content streams behind image
// filters are never decoded, the library's diagnostics stay off the error
// output, and an abort or the teardown leaves such a page at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/TextExtractDev.h"
#include "hostapi/HostInterface.h"
#include "plugin/ContentPlugin.h"
#include "plugin/ModuleLifetime.h"
#include "support/PdfWriter.h"
#include "support/ValueText.h"

namespace kestrel {
namespace {

using testing::flate;
using testing::flateRepeated;
using testing::PdfWriter;
using testing::showText;
using testing::HomeFolder;

const std::string pageEnd = "\n\n\f\n";  // a page's end with the default line end

struct Reading {
  std::string text;
  int end = 0;
  int values = 0;
};

int call(const std::string &file, int unitIndex, testing::ValueText *text = nullptr, int *length = nullptr) {
  char buffer[2049];
  buffer[0] = 0;
  int result = ContentGetValue(file.c_str(), 0, unitIndex, buffer, sizeof buffer, 0);
  if (text && result == ft_fulltext) text->add(buffer, strnlen(buffer, sizeof buffer));
  if (length) *length = result == ft_fulltext ? static_cast<int>(strnlen(buffer, sizeof buffer)) : 0;
  return result;
}

// Calls until the field ends (or `limit` values), with a running byte offset.
Reading readText(const std::string &file, int limit = 100000) {
  Reading reading;
  testing::ValueText text;
  for (int offset = 0; reading.values < limit;) {
    int length = 0;
    int result = call(file, offset, &text, &length);
    if (result != ft_fulltext) {
      reading.end = result;
      break;
    }
    offset += length;
    ++reading.values;
  }
  reading.text = text.text();
  return reading;
}

// A JBIG2 stream of one page information segment: a page of 100000 x 100000
// pixels, which a decoder would allocate (1.25 GB) and hand out as 0xFF bytes.
std::string jbig2GiantPage() {
  std::string s;
  auto put32 = [&s](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  };
  put32(0);                      // segment number
  s += '\x30';                   // page information
  s += '\x00';                   // no referred-to segments
  s += '\x01';                   // page 1
  put32(19);                     // data length
  put32(100000);                 // width
  put32(100000);                 // height
  put32(0);                      // resolutions
  put32(0);
  s += '\x00';                   // flags
  s += std::string("\x00\x00", 2);  // striping
  return s;
}

// The start of a baseline JPEG of 65000 x 65000 grey pixels.
std::string jpegGiantHeader() {
  return std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\xFD\xE8\xFD\xE8\x01\x01\x11\x00"
                     "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00",
                     25) +
         std::string(64, '\0');
}

class JunkPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KESTREL_DIAGNOSTICS");
    // Every read reads the PDF, the text cache off.
    ASSERT_TRUE(testing::writeFile(dir.file("xpdfrc"), "textCache no\n"));
    moduleSetUp();
#ifndef KESTREL_BUNDLED_POPPLER
    // The system's library leaves image-filtered streams in and checks for
    // an abort only after an operator: these pages would run for minutes.
    GTEST_SKIP() << "needs the library with the project's patches";
#endif
  }
  void TearDown() override {
    setPageBudget(nullptr);
    setDocumentBudget(nullptr);
    moduleTearDown();
  }

  std::string write(const PdfWriter &writer, const std::string &name) {
    std::string path = dir.file(name);
    EXPECT_TRUE(writer.writeTo(path));
    return path;
  }

  HomeFolder dir;  // HOME while the test runs: no settings file but one the test writes
};

// One stream: "Before", the junk, "After"; then a second page. A page cut at
// its budget keeps "Before" and never reaches "After".
TEST_F(JunkPageTest, JunkPageEndsAtItsBudgetAndTheNextPageFollows) {
  const PageBudget small{1000, 100};
  const PageBudget fewCharacters{4000000, 10000, 1000};
  // Characters the page draws count whether they land on it or not.
  const std::string offPage = "BT /F1 12 Tf -500 -500 Td (word) Tj ET\n";
  struct Case {
    const char *name;
    std::string unit;  // repeated to make the junk
    size_t count;
    const PageBudget *budget;
    bool cut;
  } cases[] = {
      // 64 MB of one long command token: two diagnostics per 128 bytes.
      {"command tokens", "\xFF", 64u << 20, nullptr, true},
      {"unknown operators", "xyz ", 16u << 20, nullptr, true},
      // Operands and no operator at all: the library's page loop checks for
      // an abort only after an operator unless told to check within the run.
      {"operands", "1 ", 16u << 20, nullptr, true},
      {"illegal characters", ")", 16u << 20, nullptr, true},
      // Operators that are right but do nothing: only the checks count.
      {"no-op operators", "n ", 1u << 20, &small, true},
      // Within a budget a page keeps all its text.
      {"few no-op operators", "n ", 5000, &small, false},
      {"few unknown operators", "xyz ", 50, &small, false},
      {"many characters", offPage, 1000, &fewCharacters, true},
      {"few characters", offPage, 200, &fewCharacters, false},
  };
  for (const Case &c : cases) {
    setPageBudget(c.budget);
    PdfWriter writer;
    PdfWriter::Page &page = writer.addPage();
    page.content = flate(flateRepeated(showText("F1", 12, 72, 700, "Before"), c.unit, c.count,
                                       "\n" + showText("F1", 12, 72, 680, "After")));
    page.contentEntries = "/Filter [/FlateDecode /FlateDecode]";
    writer.addPage().content = showText("F1", 12, 72, 700, "Page two");
    std::string file = write(writer, "junk.pdf");

    ::testing::internal::CaptureStderr();
    Reading reading = readText(file);
    std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reading.end, ft_fieldempty) << c.name;
    EXPECT_EQ(reading.text, c.cut ? "Before" + pageEnd + "Page two" + pageEnd
                                   : "Before After" + pageEnd + "Page two" + pageEnd)
        << c.name;
    EXPECT_EQ(diagnostics, "") << c.name;
  }
}

// A page's contents in three streams: text, junk, text. A stream behind an
// image filter is left out and both texts stay; after junk that is decoded
// the page ends at its budget with the first text.
TEST_F(JunkPageTest, TextOfThePagesOtherStreamsIsKept) {
  struct Case {
    const char *name;
    std::string entries;
    std::string data;
    bool secondKept;
  } cases[] = {
      {"JBIG2", "/Filter /JBIG2Decode", jbig2GiantPage(), true},
      {"Flate then JBIG2", "/Filter [/FlateDecode /JBIG2Decode]", flate(jbig2GiantPage()), true},
      {"DCT", "/Filter /DCTDecode", jpegGiantHeader(), true},
      {"Flate junk", "/Filter /FlateDecode", flateRepeated("", "\xFF", 64u << 20), false},
  };
  for (const Case &c : cases) {
    PdfWriter writer;
    int junk = writer.addStream(c.entries, c.data);
    int second = writer.addStream("", showText("F1", 12, 72, 680, "Second stream"));
    PdfWriter::Page &page = writer.addPage();
    page.content = showText("F1", 12, 72, 700, "First stream");
    page.moreContents = {junk, second};
    writer.addPage().content = showText("F1", 12, 72, 700, "Page two");
    std::string file = write(writer, "streams.pdf");

    ::testing::internal::CaptureStderr();
    Reading reading = readText(file);
    std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reading.end, ft_fieldempty) << c.name;
    EXPECT_EQ(reading.text, std::string(c.secondKept ? "First stream Second stream" : "First stream") + pageEnd +
                                "Page two" + pageEnd)
        << c.name;
    EXPECT_EQ(diagnostics, "") << c.name;
  }
}

// Forms and annotation appearances are content streams too: behind an image
// filter they are left out, the page's own text before and after stays.
TEST_F(JunkPageTest, FormsAndAppearancesBehindImageFiltersAreLeftOut) {
  const std::string formEntries = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] ";
  struct Filter {
    std::string entries;
    std::string data;
  } filters[] = {
      {"/Filter /JBIG2Decode", jbig2GiantPage()},
      {"/Filter [/FlateDecode /JBIG2Decode]", flate(jbig2GiantPage())},
      {"/Filter /DCTDecode", jpegGiantHeader()},
      {"/Filter /DCT", jpegGiantHeader()},
      {"/Filter /JPXDecode", std::string("\xFF\x4F\xFF\x51", 4) + std::string(60, '\x7F')},
      {"/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 100000 /Rows 100000 >>", std::string(64, '\0')},
      {"/Filter /CCF /DecodeParms << /Columns 100000 >>", std::string(64, '\0')},
      {"/F /JBIG2Decode", jbig2GiantPage()},
  };
  for (const Filter &f : filters) {
    for (bool annotation : {false, true}) {
      PdfWriter writer;
      const std::string formResources = "/Resources << /Font << /F1 3 0 R >> >> ";
      int form = writer.addStream(formEntries + formResources + f.entries, f.data);
      PdfWriter::Page &page = writer.addPage();
      if (annotation) {
        // The text after comes from a second annotation, drawn after the first.
        int good = writer.addStream(formEntries + formResources, showText("F1", 12, 72, 680, "After"));
        std::string annots;
        for (int appearance : {form, good})
          annots += std::to_string(writer.addObject("<< /Type /Annot /Subtype /Square /Rect [0 0 612 792] /AP << /N " +
                                                    std::to_string(appearance) + " 0 R >> >>")) +
                    " 0 R ";
        page.extraEntries = "/Annots [" + annots + "]";
        page.content = showText("F1", 12, 72, 700, "Before");
      } else {
        page.extraResources = "/XObject << /X1 " + std::to_string(form) + " 0 R >>";
        page.content = showText("F1", 12, 72, 700, "Before") + "q /X1 Do Q\n" + showText("F1", 12, 72, 680, "After");
      }
      writer.addPage().content = showText("F1", 12, 72, 700, "Page two");
      std::string file = write(writer, "forms.pdf");

      ::testing::internal::CaptureStderr();
      Reading reading = readText(file);
      std::string diagnostics = ::testing::internal::GetCapturedStderr();
      std::string where = f.entries + (annotation ? " appearance" : " form");
      EXPECT_EQ(reading.end, ft_fieldempty) << where;
      EXPECT_EQ(reading.text, "Before After" + pageEnd + "Page two" + pageEnd) << where;
      EXPECT_EQ(diagnostics, "") << where;
    }
  }
}

// Pages that share one stream of junk, each within its own budget, end the
// document once they have spent its budget together: the text so far, the
// page that spent it cut there, no later page, and one diagnostic for it.
TEST_F(JunkPageTest, DocumentEndsAtItsBudget) {
  struct Case {
    const char *name;
    std::string unit;  // repeated to make the shared junk
    size_t count;
    DocumentBudget budget;
    bool shown;  // the diagnostic for the cut comes among a document's first ten
  } cases[] = {
      // About 10,000 abort checks a page: the third page spends the budget.
      {"no-op operators", "n ", 110000, {25000, 100000}, true},
      // 100 diagnostics a page.
      {"unknown operators", "xyz ", 100, {40000000, 250}, false},
  };
  for (const Case &c : cases) {
    setDocumentBudget(&c.budget);
    PdfWriter writer;
    int junk = writer.addStream("/Filter /FlateDecode", flateRepeated("", c.unit, c.count));
    int after = writer.addStream("", showText("F1", 12, 72, 680, "After"));
    for (int i = 1; i <= 5; ++i) {
      PdfWriter::Page &page = writer.addPage();
      page.content = showText("F1", 12, 72, 700, "Page " + std::to_string(i));
      page.moreContents = {junk, after};
    }
    std::string file = write(writer, "shared.pdf");

    moduleTearDown();
    setenv("KESTREL_DIAGNOSTICS", "1", 1);
    moduleSetUp();
    unsetenv("KESTREL_DIAGNOSTICS");
    ::testing::internal::CaptureStderr();
    Reading reading = readText(file);
    std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reading.end, ft_fieldempty) << c.name;
    EXPECT_EQ(reading.text, "Page 1 After" + pageEnd + "Page 2 After" + pageEnd + "Page 3" + pageEnd) << c.name;
    const std::string cut = "Page 3 ends the document";
    size_t first = diagnostics.find(cut);
    EXPECT_EQ(first != std::string::npos, c.shown) << c.name << ": " << diagnostics;
    if (c.shown) EXPECT_EQ(diagnostics.find("ends the document", first + cut.size()), std::string::npos) << c.name;
  }
}

// A page of 3 GB of operands, with no budget to end it: the abort and
// the teardown still leave it at once. Should either wait for the page's end,
// the test runs into its time limit.
TEST_F(JunkPageTest, AbortAndTeardownLeaveAJunkPage) {
  const PageBudget unlimited{1L << 62, ~0UL};
  const DocumentBudget unlimitedDocument{1L << 62, ~0UL};
  setDocumentBudget(&unlimitedDocument);
  // Page one holds more than the first value takes.
  std::string pageOne = "Page one";
  while (pageOne.size() < 300) pageOne += " more";
  PdfWriter writer;
  writer.addPage(2400, 792).content = showText("F1", 12, 36, 700, pageOne);
  PdfWriter::Page &junk = writer.addPage();
  junk.content = flate(flateRepeated("", "1 ", size_t(3) << 29, showText("F1", 12, 72, 700, "After")));
  junk.contentEntries = "/Filter [/FlateDecode /FlateDecode]";
  std::string file = write(writer, "operands.pdf");

  for (bool teardown : {false, true}) {
    setPageBudget(&unlimited);
    Reading first = readText(file, 1);
    ASSERT_EQ(first.text, pageOne.substr(0, 259));
    if (teardown) {
      moduleTearDown();
      moduleSetUp();
    } else {
      EXPECT_EQ(call(file, -1), ft_fieldempty);
    }
    // Nothing of the abandoned retrieval is left: the file starts again.
    setPageBudget(nullptr);
    EXPECT_EQ(readText(file, 1).text, pageOne.substr(0, 259));
    EXPECT_EQ(call(file, -1), ft_fieldempty);
  }
}

}  // namespace
}  // namespace kestrel
