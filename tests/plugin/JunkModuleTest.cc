// The real module, loaded as a file manager loads it, on a document with a
// page of 3 GB of junk: the text goes on after that page, and an abort
// (unit index -1) or the unload while the worker is in it return at once.
// Should either wait for the page's end, the test runs into its time limit.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "hostapi/HostInterface.h"
#include "support/PdfWriter.h"
#include "support/ValueText.h"

namespace kestrel {
namespace {

using GetValue = int (*)(const char *, int, int, void *, int, int);

const std::string pageEnd = "\n\n\f\n";  // a page's end with the default line end

// More text than the first value takes: the first value comes from page one alone.
std::string pageOneLine() {
  std::string line = "Page one";
  while (line.size() < 300) line += " more";
  return line;
}

class JunkModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KESTREL_DIAGNOSTICS");
#ifndef KESTREL_BUNDLED_POPPLER
    // The system's library checks for an abort only after an operator: the
    // page of operands below would run for many minutes.
    GTEST_SKIP() << "needs the library with the project's patches";
#endif

    testing::PdfWriter writer;
    writer.addPage(2400, 792).content = testing::showText("F1", 12, 36, 700, pageOneLine());
    // 1.5 G operands and no operator: no check after an operator ever comes.
    testing::PdfWriter::Page &junk = writer.addPage();
    junk.content = testing::flate(testing::flateRepeated("", "1 ", size_t(3) << 29));
    junk.contentEntries = "/Filter [/FlateDecode /FlateDecode]";
    writer.addPage().content = testing::showText("F1", 12, 72, 700, "Page three");
    file = dir.file("junk.pdf");
    ASSERT_TRUE(writer.writeTo(file));
    // Every read reads the PDF, the text cache off.
    ASSERT_TRUE(testing::writeFile(dir.file("xpdfrc"), "textCache no\n"));
  }
  void load() {
    handle = dlopen(KESTREL_MODULE_PATH, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    getValue = reinterpret_cast<GetValue>(dlsym(handle, "ContentGetValue"));
    ASSERT_NE(getValue, nullptr);
  }

  // Values until the field ends or `limit` values; returns the last result.
  int read(std::string *text, int limit) {
    testing::ValueText joined;
    int result = ft_fulltext;
    for (int n = 0, offset = 0; n < limit; ++n) {
      char value[2049];
      value[0] = 0;
      result = getValue(file.c_str(), 0, offset, value, sizeof value, 0);
      if (result != ft_fulltext) break;
      size_t length = strnlen(value, sizeof value);
      joined.add(value, length);
      offset += static_cast<int>(length);
    }
    *text += joined.text();
    return result;
  }

  testing::HomeFolder dir;  // HOME while the test runs: no settings file but one the test writes
  std::string file;
  void *handle = nullptr;
  GetValue getValue = nullptr;
};

TEST_F(JunkModuleTest, TextGoesOnAfterTheJunkPage) {
  load();
  ::testing::internal::CaptureStderr();
  std::string text;
  EXPECT_EQ(read(&text, 1000), ft_fieldempty);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(text, pageOneLine() + pageEnd + "\f\n" + "Page three" + pageEnd);
  EXPECT_EQ(dlclose(handle), 0);
}

TEST_F(JunkModuleTest, AbortAndUnloadReturnWhileTheWorkerIsInTheJunkPage) {
  load();
  ::testing::internal::CaptureStderr();
  std::string text;
  ASSERT_EQ(read(&text, 1), ft_fulltext);  // page one's first value
  EXPECT_EQ(text, pageOneLine().substr(0, 259));
  char value[2049];
  EXPECT_EQ(getValue(file.c_str(), 0, -1, value, sizeof value, 0), ft_fieldempty);

  text.clear();
  ASSERT_EQ(read(&text, 1), ft_fulltext);
  EXPECT_EQ(text, pageOneLine().substr(0, 259));
  EXPECT_EQ(dlclose(handle), 0);
  EXPECT_EQ(dlopen(KESTREL_MODULE_PATH, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "the module stayed loaded";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kestrel
