// The character intake against its straightforward form, kept here as the
// reference: every character through the rotation switch, a word begun and
// then dropped again for a reversed character, the word box computed from
// the CTM and the font object, words filed one at a time by start. Random
// and hostile character streams go through both; the open word and the
// page's counters after every call, and the pools' words in order once
// filed, must agree bit for bit.
#include <GfxFont.h>
#include <GfxState.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layout/LayoutMarks.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"
#include "layout/UnicodeDirection.h"
#include "settings/TextSettings.h"
#include "support/FixtureFonts.h"
#include "support/LayoutDriver.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

namespace reference {

inline void countUp(int &counter) {
  if (counter < INT_MAX) ++counter;
}

bool keepTinyChars() { return textSettings && textSettings->getTextKeepTinyChars(); }

bool isType3(const GfxFont *font) { return font && font->getType() == fontType3; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

double type3FontSize(const Gfx8BitFont *font, double size) {
  int mCode = -1, letterCode = -1, anyCode = -1;
  for (int code = 0; code < 256; ++code) {
    const char *name = font->getCharName(code);
    if (!name) continue;
    double width = font->getWidth(static_cast<unsigned char>(code));
    if (strcmp(name, "m") == 0) mCode = code;
    if (letterCode < 0 && isAsciiLetter(name[0]) && name[1] == '\0') letterCode = code;
    if (anyCode < 0 && width > 0) anyCode = code;
  }
  double w;
  if (mCode >= 0 && (w = font->getWidth(static_cast<unsigned char>(mCode))) > 0) {
    size = (size * w) * LayoutPage::type3MWidthFactor;
  } else if (letterCode >= 0 && (w = font->getWidth(static_cast<unsigned char>(letterCode))) > 0) {
    size = (size * w) * LayoutPage::type3LetterWidthFactor;
  } else if (anyCode >= 0) {
    size = (size * font->getWidth(static_cast<unsigned char>(anyCode))) * LayoutPage::type3LetterWidthFactor;
  }
  const double *f = font->getFontMatrix();
  if (f[0] != 0) size = std::fabs(f[3] / f[0]) * size;
  return size;
}

struct FontInfo {
  std::shared_ptr<GfxFont> font;
  bool retired = false;
  int ordinal = 0;

  bool matches(const GfxState *state) const {
    if (retired) return false;
    const GfxFont *current = state ? state->getFont().get() : nullptr;
    return font.get() == current;
  }
};

struct Word {
  Word(const double *ctm, int rotationIn, double x, double y, int charIndexIn, FontInfo *fontInfoIn,
       double fontSizeIn)
      : rotation(rotationIn & 3), charIndex(charIndexIn), fontInfo(fontInfoIn), fontSize(fontSizeIn) {
    double X = ctm[0] * x + ctm[2] * y + ctm[4];
    double Y = ctm[1] * x + ctm[3] * y + ctm[5];

    double ascent, descent;
    const GfxFont *font = fontInfo ? fontInfo->font.get() : nullptr;
    if (font) {
      ascent = fontSize * font->getAscent();
      descent = fontSize * font->getDescent();
    } else {
      ascent = 0.95 * fontSize;
      descent = -0.35 * fontSize;
    }

    minX = maxX = X;
    minY = maxY = Y;
    switch (rotation) {
      case 0:
        minY = Y - ascent;
        maxY = Y - descent;
        baseline = Y;
        break;
      case 1:
        minX = X + descent;
        maxX = X + ascent;
        baseline = X;
        break;
      case 2:
        minY = Y + descent;
        maxY = Y + ascent;
        baseline = Y;
        break;
      default:
        minX = X - ascent;
        maxX = X - descent;
        baseline = X;
        break;
    }
    if (rotation & 1) {
      if (minX == maxX) {
        minX = baseline;
        maxX = baseline + 1;
      }
    } else if (minY == maxY) {
      minY = baseline;
      maxY = baseline + 1;
    }
  }

  void addChar(double x, double y, double dx, double dy, Unicode u) {
    int n = static_cast<int>(chars.size());
    chars.push_back(u);
    switch (rotation) {
      case 0:
        if (n == 0) minX = x;
        maxX = x + dx;
        break;
      case 1:
        if (n == 0) minY = y;
        maxY = y + dy;
        break;
      case 2:
        if (n == 0) maxX = x;
        minX = x + dx;
        break;
      default:
        if (n == 0) maxY = y;
        minY = y + dy;
        break;
    }
  }

  int compareStart(const Word &other) const { return compareStartEdges(rotation, *this, other); }
  // A combining mark that sits on the letter at `at`: no room of its own.
  void addMark(int at, Unicode combining) {
    chars[static_cast<size_t>(at)] = marks::letterUnder(chars[static_cast<size_t>(at)], combining);
    chars.push_back(combining);
  }

  int rotation;
  double minX, maxX, minY, maxY;
  double baseline;
  std::vector<Unicode> chars;
  int charIndex;
  int charSpan = 0;
  FontInfo *fontInfo;
  double fontSize;
  // Begun by the break test only because lastCharBroke was set.
  bool continuesRun = false;
  Word *next = nullptr;
};

constexpr int headroom = 128;

bool startIsNumber(const Word &w) {
  switch (w.rotation) {
    case 0:
      return w.minX == w.minX;
    case 1:
      return w.minY == w.minY;
    case 2:
      return w.maxX == w.maxX;
    default:
      return w.maxY == w.maxY;
  }
}

int bucketOf(double baseline) {
  double quarter = baseline * 0.25;
  if (quarter != quarter) return 0;
  if (quarter >= LayoutWordPool::bucketLimit) return LayoutWordPool::bucketLimit;
  if (quarter <= -LayoutWordPool::bucketLimit) return -LayoutWordPool::bucketLimit;
  return static_cast<int>(quarter);
}

// The pool's filing rule, one word at a time: the range grows by the
// headroom rule, and each word goes before the first word of its bucket that
// it does not start after.
struct Pool {
  ~Pool() {
    for (auto &entry : buckets)
      for (Word *w : entry.second) delete w;
  }

  void addWord(Word *word) {
    int b = bucketOf(word->baseline);
    if (!(word->minX <= word->maxX && word->minY <= word->maxY)) boxesProper = false;
    if (minBucket > maxBucket) {
      minBucket = b - headroom;
      maxBucket = b + headroom;
    } else if (b < minBucket) {
      minBucket = b - headroom;
    } else if (b > maxBucket) {
      maxBucket = b + headroom;
    }
    std::vector<Word *> &list = buckets[b];
    size_t i = 0;
    while (i < list.size() && word->compareStart(*list[i]) > 0) ++i;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), word);
  }

  int minBucket = 0;
  int maxBucket = -1;
  std::map<int, std::vector<Word *>> buckets;
  bool boxesProper = true;
};

struct Page {
  void startPage(const GfxState *state) {
    delete openWord;
    openWord = nullptr;
    held.reset();
    prevWord = nullptr;
    for (std::unique_ptr<Pool> &pool : pools) pool = std::make_unique<Pool>();
    fonts.clear();
    retiredFontCount = 0;
    nextOrdinal = 0;
    currentFontSize = 0;
    nextCharIndex = 0;
    currentFont = nullptr;
    tinyCharCount = 0;
    pageWidth = state ? state->getPageWidth() : 0;
    pageHeight = state ? state->getPageHeight() : 0;
  }

  ~Page() { delete openWord; }

  void updateFont(const GfxState *state) {
    currentFont = nullptr;
    for (size_t i = static_cast<size_t>(retiredFontCount); i < fonts.size(); ++i) {
      FontInfo *record = fonts[i].get();
      if (record->matches(state)) {
        currentFont = record;
        break;
      }
      if (record->font && record->font.use_count() == 1) {
        record->font.reset();
        record->retired = true;
        std::swap(fonts[i], fonts[static_cast<size_t>(retiredFontCount)]);
        ++retiredFontCount;
      }
    }
    std::shared_ptr<GfxFont> font = state ? state->getFont() : nullptr;
    if (!currentFont) {
      fonts.push_back(std::make_unique<FontInfo>());
      currentFont = fonts.back().get();
      currentFont->font = font;
      currentFont->ordinal = nextOrdinal++;
    }
    if (!state) {
      currentFontSize = 0;
      return;
    }
    const double *c = state->getCTM();
    const double *t = state->getTextMat();
    double s = state->getFontSize();
    double x1 = t[2] * s;
    double y1 = t[3] * s;
    double x2 = c[0] * x1 + c[2] * y1;
    double y2 = c[1] * x1 + c[3] * y1;
    currentFontSize = std::sqrt(x2 * x2 + y2 * y2);
    if (isType3(font.get()))
      currentFontSize = type3FontSize(static_cast<const Gfx8BitFont *>(font.get()), currentFontSize);
    if (!std::isfinite(currentFontSize)) currentFontSize = 0;
  }

  static int rotationOf(const GfxState *state) {
    const double *c = state->getCTM();
    const double *t = state->getTextMat();
    double m0 = t[0] * c[0] + t[1] * c[2];
    double m1 = t[0] * c[1] + t[1] * c[3];
    double m2 = t[2] * c[0] + t[3] * c[2];
    double m3 = t[2] * c[1] + t[3] * c[3];
    const GfxFont *font = state->getFont().get();
    if (isType3(font)) {
      const double *f = font->getFontMatrix();
      double n0 = f[0] * m0 + f[1] * m2;
      double n1 = f[0] * m1 + f[1] * m3;
      double n2 = f[2] * m0 + f[3] * m2;
      double n3 = f[2] * m1 + f[3] * m3;
      m0 = n0;
      m1 = n1;
      m2 = n2;
      m3 = n3;
    }
    if (std::fabs(m0 * m3) > std::fabs(m1 * m2)) return m3 < 0 ? 0 : 2;
    return m2 > 0 ? 1 : 3;
  }

  void beginWord(const GfxState *state, double x, double y) {
    if (!currentFont) updateFont(state);
    openWord = new Word(state->getCTM(), rotationOf(state), x, y, nextCharIndex, currentFont, currentFontSize);
  }

  void endWord() {
    if (!openWord) return;
    Word *word = openWord;
    openWord = nullptr;
    if (word->chars.empty()) {
      delete word;
      return;
    }
    pools[word->rotation]->addWord(word);
  }

  void addChar(const GfxState *state, double x, double y, double dx, double dy, CharCode code, const Unicode *u,
               int uLen) {
    if (!state) return;
    if (!u || uLen < 0) uLen = 0;
    const double *c = state->getCTM();
    double X = c[0] * x + c[2] * y + c[4];
    double Y = c[1] * x + c[3] * y + c[5];
    if (!(X >= 0 && X <= pageWidth && Y >= 0 && Y <= pageHeight) || !std::isfinite(X) || !std::isfinite(Y))
      return;

    double sp = state->getCharSpace();
    if (code == 32) sp += state->getWordSpace();
    sp *= state->getHorizScaling();
    const double *t = state->getTextMat();
    double ownDx = dx - sp * t[0];
    double ownDy = dy - sp * t[1];
    double W = c[0] * ownDx + c[2] * ownDy;
    double H = c[1] * ownDx + c[3] * ownDy;
    if (!std::isfinite(W) || !std::isfinite(H)) return;

    if (!keepTinyChars() && std::fabs(W) < LayoutPage::tinyCharSize && std::fabs(H) < LayoutPage::tinyCharSize) {
      countUp(tinyCharCount);
      if (tinyCharCount > LayoutPage::tinyCharLimit) return;
    }

    Glyph glyph{X, Y, W, H, uLen == 1 ? u[0] : 0};
    if (held) {
      // A held mark joins this character when it sits on it; otherwise it is
      // taken as drawn, in its own state, font and size, before this one.
      std::unique_ptr<HeldMark> mark = std::move(held);
      if (uLen >= 1 && letterWithMarks(u, uLen) && marks::goesOn(mark->glyph.u, u, uLen) &&
          heldSitsOn(*mark, glyph, u[0])) {
        place(state, x, y, ownDx, ownDy, X, Y, W, H, u, uLen);
        if (openWord && prevWord == openWord && prevNext == nextCharIndex) joinMark(mark->combining);
        return;
      }
      release(*mark);
    }
    if (uLen == 1 && u[0] != 32 && marks::isMarkGlyph(u[0])) {
      Unicode combining = marks::combiningFormOf(u[0]);
      const bool onLetterBefore =
          openWord && prevWord == openWord && prevNext == nextCharIndex && takesMarks(prevGlyph.u) &&
          sitsOn(openWord->rotation, glyph, prevGlyph, currentFontSize, true) &&
          marks::goesOn(u[0], openWord->chars.data() + prevAt, static_cast<int>(openWord->chars.size()) - prevAt);
      // Right-to-left text in visual order draws a letter's marks before it.
      const bool rightToLeft = onLetterBefore && unicodeTypeR(prevGlyph.u);
      if (onLetterBefore && !rightToLeft) {
        joinMark(combining);
        return;
      }
      held = std::make_unique<HeldMark>();
      held->beforeAt = rightToLeft ? prevAt : -1;
      held->beforeWord = openWord;
      held->before = prevGlyph;
      held->state.reset(state->copy(true));
      held->x = x;
      held->y = y;
      held->ownDx = ownDx;
      held->ownDy = ownDy;
      held->glyph = glyph;
      held->combining = combining;
      held->rotation = rotationOf(state);
      held->font = currentFont;
      held->fontSize = currentFontSize;
      return;
    }
    place(state, x, y, ownDx, ownDy, X, Y, W, H, u, uLen);
  }

  // A glyph as drawn, in device space.
  struct Glyph {
    double X, Y, W, H;
    Unicode u;
  };
  struct HeldMark {
    std::unique_ptr<GfxState> state;
    double x, y, ownDx, ownDy;
    Glyph glyph;
    Unicode combining;
    int rotation;
    FontInfo *font;
    double fontSize;
    // A right-to-left mark that sits on the letter drawn before it too (at
    // beforeAt of beforeWord, -1 for none): that letter takes it when the
    // next one does not.
    int beforeAt = -1;
    Word *beforeWord = nullptr;
    Glyph before{};
  };

  // One glyph's characters: a letter a mark can sit on and the combining
  // marks it carries.
  static bool letterWithMarks(const Unicode *u, int uLen) {
    if (!takesMarks(u[0])) return false;
    for (int i = 1; i < uLen; ++i)
      if (u[i] < 0x300 || marks::combiningFormOf(u[i]) != u[i]) return false;
    return true;
  }

  // Whether the held mark sits on the letter drawn next: a right-to-left
  // letter takes it a little before its near edge, or anywhere from the
  // letter drawn before it, on the same line.
  static bool heldSitsOn(const HeldMark &mark, const Glyph &letter, Unicode first) {
    if (!unicodeTypeR(first)) return sitsOn(mark.rotation, mark.glyph, letter, mark.fontSize, false);
    if (mark.beforeAt >= 0) {
      // In visual order this letter lies past the one before.
      const Glyph &b = mark.before;
      const Glyph span{b.X, b.Y, letter.X + letter.W - b.X, letter.Y + letter.H - b.Y, 0};
      const Glyph point{letter.X, letter.Y, 0, 0, first};
      if (!sitsOn(mark.rotation, point, span, mark.fontSize, true)) return false;
      if (sitsOn(mark.rotation, mark.glyph, span, mark.fontSize, true)) return true;
    }
    return sitsOn(mark.rotation, mark.glyph, letter, mark.fontSize, true, marks::rightToLeftLead);
  }

  static bool takesMarks(Unicode u) { return marks::isLetter(u) && !marks::isMarkGlyph(u); }

  // The mark's middle between the letter's edges along the reading
  // direction (with the reach past the far edge, and past the near edge for
  // a letter drawn before the mark, clear of it for one drawn after), its
  // baseline near the letter's.
  static bool sitsOn(int rotation, const Glyph &mark, const Glyph &letter, double size, bool letterDrawnFirst,
                     double lead = marks::edgeReach) {
    double middle, a, b, shift;
    double mx = mark.X + mark.W / 2, my = mark.Y + mark.H / 2;
    switch (rotation) {
      case 0:
        middle = mx, a = letter.X, b = letter.X + letter.W, shift = mark.Y - letter.Y;
        break;
      case 1:
        middle = my, a = letter.Y, b = letter.Y + letter.H, shift = mark.X - letter.X;
        break;
      case 2:
        middle = -mx, a = -letter.X, b = -(letter.X + letter.W), shift = mark.Y - letter.Y;
        break;
      default:
        middle = -my, a = -letter.Y, b = -(letter.Y + letter.H), shift = mark.X - letter.X;
        break;
    }
    if (b < a) std::swap(a, b);
    double reach = marks::edgeReach * size;
    bool pastNearEdge = letterDrawnFirst ? middle >= a - lead * size : middle > a + reach;
    return pastNearEdge && middle <= b + reach && std::fabs(shift) <= marks::baselineReach * size;
  }

  void joinMark(Unicode combining) {
    openWord->addMark(prevAt, combining);
    countUp(openWord->charSpan);
    countUp(nextCharIndex);
    prevNext = nextCharIndex;
  }

  void place(const GfxState *state, double x, double y, double ownDx, double ownDy, double X, double Y, double W,
             double H, const Unicode *u, int uLen) {
    if (!openWord) beginWord(state, x, y);

    if (uLen == 1 && u[0] == 32) {
      countUp(openWord->charSpan);
      countUp(nextCharIndex);
      endWord();
      return;
    }

    if (!openWord->chars.empty()) {
      const Word *w = openWord;
      double base, gap;
      switch (w->rotation) {
        case 0:
          base = Y;
          gap = X - w->maxX;
          break;
        case 1:
          base = X;
          gap = Y - w->maxY;
          break;
        case 2:
          base = Y;
          gap = w->minX - X;
          break;
        default:
          base = X;
          gap = w->minY - Y;
          break;
      }
      bool apart = std::fabs(base - w->baseline) > LayoutPage::baselineTolerance ||
                   gap > w->fontSize * LayoutPage::wordBreakSpace || gap < w->fontSize * -LayoutPage::overlapLimit;
      if (apart || lastCharBroke) {
        lastCharBroke = true;
        endWord();
        beginWord(state, x, y);
        openWord->continuesRun = !apart;
      } else {
        lastCharBroke = false;
      }
    } else {
      lastCharBroke = false;
    }

    int rotation = openWord->rotation;
    if ((rotation == 0 && W < 0) || (rotation == 1 && H < 0) || (rotation == 2 && W > 0) ||
        (rotation == 3 && H > 0)) {
      endWord();
      beginWord(state, x + ownDx, y + ownDy);
      X = X + W;
      Y = Y + H;
      W = -W;
      H = -H;
    }

    const double fullW = W, fullH = H;
    if (uLen != 0) {
      double r = 1.0 / uLen;
      W = W * r;
      H = H * r;
    }
    for (int i = 0; i < uLen; ++i) openWord->addChar(X + i * W, Y + i * H, W, H, u[i]);

    countUp(openWord->charSpan);
    countUp(nextCharIndex);
    if (uLen == 1) {
      prevWord = openWord;
      prevNext = nextCharIndex;
      prevAt = static_cast<int>(openWord->chars.size()) - 1;
      prevGlyph = Glyph{X, Y, W, H, u[0]};
    } else if (uLen > 1 && letterWithMarks(u, uLen)) {
      prevWord = openWord;
      prevNext = nextCharIndex;
      prevAt = static_cast<int>(openWord->chars.size()) - uLen;
      prevGlyph = Glyph{X, Y, fullW, fullH, u[0]};
    }
  }

  // A held mark that joined nothing, taken as drawn in its own state, font
  // and size.
  void placeAsDrawn(HeldMark &mark) {
    std::swap(currentFont, mark.font);
    std::swap(currentFontSize, mark.fontSize);
    place(mark.state.get(), mark.x, mark.y, mark.ownDx, mark.ownDy, mark.glyph.X, mark.glyph.Y, mark.glyph.W,
          mark.glyph.H, &mark.glyph.u, 1);
    std::swap(currentFont, mark.font);
    std::swap(currentFontSize, mark.fontSize);
  }

  // A held mark the next character did not take: on the letter before it
  // when that takes it, else as drawn.
  void release(HeldMark &mark) {
    if (mark.beforeAt >= 0 && openWord == mark.beforeWord && prevWord == openWord && prevNext == nextCharIndex) {
      prevAt = mark.beforeAt;
      joinMark(mark.combining);
      return;
    }
    placeAsDrawn(mark);
  }

  void endPage() {
    if (held) {
      std::unique_ptr<HeldMark> mark = std::move(held);
      release(*mark);
    }
    endWord();
  }

  double pageWidth = 0;
  double pageHeight = 0;
  Word *openWord = nullptr;
  int nextCharIndex = 0;
  FontInfo *currentFont = nullptr;
  double currentFontSize = 0;
  int tinyCharCount = 0;
  bool lastCharBroke = false;
  std::unique_ptr<HeldMark> held;
  // The last character placed, for a mark drawn next.
  Word *prevWord = nullptr;
  int prevNext = -1;
  int prevAt = 0;
  Glyph prevGlyph{};
  std::unique_ptr<Pool> pools[4];
  std::vector<std::unique_ptr<FontInfo>> fonts;
  int retiredFontCount = 0;
  int nextOrdinal = 0;
};

}  // namespace reference

// Equal as numbers, or both NaN: nothing in the layout reads the sign of a
// zero.
bool same(double a, double b) { return a == b || (a != a && b != b); }

class IntakeReferenceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::ensureGlobalParams();
    testing::PdfWriter pdf;
    int proc = pdf.addStream("", "500 0 d0\n");
    int withM = pdf.addObject(testing::type3Font("0.001 0 0 0.001 0 0", "65 /A 109 /m", 65, 109, 500, proc));
    int turned = pdf.addObject(testing::type3Font("0 0.01 -0.01 0 0 0", "33 /exclam", 33, 40, 70, proc));
    int flipped = pdf.addObject(testing::type3Font("0.01 0 0 -0.02 0 0", "66 /B", 66, 66, 50, proc));
    testing::PdfWriter::Page &page = pdf.addPage();
    page.extraFonts = "/T1 " + std::to_string(withM) + " 0 R /T2 " + std::to_string(turned) + " 0 R /T3 " +
                      std::to_string(flipped) + " 0 R";
    page.content =
        "BT /F1 12 Tf (a) Tj /F2 12 Tf (a) Tj /F3 12 Tf (a) Tj /T1 1 Tf (m) Tj /T2 1 Tf (!) Tj /T3 1 Tf (B) Tj ET\n";
    pdfBytes = new std::string(pdf.build());
    Object dict;
    doc = new PDFDoc(new MemStream(pdfBytes->data(), 0, static_cast<Goffset>(pdfBytes->size()), std::move(dict)));
    ASSERT_TRUE(doc->isOk());
    fonts = new std::vector<std::shared_ptr<GfxFont>>(testing::fontsOfFirstPage(doc));
    ASSERT_EQ(fonts->size(), 6u);
  }

  static void TearDownTestSuite() {
    delete fonts;
    delete doc;
    delete pdfBytes;
    fonts = nullptr;
    doc = nullptr;
    pdfBytes = nullptr;
  }

  IntakeReferenceTest() {
    saved = textSettings;
    textSettings = &settings;
  }
  ~IntakeReferenceTest() override { textSettings = saved; }

  // Both intakes start a page in `state`.
  void startPage(const GfxState *state) {
    real.startPage(state);
    ref.startPage(state);
    ordinals.clear();
    knownFontCount = 0;
    nextOrdinal = 0;
    noteNewFont();
  }

  void updateFont(const GfxState *state) {
    real.updateFont(state);
    ref.updateFont(state);
    noteNewFont();
    compareState();
  }

  void addChar(const GfxState *state, double x, double y, double dx, double dy, CharCode code, const Unicode *u,
               int uLen) {
    real.keepTinyChars = settings.getTextKeepTinyChars();
    real.addChar(state, x, y, dx, dy, code, u, uLen);
    ref.addChar(state, x, y, dx, dy, code, u, uLen);
    noteNewFont();
    compareState();
  }

  void endPage() {
    real.endPage();
    ref.endPage();
    compareState();
    comparePools();
  }

  // A font record made since the last call gets the next ordinal; the
  // reference numbers its records the same way.
  void noteNewFont() {
    while (knownFontCount < real.fontCount) {
      ordinals[real.fonts[real.fontCount - 1]] = nextOrdinal++;
      ++knownFontCount;
    }
    ASSERT_EQ(real.fontCount, knownFontCount);
  }

  int ordinalOf(const LayoutFontInfo *record) {
    auto it = ordinals.find(record);
    return it == ordinals.end() ? -1 : it->second;
  }

  void compareWord(const LayoutWord &w, const reference::Word &r) {
    ASSERT_EQ(w.rotation, r.rotation);
    EXPECT_TRUE(same(w.minX, r.minX)) << w.minX << " " << r.minX;
    EXPECT_TRUE(same(w.maxX, r.maxX)) << w.maxX << " " << r.maxX;
    EXPECT_TRUE(same(w.minY, r.minY)) << w.minY << " " << r.minY;
    EXPECT_TRUE(same(w.maxY, r.maxY)) << w.maxY << " " << r.maxY;
    EXPECT_TRUE(same(w.baseline, r.baseline)) << w.baseline << " " << r.baseline;
    EXPECT_TRUE(same(w.fontSize, r.fontSize)) << w.fontSize << " " << r.fontSize;
    ASSERT_EQ(w.charCount, static_cast<int>(r.chars.size()));
    for (int i = 0; i < w.charCount; ++i) EXPECT_EQ(w.chars[i], r.chars[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(w.charIndex, r.charIndex);
    EXPECT_EQ(w.charSpan, r.charSpan);
    EXPECT_EQ(w.continuesRun, r.continuesRun);
    EXPECT_FALSE(w.spaceFollows);
    ASSERT_NE(r.fontInfo, nullptr);
    EXPECT_EQ(ordinalOf(w.fontInfo), r.fontInfo->ordinal);
  }

  void compareState() {
    ASSERT_EQ(real.nextCharIndex, ref.nextCharIndex);
    ASSERT_EQ(real.tinyCharCount, ref.tinyCharCount);
    ASSERT_EQ(real.lastCharBroke, ref.lastCharBroke);
    ASSERT_TRUE(same(real.currentFontSize, ref.currentFontSize));
    ASSERT_EQ(real.fontCount, static_cast<int>(ref.fonts.size()));
    ASSERT_EQ(real.retiredFontCount, ref.retiredFontCount);
    ASSERT_EQ(real.openWord == nullptr, ref.openWord == nullptr);
    if (real.openWord) compareWord(*real.openWord, *ref.openWord);
  }

  // The pools' words after filing, bucket by bucket, against the reference
  // pools'. A NaN start leaves its bucket's order open: such a bucket is
  // compared in order of the words' character indices.
  void comparePools() {
    for (int r = 0; r < 4; ++r) {
      SCOPED_TRACE(r);
      LayoutWordPool &pool = *real.pools[r];
      const reference::Pool &other = *ref.pools[r];
      ASSERT_EQ(pool.minBucket, other.minBucket);
      ASSERT_EQ(pool.maxBucket, other.maxBucket);
      EXPECT_EQ(pool.boxesProper, other.boxesProper);
      pool.endFiling();
      size_t filed = 0, expected = 0;
      for (int b = pool.arrayMin; b <= pool.arrayMax; ++b)
        for (const LayoutWord *w = pool.bucketHead(b); w; w = w->next) ++filed;
      for (const auto &entry : other.buckets) expected += entry.second.size();
      ASSERT_EQ(filed, expected);
      for (const auto &entry : other.buckets) {
        std::vector<const LayoutWord *> listed;
        for (const LayoutWord *w = pool.bucketHead(entry.first); w; w = w->next) listed.push_back(w);
        std::vector<const reference::Word *> model(entry.second.begin(), entry.second.end());
        ASSERT_EQ(listed.size(), model.size()) << "bucket " << entry.first;
        bool numeric = true;
        for (const reference::Word *o : model) numeric = numeric && startIsNumber(*o);
        if (!numeric) {
          std::stable_sort(listed.begin(), listed.end(),
                           [](const LayoutWord *a, const LayoutWord *b) { return a->charIndex < b->charIndex; });
          std::stable_sort(model.begin(), model.end(), [](const reference::Word *a, const reference::Word *b) {
            return a->charIndex < b->charIndex;
          });
        }
        for (size_t i = 0; i < listed.size(); ++i) {
          compareWord(*listed[i], *model[i]);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }

  static std::string *pdfBytes;
  static PDFDoc *doc;
  static std::vector<std::shared_ptr<GfxFont>> *fonts;

  TextSettings settings;
  TextSettings *saved;
  LayoutPage real;
  reference::Page ref;
  std::map<const LayoutFontInfo *, int> ordinals;
  int knownFontCount = 0;
  int nextOrdinal = 0;
};

std::string *IntakeReferenceTest::pdfBytes = nullptr;
PDFDoc *IntakeReferenceTest::doc = nullptr;
std::vector<std::shared_ptr<GfxFont>> *IntakeReferenceTest::fonts = nullptr;

const double nan = std::nan("");
const double inf = std::numeric_limits<double>::infinity();

// Random numbers of every kind the intake meets: ordinary ones mostly, and
// zeros of both signs, NaN, infinities, huge and tiny values.
class Numbers {
 public:
  explicit Numbers(uint32_t seed) : rng(seed) {}

  int below(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  double hostile() {
    static const double values[] = {0.0, -0.0, nan, inf, -inf, 1e300, -1e300, 1e-300, 4.9e-324, 1e9, -1, 1};
    return values[below(sizeof values / sizeof values[0])];
  }
  // Mostly `usual`, sometimes a hostile value.
  double maybe(double usual, int oneIn = 40) { return below(oneIn) == 0 ? hostile() : usual; }

 private:
  std::mt19937 rng;
};

void setRotation(GfxState &state, Numbers &n, double pageHeight) {
  switch (n.below(8)) {
    case 0:
      state.setCTM(1, 0, 0, -1, 0, pageHeight);
      break;
    case 1:
      state.setCTM(0, 1, 1, 0, 0, 0);
      break;
    case 2:
      state.setCTM(-1, 0, 0, 1, 600, 0);
      break;
    case 3:
      state.setCTM(0, -1, -1, 0, 600, pageHeight);
      break;
    case 4: {
      double a = n.uniform(0, 2 * M_PI), s = n.uniform(0.1, 3);
      state.setCTM(s * std::cos(a), s * std::sin(a), s * std::sin(a), -s * std::cos(a), n.uniform(0, 600),
                   n.uniform(0, pageHeight));
      break;
    }
    case 5:
      state.setCTM(n.maybe(1, 3), n.maybe(0, 3), n.maybe(0, 3), n.maybe(-1, 3), n.maybe(0, 3), n.maybe(pageHeight, 3));
      break;
    case 6:
      state.setCTM(1, 0, 0, -1, -0.0, pageHeight);
      break;
    default:
      state.setCTM(2, 0, 0, -2, 0, pageHeight);
      break;
  }
}

void setTextMatrix(GfxState &state, Numbers &n) {
  static const double quarter[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
  if (n.below(4) == 0) {
    state.setTextMat(n.maybe(1, 4), n.maybe(0, 4), n.maybe(0, 4), n.maybe(1, 4), 0, 0);
  } else {
    const double *m = quarter[n.below(10) < 7 ? 0 : n.below(4)];
    double s = n.below(5) == 0 ? n.uniform(0.5, 2) : 1;
    state.setTextMat(m[0] * s, m[1] * s, m[2] * s, m[3] * s, 0, 0);
  }
}

TEST_F(IntakeReferenceTest, RandomStreamsGiveTheSameWordsAsTheStraightforwardIntake) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Numbers n(seed);
    double height = n.below(10) == 0 ? n.hostile() : 792;
    PDFRectangle box(0, 0, n.below(10) == 0 ? n.hostile() : 612, height);
    auto state = std::make_unique<GfxState>(72.0, 72.0, &box, 0, true);
    double pageHeight = state->getPageHeight();
    startPage(state.get());
    state->setFont(nullptr, 10);
    updateFont(state.get());
    for (int step = 0; step < 4000 && !HasFatalFailure(); ++step) {
      int kind = n.below(100);
      if (kind < 45) {
        // A run of characters along the text direction: continuing words,
        // spaces, line changes, now and then a reversed or split character.
        double x = n.uniform(0, 600), y = n.uniform(0, 800), advance = n.maybe(n.uniform(2, 8), 60);
        int count = n.below(40) + 1;
        for (int i = 0; i < count; ++i) {
          Unicode u[3] = {static_cast<Unicode>('a' + n.below(26)), 'b', 'c'};
          int uLen = 1;
          CharCode code = u[0];
          int pick = n.below(40);
          if (pick < 6) {
            u[0] = 32;
            code = 32;
          } else if (pick == 6) {
            uLen = 2;
          } else if (pick == 7) {
            uLen = 0;
          } else if (pick == 8) {
            uLen = 3;
          } else if (pick == 9) {
            code = 32;  // a code 32 that is not a space
          } else if (pick < 14) {
            // A mark drawn as a glyph of its own, over the letter before or
            // after it, beside them, raised or not; now and then a dotless
            // i under it.
            static const Unicode drawnMarks[] = {0xB4, 0x60, 0xB8, 0x2C7, 0x301, 0x64E, 0x5B0, 0x5BC};
            u[0] = drawnMarks[n.below(8)];
            code = 200;
          } else if (pick == 14) {
            u[0] = 0x131;
          } else if (pick < 17) {
            // Right-to-left letters, one a glyph with its dagesh.
            u[0] = pick == 15 ? 0x628 : 0x5D1;
            u[1] = 0x5BC;
            uLen = n.below(2) + 1;
          }
          double dx = advance, dy = 0;
          if (n.below(60) == 0) dx = -advance;
          if (n.below(80) == 0) dy = n.uniform(-3, 3);
          double along = x + i * advance + (n.below(30) == 0 ? n.uniform(-3, 3) : 0);
          double across = y + (n.below(40) == 0 ? n.uniform(-2, 2) : 0);
          if (code == 200) {
            along = x + (i + n.uniform(-1.5, 1.5)) * advance;
            if (n.below(4) == 0) dx = 0;
            if (n.below(4) == 0) across += n.uniform(-8, 8);
          }
          addChar(state.get(), along, across, dx, dy, code, u, uLen);
        }
      } else if (kind < 60) {
        // One character anywhere, any advance, any mapping.
        Unicode u[4] = {static_cast<Unicode>(n.below(3) == 0 ? 32 : 'A' + n.below(26)), 0x5D0, 0x20, 'z'};
        static const int lengths[] = {0, 1, 1, 1, 2, 3, 4, -1};
        int uLen = lengths[n.below(8)];
        double x = n.maybe(n.uniform(-10, 620), 15), y = n.maybe(n.uniform(-10, 800), 15);
        double dx = n.maybe(n.uniform(-8, 8), 15), dy = n.maybe(n.below(3) == 0 ? n.uniform(-8, 8) : 0, 15);
        CharCode code = n.below(4) == 0 ? 32 : 'A';
        addChar(state.get(), x, y, dx, dy, code, n.below(10) == 0 ? nullptr : u, uLen);
      } else if (kind < 68) {
        setRotation(*state, n, pageHeight);
        if (n.below(2)) updateFont(state.get());
      } else if (kind < 76) {
        setTextMatrix(*state, n);
        if (n.below(4)) updateFont(state.get());
      } else if (kind < 84) {
        int pick = n.below(static_cast<int>(fonts->size()) + 2);
        std::shared_ptr<GfxFont> font = pick < static_cast<int>(fonts->size()) ? (*fonts)[pick] : nullptr;
        state->setFont(font, n.maybe(n.below(3) == 0 ? n.uniform(0.5, 40) : 10, 20));
        updateFont(state.get());
      } else if (kind < 90) {
        state->setCharSpace(n.below(3) == 0 ? n.maybe(n.uniform(-1, 2), 10) : 0);
        state->setWordSpace(n.below(3) == 0 ? n.maybe(n.uniform(-1, 4), 10) : 0);
        state->setHorizScaling(n.below(4) == 0 ? n.maybe(n.uniform(0.5, 1.5), 10) : 1);
      } else if (kind < 93) {
        // Tiny characters, kept or counted against the limit by the setting.
        settings.setTextKeepTinyChars(n.below(2));
        double x = n.uniform(0, 600), y = n.uniform(0, 800);
        for (int i = 0, count = n.below(30) + 1; i < count; ++i) {
          Unicode u = static_cast<Unicode>('a' + i % 26);
          addChar(state.get(), x + 0.01 * i, y, 0.01, 0, u, &u, 1);
        }
      } else if (kind < 95) {
        if (n.below(2))
          updateFont(nullptr);
        else
          addChar(nullptr, 0, 0, 1, 0, 'a', nullptr, 0);
      } else if (kind < 99 || n.below(10) != 0) {
        // Nothing: pages hold a few thousand steps.
      } else if (n.below(3) != 0) {
        // A new page, now and then with a box that is not a finite size.
        endPage();
        PDFRectangle next(0, 0, n.below(6) == 0 ? n.hostile() : 612, n.below(6) == 0 ? n.hostile() : 792);
        auto fresh = std::make_unique<GfxState>(72.0, 72.0, &next, 90 * n.below(4), true);
        fresh->setFont(state->getFont(), state->getFontSize());
        state = std::move(fresh);
        pageHeight = state->getPageHeight();
        startPage(state.get());
        updateFont(state.get());
      } else {
        endPage();
      }
    }
    endPage();
  }
}

TEST_F(IntakeReferenceTest, CharactersAtNegativeZeroMatch) {
  // X = 1 * -0 + -0 * y + -0 is -0: characters of zero, negative zero and
  // positive advance there, each continuing the word.
  PDFRectangle box(0, 0, 612, 792);
  GfxState state(72, 72, &box, 0, true);
  state.setCTM(1, 0, -0.0, -1, -0.0, 792);
  state.setFont(nullptr, 10);
  startPage(&state);
  updateFont(&state);
  settings.setTextKeepTinyChars(true);
  for (double advance : {0.0, -0.0, 5.0}) {
    for (int i = 0; i < 4; ++i) {
      Unicode u = static_cast<Unicode>('a' + i);
      addChar(&state, -0.0, 100, advance, 0, u, &u, 1);
    }
    Unicode space = 32;
    addChar(&state, -0.0, 100, advance, 0, 32, &space, 1);
  }
  endPage();
}

TEST_F(IntakeReferenceTest, CharacterCountersStopAtTheLimitAlike) {
  // The page's character counter reaches INT_MAX within a word, at a space
  // ending one, and before a word begins; the open word's span stops with it
  // (or, begun at the limit, counts on by itself).
  PDFRectangle box(0, 0, 612, 792);
  GfxState state(72, 72, &box, 0, true);
  state.setCTM(1, 0, 0, -1, 0, 792);
  state.setFont(nullptr, 10);
  for (int below : {0, 1, 2, 5, 9}) {
    SCOPED_TRACE(below);
    startPage(&state);
    updateFont(&state);
    real.nextCharIndex = INT_MAX - below;
    ref.nextCharIndex = INT_MAX - below;
    const char *text = "ab cdefgh  ij k";
    for (int i = 0; text[i]; ++i) {
      Unicode u = static_cast<Unicode>(text[i]);
      addChar(&state, 100 + 5 * i, 692, 5, 0, u, &u, 1);
    }
    Unicode pair[2] = {'x', 'y'};
    addChar(&state, 180, 692, 5, 0, 'x', pair, 2);
    addChar(&state, 185, 692, 5, 0, 'z', pair, 0);
    addChar(&state, 190, 692, 5, 0, 'z', pair + 1, 1);
    EXPECT_EQ(real.nextCharIndex, INT_MAX);
    endPage();
  }
}

TEST_F(IntakeReferenceTest, ReversedCharacterAfterARotationChangeTakesTheStatesRotation) {
  // A rotation 0 word, then the text matrix turns a quarter: a character
  // at the word's end drawn backwards on the same baseline does not break
  // the word by position, is reversed by the open word's rotation, and its
  // word reads in the state's new direction.
  PDFRectangle box(0, 0, 612, 792);
  GfxState state(72, 72, &box, 0, true);
  state.setCTM(1, 0, 0, -1, 0, 792);
  state.setFont(nullptr, 10);
  for (bool withFontUpdate : {false, true}) {
    state.setTextMat(1, 0, 0, 1, 0, 0);
    startPage(&state);
    updateFont(&state);
    Unicode a = 'a', b = 'b', c = 'c', d = 'd';
    addChar(&state, 100, 692, 5, 0, 'a', &a, 1);
    Unicode space = 32;
    addChar(&state, 105, 692, 5, 0, 32, &space, 1);
    addChar(&state, 110, 692, 5, 0, 'b', &b, 1);
    addChar(&state, 115, 692, 5, 0, 'c', &c, 1);
    state.setTextMat(0, -1, 1, 0, 0, 0);
    if (withFontUpdate) updateFont(&state);
    ASSERT_NE(real.openWord, nullptr);
    EXPECT_EQ(real.openWord->rotation, 0);
    addChar(&state, 120, 692, -5, 0, 'd', &d, 1);
    ASSERT_NE(real.openWord, nullptr);
    EXPECT_NE(real.openWord->rotation, 0);
    endPage();
  }
}

TEST_F(IntakeReferenceTest, PointsAtInfinityOnAnInfinitePageAreDropped) {
  // The page test passes a point at +infinity on a page of infinite size;
  // such a point is still dropped, and so is one whose transform overflows.
  for (double width : {inf, 612.0}) {
    for (double height : {inf, 792.0}) {
      PDFRectangle box(0, 0, width, height);
      GfxState state(72, 72, &box, 0, true);
      state.setCTM(1, 0, 0, 1, 0, 0);
      state.setFont(nullptr, 10);
      startPage(&state);
      updateFont(&state);
      Unicode u = 'a';
      addChar(&state, inf, 100, 5, 0, 'a', &u, 1);
      addChar(&state, 100, inf, 5, 0, 'a', &u, 1);
      addChar(&state, 1e308, 100, 5, 0, 'a', &u, 1);
      state.setCTM(4, 0, 0, 4, 0, 0);
      addChar(&state, 1e308, 100, 5, 0, 'a', &u, 1);
      addChar(&state, 100, 1e308, 5, 0, 'a', &u, 1);
      addChar(&state, 100, 100, 5, 0, 'a', &u, 1);
      EXPECT_EQ(real.nextCharIndex, 1 + (std::isinf(width) ? 1 : 0));
      endPage();
    }
  }
}

TEST_F(IntakeReferenceTest, WordsBegunInEveryStateMatch) {
  // Each stream begins words after nothing, after a break and after a
  // space, in states reading in each rotation (the text matrix turned
  // between two characters), forward and backward, with and without a font
  // update since the page began.
  static const double quarter[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
  struct Step {
    int turn;         // text matrix: quarter[turn]
    double x, y, dx;  // text space
    Unicode u;
  };
  const std::vector<std::vector<Step>> streams = {
      {{0, 100, 500, 5, 'a'}, {0, 105, 500, 5, 'b'}, {0, 300, 500, 5, 'c'}, {0, 305, 500, 5, 'd'}},
      {{0, 100, 500, -5, 'a'}, {0, 95, 500, -5, 'b'}, {0, 300, 500, 5, 'c'}, {0, 100, 400, -5, 'd'}},
      {{0, 100, 500, 5, 'a'}, {0, 105, 500, 5, 32}, {0, 110, 500, -5, 'b'}, {0, 115, 500, 5, 32}, {0, 120, 500, 5, 'c'}},
      {{0, 100, 500, 5, 'a'}, {1, 300, 500, 5, 'b'}, {1, 300, 505, 5, 'c'}, {0, 300, 300, 5, 'd'}},
      {{1, 100, 500, 5, 'a'}, {2, 100, 600, 5, 'b'}, {3, 200, 500, 5, 'c'}, {0, 100, 500, 5, 'd'}, {0, 105, 500, 5, 'e'}},
      {{2, 300, 500, 5, 'a'}, {2, 300, 500, -5, 'b'}, {0, 400, 500, 5, 32}, {3, 100, 100, -5, 'c'}, {0, 50, 50, 0, 'd'}},
      {{0, 100, 500, 5, 'a'}, {0, 100.2, 500, 5, 'b'}, {0, 100, 500, 5, 'c'}, {0, 100, 500, -0.0, 'd'}},
  };
  PDFRectangle box(0, 0, 612, 792);
  for (bool fontFirst : {false, true}) {
    for (size_t k = 0; k < streams.size(); ++k) {
      SCOPED_TRACE(k);
      GfxState state(72, 72, &box, 0, true);
      state.setCTM(1, 0, 0, -1, 0, 792);
      state.setFont((*fonts)[k % fonts->size()], 10);
      startPage(&state);
      if (fontFirst) updateFont(&state);
      for (const Step &step : streams[k]) {
        const double *m = quarter[step.turn];
        state.setTextMat(m[0], m[1], m[2], m[3], 0, 0);
        addChar(&state, step.x, step.y, step.dx * m[0], step.dx * m[1], step.u, &step.u, 1);
        if (HasFatalFailure()) return;
      }
      endPage();
    }
  }
}

TEST_F(IntakeReferenceTest, TinyCharacterLimitIsCrossedAlike) {
  PDFRectangle box(0, 0, 612, 792);
  GfxState state(72, 72, &box, 0, true);
  state.setFont(nullptr, 10);
  startPage(&state);
  updateFont(&state);
  settings.setTextKeepTinyChars(false);
  for (int i = 0; i < LayoutPage::tinyCharLimit + 40; ++i) {
    Unicode u = i % 50 == 49 ? 32 : 'a';
    real.addChar(&state, 50 + 0.01 * (i % 1000), 100 + i / 1000, 0.01, 0, u, &u, 1);
    ref.addChar(&state, 50 + 0.01 * (i % 1000), 100 + i / 1000, 0.01, 0, u, &u, 1);
  }
  compareState();
  Unicode z = 'Z';
  addChar(&state, 400, 100, 5, 0, 'Z', &z, 1);
  endPage();
}

TEST_F(IntakeReferenceTest, LongWordsGrowPastTheInlineCharacters) {
  PDFRectangle box(0, 0, 612, 792);
  GfxState state(72, 72, &box, 0, true);
  state.setCTM(1, 0, 0, -1, 0, 792);
  state.setFont((*fonts)[0], 10);
  for (int rotation : {0, 1, 2, 3}) {
    static const double quarter[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
    const double *m = quarter[rotation];
    state.setTextMat(m[0], m[1], m[2], m[3], 0, 0);
    startPage(&state);
    updateFont(&state);
    for (int i = 0; i < 70; ++i) {
      Unicode u = static_cast<Unicode>('a' + i % 26);
      double step = 4.0 * i;
      // Along the reading direction of the rotation in text space.
      addChar(&state, 300 + m[0] * step, 400 + m[1] * step, 4 * m[0], 4 * m[1], u, &u, 1);
    }
    endPage();
  }
}

}  // namespace
}  // namespace kestrel
