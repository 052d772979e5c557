/*
 * Builds Type 3 font dictionaries as text for the PDF writer and collects font objects back from a
 * page. For the second, a FontGrabber takes the place of a drawing device: the library reports
 * font changes to updateFont, which stores the fonts it has not seen.
 */
#include "support/FixtureFonts.h"

#include <GfxFont.h>
#include <GfxState.h>
#include <OutputDev.h>
#include <PDFDoc.h>

namespace kestrel {
namespace testing {

namespace {

class FontGrabber : public OutputDev {
 public:
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }
  void updateFont(GfxState *state) override {
    const std::shared_ptr<GfxFont> &font = state->getFont();
    if (!font) return;
    // Compared by object address, so setting the same font object again adds nothing.
    for (const std::shared_ptr<GfxFont> &known : fonts)
      if (known.get() == font.get()) return;
    fonts.push_back(font);
  }

  std::vector<std::shared_ptr<GfxFont>> fonts;
};

}  // namespace

std::string type3Font(const std::string &fontMatrix, const std::string &differences, int firstChar, int lastChar,
                      double width, int charProc) {
  std::string widths;
  // Widths are in glyph space, which fontMatrix scales, and each code needs its own entry: codes
  // 97 to 98 at width 500 give "500.000000 500.000000 ".
  for (int c = firstChar; c <= lastChar; ++c) widths += (c == 'm' ? "833 " : std::to_string(width) + " ");
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [" + fontMatrix +
         "] /CharProcs << /a " + std::to_string(charProc) + " 0 R >> /Encoding << /Type /Encoding /Differences [" +
         differences + "] >> /FirstChar " + std::to_string(firstChar) + " /LastChar " + std::to_string(lastChar) +
         " /Widths [" + widths + "] /Resources << >> >>";
}

std::vector<std::shared_ptr<GfxFont>> fontsOfFirstPage(PDFDoc *doc) {
  FontGrabber grabber;
  doc->displayPage(&grabber, 1, 72, 72, 0, false, true, false);
  // The shared pointers keep the fonts usable after the grabber is gone.
  return grabber.fonts;
}

}  // namespace testing
}  // namespace kestrel
