// Writes the module fuzz target's seed PDFs, made with the test fixture
// writer: ordinary text, every information field, rotations, Type 3 text,
// forms nested deep or calling each other, a page tree that loops, and
// hostile geometry.
//   kestrel_module_seeds DIR
#include <cstdio>
#include <string>

#include "support/PdfWriter.h"

using kestrel::testing::PdfWriter;
using kestrel::testing::showText;

namespace {

std::string n(int number) { return std::to_string(number); }

// A failed write is reported, and the seeds after it are still attempted.
void write(const std::string &dir, const char *name, const PdfWriter &pdf) {
  std::string path = dir + "/seed-" + name + ".pdf";
  if (!pdf.writeTo(path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrel_module_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];

  {
    PdfWriter pdf;
    // The two dates differ in form: one carries an offset from UTC, the other ends in Z.
    pdf.info = "<< /Title (Seed) /Author (Kestrel) /Subject (s) /Keywords (k) /Creator (c) /Producer (p) "
               "/CreationDate (D:20240102030405+01'00') /ModDate (D:20241231235959Z) >>";
    pdf.addPage().content = showText("F1", 12, 72, 700, "Hello world, a line of text.") +
                            showText("F1", 12, 72, 686, "And a second line below it.");
    pdf.addPage(300, 300).content = showText("F2", 9, 20, 250, "Page two");
    write(dir, "info-two-pages", pdf);
  }
  {
    PdfWriter pdf;
    pdf.headerVersion = "1.7";
    // The catalog's version disagrees with the header's 1.7, so a reader has to choose between
    // them.
    pdf.catalogExtra = "/Version /2.0";
    // The title is UTF-16BE behind its byte order mark: K, then e with an acute accent.
    pdf.info = "<< /Title <FEFF004B00E9> >>";
    PdfWriter::Page &page = pdf.addPage();
    page.extraEntries = "/Rotate 90";
    // This matrix runs the text up the page, and /Rotate 90 turns the page clockwise, so "rotated"
    // displays level while "upright" displays sideways. The second text object adds character
    // spacing, half-width scaling and, partway through, a rise.
    page.content = "BT /F1 12 Tf 0 1 -1 0 300 100 Tm (rotated) Tj ET\n" + showText("F3", 10, 50, 50, "upright") +
                   "BT /F1 12 Tf 2 Tc 50 Tz 0 Tr 100 400 Td (spaced) Tj 5 Ts (risen) Tj ET\n";
    write(dir, "rotations", pdf);
  }
  {
    PdfWriter pdf;
    // The glyph sets a width of 500 and paints nothing, while /Widths gives 833 for the same code.
    // At size 12 the latter advances 833 * 0.001 * 12, about 10 units. The space in the page's
    // string lies outside FirstChar to LastChar.
    int proc = pdf.addStream("", "500 0 d0\n");
    int t3 = pdf.addObject("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                           "/CharProcs << /m " + n(proc) + " 0 R >> /Encoding << /Differences [109 /m] >> "
                           "/FirstChar 109 /LastChar 109 /Widths [833] /Resources << >> >>");
    PdfWriter::Page &page = pdf.addPage();
    page.extraFonts = "/T3 " + n(t3) + " 0 R";
    page.content = "BT /T3 12 Tf 72 700 Td (mmm mm) Tj ET\n";
    write(dir, "type3", pdf);
  }
  {
    // Forms nested 60 deep, and two forms that call each other.
    PdfWriter pdf;
    // The innermost form brings its own font, since the forms wrapped around it list only an
    // XObject in their resources.
    int inner = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 << "
                              "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                              showText("F1", 10, 72, 72, "deepest"));
    // Each round wraps the form made in the round before, so afterwards inner is the outermost of
    // 61 forms.
    for (int level = 0; level < 60; ++level)
      inner = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /X " +
                                n(inner) + " 0 R >> >>",
                            "/X Do\n");
    // Two forms drawing each other: the first is object inner + 1, the second inner + 2.
    int loopA = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /B " +
                                  n(inner + 2) + " 0 R >> >>",
                              "/B Do\n");
    // The text comes before the call back to the first form, so each pass a reader makes through
    // the cycle draws it again.
    int loopB = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /A " +
                                  n(loopA) + " 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
                                  "/Helvetica >> >> >>",
                              showText("F1", 10, 72, 300, "loop") + "/A Do\n");
    // The first form had to name the second before it existed, which works only while addStream
    // numbers objects consecutively. With inner at 70, the forms must become 71 and 72, or the
    // cycle is not closed.
    if (loopB != inner + 2 || loopA != inner + 1) std::fprintf(stderr, "unexpected object numbers\n");
    PdfWriter::Page &page = pdf.addPage();
    page.extraResources = "/XObject << /D " + n(inner) + " 0 R /L " + n(loopA) + " 0 R >>";
    // The last line shows whether a reader carries on with the page after both forms.
    page.content = "/D Do /L Do\n" + showText("F1", 12, 72, 700, "after the forms");
    write(dir, "forms-deep-and-cyclic", pdf);
  }
  {
    // A page tree whose second kid is the tree itself.
    PdfWriter pdf;
    pdf.addPage().content = showText("F1", 12, 72, 700, "first page");
    std::string bytes = pdf.build();
    size_t kids = bytes.find("/Kids [");
    if (kids != std::string::npos) {
      // Seven characters skip past "/Kids [", so the added reference lands ahead of the page's
      // own: [5 0 R] would become [2 0 R 5 0 R]. The insertion moves all later bytes by six,
      // whereas the count is replaced at equal length.
      bytes.insert(kids + 7, "2 0 R ");
      size_t count = bytes.find("/Count 1");
      if (count != std::string::npos) bytes.replace(count, 8, "/Count 2");
    }
    kestrel::testing::writeFile(dir + "/seed-page-tree-loop.pdf", bytes);
  }
  {
    PdfWriter pdf;
    PdfWriter::Page &big = pdf.addPage(1e9, 1e9);
    // One text sits mid-page and one a thousand page widths out, followed by a font size of zero
    // and an enormous one.
    big.content = showText("F1", 12, 5e8, 5e8, "middle of a huge page") + showText("F1", 12, 1e12, 1e12, "outside") +
                  "BT /F1 0 Tf 72 700 Td (size zero) Tj /F1 1e30 Tf (size huge) Tj ET\n";
    PdfWriter::Page &odd = pdf.addPage();
    odd.extraEntries = "/CropBox [100 100 100 100]";
    // No q/Q encloses the scaling, so it also applies to the tiny text: 1e300 * 1e-300 brings that
    // back to about size 12, but at a position near 7.2e301. Such values fit a double, yet
    // squaring them overflows.
    odd.content = "1e300 0 0 1e300 0 0 cm " + showText("F1", 12, 1, 1, "scaled") +
                  "BT /F1 12 Tf 1e-300 0 0 1e-300 72 72 Tm (tiny) Tj ET\n";
    write(dir, "hostile-geometry", pdf);
  }
  {
    PdfWriter pdf;
    std::string lines;
    // The left column is written whole before the right one, at x 50 and 320, with baselines from
    // 750 down to 321.
    for (int col = 0; col < 2; ++col)
      for (int l = 0; l < 40; ++l)
        lines += showText("F3", 9, 50 + col * 270, 750 - l * 11, "column text line " + n(l) + " with a hyphen-");
    pdf.addPage().content = lines;
    write(dir, "columns", pdf);
  }
  {
    PdfWriter pdf;
    pdf.junkBeforeHeader = "junk before the header ";
    pdf.headerVersion = "1.10";
    // The author string has no closing parenthesis, so it swallows the dictionary's end as well.
    pdf.info = "<< /Title 42 /Author (unterminated >>";
    // Three q against one Q leave two saved graphics states open at the end of the page.
    pdf.addPage().content = "BT /F9 12 Tf (no such font) Tj ET BT (no font) Tj ET q q q Q";
    write(dir, "broken-bits", pdf);
  }
  return 0;
}
