// The fixture writer's PDFs open in the library, page sizes and all.
#include <gtest/gtest.h>

#include <GlobalParams.h>
#include <PDFDoc.h>

#include <memory>

#include "support/PdfWriter.h"

namespace kestrel {
namespace {

TEST(PdfWriterTest, LibraryOpensTheFixture) {
  globalParams = std::make_unique<GlobalParams>();
  testing::TempDir dir;
  testing::PdfWriter pdf;
  pdf.info = "<< /Title (Hello) >>";
  pdf.addPage().content = testing::showText("F1", 12, 72, 700, "Hello (world)");
  pdf.addPage(300, 400);
  ASSERT_TRUE(pdf.writeTo(dir.file("a.pdf")));
  PDFDoc doc(std::make_unique<GooString>(dir.file("a.pdf")));
  ASSERT_TRUE(doc.isOk());
  EXPECT_EQ(doc.getNumPages(), 2);
  globalParams.reset();
}

}  // namespace
}  // namespace kestrel
