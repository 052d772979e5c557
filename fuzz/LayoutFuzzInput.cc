/*
 * Decodes a byte string into a sequence of calls on a layout page: state changes, characters, page
 * ends and format switches. Fonts and encoding maps are built once per process and shared between
 * runs, while the page, graphics state and format are made anew for each input. A run starts a
 * page before its first step and finishes one after its last, so even an empty input goes through
 * layout and output. The emitted bytes reach a sink that counts them and folds them into the
 * summary's digest.
 */
#include "fuzz/LayoutFuzzInput.h"

#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Stream.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutPage.h"
#include "settings/TextSettings.h"
#include "support/FixtureFonts.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace fuzz {

namespace {

// Reads the input front to back; past the end every read gives zeros, so
// any byte string decodes.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data(data), size(size) {}

  bool atEnd() const { return at >= size; }

  uint8_t byte() { return at < size ? data[at++] : 0; }

  // High byte first: 0x12 0x34 gives 0x1234, and an input that ends after 0x12 gives 0x1200.
  uint32_t u16() {
    uint32_t high = byte();
    return (high << 8) | byte();
  }

  uint32_t u32() {
    uint32_t high = u16();
    return (high << 16) | u16();
  }

  // Mostly values that matter to geometry (the extremes, page sizes, small
  // steps), sometimes any 8 bytes.
  double number() {
    static const double special[] = {0,
                                     -0.0,
                                     1,
                                     -1,
                                     0.5,
                                     12,
                                     72,
                                     612,
                                     792,
                                     1e9,
                                     -1e9,
                                     4e6,
                                     1e30,
                                     -1e30,
                                     1e300,
                                     -1e300,
                                     1e-300,
                                     std::numeric_limits<double>::denorm_min(),
                                     DBL_MAX,
                                     -DBL_MAX,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN(),
                                     3,
                                     0.1,
                                     1e-9,
                                     2.5,
                                     4,
                                     100,
                                     1000,
                                     0.25};
    // Selectors 0 to 31 index the table, 32 to 223 scale a 16-bit integer, and the rest take raw
    // bits. Selector 33 followed by 0x00 0x64 gives 100 * scale[1] = 1.
    uint8_t selector = byte();
    if (selector < 32) return special[selector];
    if (selector < 224) {
      static const double scale[] = {1, 0.01, 0.1, 10};
      // The signed cast puts values on both sides of zero: 0xFFFF becomes -1.
      int16_t value = static_cast<int16_t>(u16());
      return value * scale[selector % 4];
    }
    uint64_t bits = (static_cast<uint64_t>(u32()) << 32) | u32();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Besides letters and printable ASCII this yields bidirectional controls, lone surrogates and
  // values above 0x10FFFF, so the layout meets numbers that are not characters at all. Past the
  // end of the input it gives a space, the table's first entry.
  Unicode codePoint() {
    static const Unicode special[] = {0x20,   0x2D,   0xAD,     0x5D0,      0x627, 0x202B, 0x202C, 0,
                                      0xD800, 0xFFFF, 0x10000, 0x10FFFF, 0x110000, 0xFFFFFFFF, 0xE9, 0xFB01};
    uint8_t selector = byte();
    if (selector < 16) return special[selector];
    if (selector < 128) return 'a' + selector % 26;
    if (selector < 192) return 0x20 + selector % 0x5F;
    if (selector < 240) return u16();
    return u32();
  }

 private:
  const uint8_t *data;
  size_t size;
  size_t at = 0;
};

// The fixture: the three standard fonts and Type 3 fonts whose size guess
// takes each of its paths (an "m", a letter, any glyph, a matrix without
// its first entry, an extreme matrix).
std::string fontFixture() {
  testing::PdfWriter pdf;
  // The four Type 3 fonts share this glyph procedure, which sets a width and paints nothing.
  int proc = pdf.addStream("", "500 0 d0\n");
  int withM = pdf.addObject(testing::type3Font("0.001 0 0 0.001 0 0", "65 /A 109 /m", 65, 109, 500, proc));
  int letter = pdf.addObject(testing::type3Font("0.01 0 0 -0.02 0 0", "66 /B", 66, 66, 50, proc));
  int glyphOnly = pdf.addObject(testing::type3Font("0 0.01 -0.01 0 0 0", "33 /exclam", 33, 40, 70, proc));
  int extreme = pdf.addObject(testing::type3Font("1e30 0 0 1e-30 0 0", "120 /x", 120, 120, 1e30, proc));
  testing::PdfWriter::Page &page = pdf.addPage();
  page.extraFonts = "/T1 " + std::to_string(withM) + " 0 R /T2 " + std::to_string(letter) + " 0 R /T3 " +
                    std::to_string(glyphOnly) + " 0 R /T4 " + std::to_string(extreme) + " 0 R";
  page.content =
      "BT /F1 12 Tf (a) Tj /F2 12 Tf (a) Tj /F3 12 Tf (a) Tj /T1 1 Tf (m) Tj /T2 1 Tf (B) Tj /T3 1 Tf (!) Tj "
      "/T4 1 Tf (x) Tj ET\n";
  return pdf.build();
}

struct FuzzFixture {
  // Must outlive `doc`: a MemStream reads these bytes in place and keeps no copy.
  std::string pdfBytes;
  std::unique_ptr<PDFDoc> doc;
  std::vector<std::shared_ptr<GfxFont>> fonts;
  // Only for their resolved encoding maps.
  TextSettings *settings[4] = {nullptr, nullptr, nullptr, nullptr};
};

// Made by the first layoutFuzzSetUp and kept until the process ends; runs only read from it.
FuzzFixture *fixture = nullptr;

void countingSink(void *target, const char *bytes, int length) {
  LayoutRunSummary *summary = static_cast<LayoutRunSummary *>(target);
  // A null pointer is accepted with length 0 only; otherwise the trap makes the bad call a crash
  // the fuzzer can report.
  if (length < 0 || (length > 0 && !bytes)) __builtin_trap();
  // Reading every byte lets the address checker see a piece that is too short.
  uint64_t digest = summary->outputDigest;
  for (int i = 0; i < length; ++i) digest = (digest ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  // 0x100 is a value no byte can have, so it marks the end of a piece: "ab" then "c" is digested
  // differently from "a" then "bc".
  summary->outputDigest = (digest ^ 0x100u) * 1099511628211ull;
  summary->bytesOut += length;
}

class Run {
 public:
  // Every input starts from the defaults, so a run never depends on the one
  // before: UTF-8, DOS line ends, page breaks, tiny characters limited.
  Run(Reader &in, LayoutRunSummary &summary) : in(in), summary(summary) {
    format.encoding = fixture->settings[0]->getTextEncoding();
    format.endOfLine = LayoutTextFormat::carriageReturnLineFeed;
    format.pageBreaks = true;
    page.keepTinyChars = false;
  }

  // The loop ends because each step consumes at least its own selector byte, and the character
  // budget stops inputs that draw a lot from few bytes.
  void go() {
    newState();
    page.startPage(state.get());
    while (!in.atEnd() && summary.charsAdded < layoutFuzzCharBudget) step();
    finishPage();
  }

 private:
  void newState() {
    // One read per statement: argument evaluation order is unspecified.
    double x1 = in.number(), y1 = in.number(), x2 = in.number(), y2 = in.number();
    PDFRectangle box(x1, y1, x2, y2);
    int rotate = 90 * (in.byte() % 4);
    state = std::make_unique<GfxState>(72.0, 72.0, &box, rotate, true);
  }

  void finishPage() {
    page.endPage();
    page.buildLayout();
    page.emitText(&summary, countingSink, format);
    ++summary.pages;
  }

  // Counts characters as offered, whether or not the page keeps them, so the budget bounds the
  // work even when all are dropped.
  void addChar(double x, double y, double dx, double dy, CharCode code, const Unicode *u, int uLen) {
    page.addChar(state.get(), x, y, dx, dy, code, u, uLen);
    ++summary.charsAdded;
  }

  void step() {
    switch (in.byte() % 12) {
      case 0: {
        double m[6];
        for (double &v : m) v = in.number();
        state->setCTM(m[0], m[1], m[2], m[3], m[4], m[5]);
        // Without this bit the page gets its next characters after a matrix change it was not told
        // of.
        if (in.byte() & 1) page.updateFont(state.get());
        break;
      }
      case 1: {
        double m[6];
        for (double &v : m) v = in.number();
        state->setTextMat(m[0], m[1], m[2], m[3], m[4], m[5]);
        page.updateFont(state.get());
        break;
      }
      case 2: {
        // A rotation of the text: quarter turns mostly, any angle sometimes.
        uint8_t turn = in.byte();
        double scale = in.number();
        // Byte 5 gives 5 % 4 = 1 quarter turn; byte 136 gives 136 * 360 / 128 = 382.5 degrees, the
        // same as 22.5.
        double angle = turn < 128 ? (turn % 4) * M_PI / 2 : turn * (2 * M_PI / 128);
        double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
        double e = in.number(), f = in.number();
        state->setTextMat(c, s, -s, c, e, f);
        page.updateFont(state.get());
        break;
      }
      case 3: {
        // 0 picks no font and n picks fonts[n - 1]. The added one also keeps the divisor above
        // zero when the fixture yielded no fonts.
        size_t pick = in.byte() % (fixture->fonts.size() + 1);
        std::shared_ptr<GfxFont> font = pick ? fixture->fonts[pick - 1] : nullptr;
        state->setFont(font, in.number());
        page.updateFont(state.get());
        break;
      }
      case 4:
        state->setCharSpace(in.number());
        state->setWordSpace(in.number());
        state->setHorizScaling(in.number());
        break;
      case 5: {
        double x = in.number(), y = in.number(), dx = in.number(), dy = in.number();
        CharCode code = in.byte() & 1 ? 32 : in.u16();
        static const int lengths[] = {0, 1, 1, 1, 2, 3, 4, -1};
        int uLen = lengths[in.byte() % 8];
        Unicode u[4];
        // All four are read whatever uLen is, so the longest length stays inside the array and the
        // bytes consumed do not depend on it.
        for (int i = 0; i < 4; ++i) u[i] = in.codePoint();
        addChar(x, y, dx, dy, code, uLen == 0 && in.byte() & 1 ? nullptr : u, uLen);
        break;
      }
      case 6: {
        // A run of characters along the text direction.
        int count = in.byte() + 1;
        double x = in.number(), y = in.number(), advance = in.number();
        for (int i = 0; i < count && summary.charsAdded < layoutFuzzCharBudget; ++i) {
          uint8_t b = in.byte();
          // Mixes spaces, Latin and Hebrew letters within a run: byte 5 gives 'f', byte 201 gives
          // 0x5D0 + 12, and a multiple of 7 gives a space.
          Unicode u = b % 7 == 0 ? 0x20 : (b < 200 ? 'a' + b % 26 : 0x5D0 + b % 27);
          addChar(x + i * advance, y, advance, 0, u, &u, 1);
        }
        break;
      }
      case 7: {
        // A grid of lines: columns, paragraphs, what blocks and flows are made of.
        int lines = in.byte() % 32 + 1;
        int perLine = in.byte() % 64 + 1;
        double x0 = in.number(), y0 = in.number(), lineStep = in.number(), advance = in.number();
        uint8_t gapEvery = in.byte() % 8 + 2;
        for (int l = 0; l < lines; ++l) {
          for (int i = 0; i < perLine && summary.charsAdded < layoutFuzzCharBudget; ++i) {
            Unicode u = i % gapEvery == gapEvery - 1 ? 0x20 : (l + i) % 5 == 4 && i + 1 == perLine ? 0x2D : 'a' + i % 26;
            addChar(x0 + i * advance, y0 + l * lineStep, advance, 0, u, &u, 1);
          }
        }
        break;
      }
      case 8:
        // At most eight pages are finished by this step and one more by go(), which bounds the
        // layouts a few bytes can ask for.
        if (summary.pages >= 8) break;
        finishPage();
        newState();
        page.startPage(state.get());
        break;
      case 9:
        // Calls out of turn or with a null state, which the page has to withstand. Later steps
        // carry on with the same page, so characters may arrive after endPage or buildLayout.
        switch (in.byte() % 5) {
          case 0:
            page.updateFont(nullptr);
            break;
          case 1:
            page.addChar(nullptr, 0, 0, 1, 0, 'a', nullptr, 0);
            break;
          case 2:
            page.endPage();
            break;
          case 3:
            page.buildLayout();
            break;
          default:
            page.emitText(&summary, countingSink, format);
            break;
        }
        break;
      case 10: {
        uint8_t b = in.byte();
        static const LayoutTextFormat::EndOfLine endsOfLine[3] = {
            LayoutTextFormat::lineFeed, LayoutTextFormat::carriageReturnLineFeed, LayoutTextFormat::carriageReturn};
        // One byte sets all four options: 0x16 gives 22 % 4 = 2, UCS-2; 5 % 3 = 2, carriage
        // return; page breaks on and tiny characters limited. They hold across page changes until
        // this step comes again.
        format.encoding = fixture->settings[b % 4]->getTextEncoding();
        format.endOfLine = endsOfLine[(b >> 2) % 3];
        format.pageBreaks = b & 0x10;
        page.keepTinyChars = b & 0x20;
        break;
      }
      default:
        // Keeps the current font, possibly none, and changes its size alone.
        state->setFont(state->getFont(), in.number());
        page.updateFont(state.get());
        break;
    }
  }

  Reader &in;
  LayoutRunSummary &summary;
  LayoutPage page;
  LayoutTextFormat format;
  std::unique_ptr<GfxState> state;
};

}  // namespace

void layoutFuzzSetUp() {
  if (fixture) return;
  // Has to exist before the document is opened, since the PDF library reads its global settings
  // from here.
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  fixture = new FuzzFixture;
  fixture->pdfBytes = fontFixture();
  Object dict;
  auto *stream = new MemStream(fixture->pdfBytes.data(), 0, static_cast<Goffset>(fixture->pdfBytes.size()),
                               std::move(dict));
  fixture->doc = std::make_unique<PDFDoc>(stream);
  // A document that fails to open leaves the font list empty; runs still work, but with no font to
  // pick.
  if (fixture->doc->isOk() && fixture->doc->getNumPages() >= 1) {
    fixture->fonts = testing::fontsOfFirstPage(fixture->doc.get());
  }
  static const char *const encodings[4] = {"UTF-8", "Latin1", "UCS-2", "ASCII7"};
  for (int i = 0; i < 4; ++i) {
    fixture->settings[i] = new TextSettings;
    fixture->settings[i]->setTextEncodingName(encodings[i]);
    fixture->settings[i]->resolveTextEncoding();
  }
}

// Lets a caller find out that the fixture failed to load: the answer is then 0.
int layoutFuzzFontCount() {
  layoutFuzzSetUp();
  return static_cast<int>(fixture->fonts.size());
}

LayoutRunSummary runLayoutFuzzInput(const uint8_t *data, size_t size) {
  layoutFuzzSetUp();
  LayoutRunSummary summary;
  Reader in(data, size);
  {
    Run run(in, summary);
    run.go();
  }
  return summary;
}

}  // namespace fuzz
}  // namespace kestrel
