// Fonts for layout fixtures: Type 3 font dictionaries for the PDF writer, and
// the library's own font objects of a fixture page.
#pragma once

#include <memory>
#include <string>
#include <vector>

class GfxFont;
class PDFDoc;

namespace kestrel {
namespace testing {

// A Type 3 font dictionary whose one glyph procedure is object `charProc`:
// every code from firstChar to lastChar is `width` wide, an "m" 833.
std::string type3Font(const std::string &fontMatrix, const std::string &differences, int firstChar, int lastChar,
                      double width, int charProc);

// The distinct fonts the library makes while drawing page 1 of `doc`, in the
// order they are first set.
std::vector<std::shared_ptr<GfxFont>> fontsOfFirstPage(PDFDoc *doc);

}  // namespace testing
}  // namespace kestrel
