// The module in a host that uses the system's shared PDF library itself: this
// program links that library, makes its own global parameters and reads PDFs
// with it, then loads Kestrel.wdx. The module must answer as it does in the
// kestrel program (a process without that library), and the host's library
// must work the same while the module is loaded and after it is unloaded:
// neither may take the other's symbols.
#include <gtest/gtest.h>

#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <goo/GooString.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/HostInterface.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using GetValue = int (*)(const char *, int, int, void *, int, int);

#ifdef KESTREL_BUNDLED_POPPLER
constexpr bool moduleSharesLibrary = false;
#else
constexpr bool moduleSharesLibrary = true;
#endif

// The host's own use of the library: every character's Unicode values, in
// the order the page loop hands them over.
class CharCollector : public OutputDev {
 public:
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }
  void startPage(int pageNum, GfxState *, XRef *) override { text += "<page " + std::to_string(pageNum) + ">"; }
  void drawChar(GfxState *, double, double, double, double, double, double, CharCode, int, const Unicode *u,
                int uLen) override {
    for (int i = 0; i < uLen; ++i) text += std::to_string(u[i]) + " ";
  }
  std::string text;
};

std::string hostReading(const std::string &pdf) {
  PDFDoc doc(std::make_unique<GooString>(pdf));
  if (!doc.isOk()) return "not ok " + std::to_string(doc.getErrorCode());
  CharCollector collector;
  doc.displayPages(&collector, 1, doc.getNumPages(), 72, 72, 0, false, true, false);
  return std::to_string(doc.getNumPages()) + " pages: " + collector.text;
}

std::string commandOutput(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot run " + command;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = pclose(pipe);
  if (status != 0) out += "\nexit status " + std::to_string(status);
  return out;
}

// What the kestrel program, a process without the system's library, answers.
std::string cleanText(const std::string &pdf) {
  return commandOutput(std::string("'") + KESTREL_HOST_PATH + "' --module '" + KESTREL_MODULE_PATH + "' text '" +
                       pdf + "' 2>/dev/null");
}

std::string cleanTitle(const std::string &pdf) {
  std::string info = commandOutput(std::string("'") + KESTREL_HOST_PATH + "' --module '" + KESTREL_MODULE_PATH +
                                   "' info '" + pdf + "' 2>/dev/null");
  size_t at = info.find("Title:");
  if (at == std::string::npos) return "no title line in: " + info;
  size_t start = info.find_first_not_of(' ', at + 6), end = info.find('\n', at);
  return info.substr(start, end - start);
}

std::string moduleText(GetValue getValue, const std::string &pdf) {
  std::string text;
  char value[260];
  for (int unit = 0;; ++unit) {
    int result = getValue(pdf.c_str(), 0, unit, value, sizeof value, 0);
    if (result != ft_fulltext) break;
    text += value;
  }
  return text;
}

std::string moduleTitle(GetValue getValue, const std::string &pdf) {
  char value[260] = {};
  int result = getValue(pdf.c_str(), 1, 0, value, sizeof value, 0);
  return result == ft_string ? std::string(value) : "result " + std::to_string(result);
}

class SystemLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Japanese text in a font without a ToUnicode map: only the CMaps of the
    // library's data files give its characters, and the settings ask for
    // Shift-JIS, another data file.
    testing::PdfWriter cjk;
    cjk.info = "<< /Title " + testing::pdfHex(testing::utf16be("日本語の題")) + " >>";
    int descriptor = cjk.addObject(
        "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0"
        " /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>");
    int descendant = cjk.addObject(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (Adobe)"
        " /Ordering (Japan1) /Supplement 2 >> /FontDescriptor " +
        std::to_string(descriptor) + " 0 R /DW 1000 >>");
    int font = cjk.addObject("<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /90ms-RKSJ-H"
                             " /DescendantFonts [" +
                             std::to_string(descendant) + " 0 R] >>");
    testing::PdfWriter::Page &page = cjk.addPage();
    page.extraFonts = "/J1 " + std::to_string(font) + " 0 R";
    // 日本語 and テスト in Shift-JIS.
    page.content = "BT /J1 12 Tf 72 720 Td <93FA967B8CEA> Tj ET\nBT /J1 12 Tf 72 700 Td <836583588367> Tj ET\n";
    ASSERT_TRUE(cjk.writeTo(cjkPdf));

    testing::PdfWriter latin;
    latin.info = "<< /Title (Interop title) >>";
    latin.addPage().content = testing::showText("F1", 12, 72, 720, "Host and module side by side.");
    latin.addPage().content = testing::showText("F2", 10, 72, 700, "Second page, Courier.");
    ASSERT_TRUE(latin.writeTo(latinPdf));

    ASSERT_TRUE(testing::writeFile(home.file("xpdfrc"), "textEncoding Shift-JIS\ntextEOL unix\n"));
    setenv("HOME", home.path().c_str(), 1);
  }
  void TearDown() override { globalParams.reset(); }

  testing::TempDir dir, home, emptyDataDir;
  std::string cjkPdf = dir.file("cjk.pdf"), latinPdf = dir.file("latin.pdf");
};

TEST_F(SystemLibraryTest, ModuleAnswersAsInACleanProcessAndLeavesTheHostsLibraryAlone) {
  // A host whose global parameters find no data files: a module that used
  // them would lose the Japanese text and the Shift-JIS map. A module built
  // on this same library shares them by design, so it gets the usual ones.
  globalParams = std::make_unique<GlobalParams>(moduleSharesLibrary ? nullptr : emptyDataDir.path().c_str());
  GlobalParams *hostParams = globalParams.get();
  const std::string hostBefore = hostReading(latinPdf);
  ASSERT_NE(hostBefore.find("2 pages: <page 1>72 "), std::string::npos) << hostBefore;  // 'H'

  const std::string cleanCjk = cleanText(cjkPdf), cleanLatin = cleanText(latinPdf);
  // 日本語 and テスト in Shift-JIS: the data files were found.
  ASSERT_NE(cleanCjk.find("\x93\xfa\x96\x7b\x8c\xea"), std::string::npos) << cleanCjk;
  ASSERT_NE(cleanCjk.find("\x83\x65\x83\x58\x83\x67"), std::string::npos) << cleanCjk;
  // Two pages, each ended by a form feed (the Latin letters come out as
  // Shift-JIS's full-width ones).
  ASSERT_EQ(std::count(cleanLatin.begin(), cleanLatin.end(), '\f'), 2) << cleanLatin;
  const std::string cleanCjkTitle = cleanTitle(cjkPdf), cleanLatinTitle = cleanTitle(latinPdf);
  EXPECT_EQ(cleanCjkTitle, "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x91\xe8");
  // The host's own library, on these parameters, cannot read the Japanese text.
  const std::string hostCjk = hostReading(cjkPdf);
  if (!moduleSharesLibrary) EXPECT_EQ(hostCjk, "1 pages: <page 1>");

  for (int cycle = 0; cycle < 2; ++cycle) {
    void *handle = dlopen(KESTREL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto getValue = reinterpret_cast<GetValue>(dlsym(handle, "ContentGetValue"));
    ASSERT_NE(getValue, nullptr);

    EXPECT_EQ(moduleText(getValue, cjkPdf), cleanCjk);
    EXPECT_EQ(moduleText(getValue, latinPdf), cleanLatin);
    EXPECT_EQ(moduleTitle(getValue, cjkPdf), cleanCjkTitle);
    EXPECT_EQ(moduleTitle(getValue, latinPdf), cleanLatinTitle);
    // The host's library, with the module loaded and after its calls.
    EXPECT_EQ(globalParams.get(), hostParams);
    EXPECT_EQ(hostReading(latinPdf), hostBefore);

    ASSERT_EQ(dlclose(handle), 0);
    EXPECT_EQ(globalParams.get(), hostParams) << "unloading the module took the host's global parameters";
    EXPECT_EQ(hostReading(latinPdf), hostBefore);
  }
  EXPECT_EQ(hostReading(cjkPdf), hostCjk);
}

}  // namespace
}  // namespace kestrel
