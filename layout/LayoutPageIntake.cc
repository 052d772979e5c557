// The page record and its character intake: drawn characters into words, and
// finished words into the pool of their rotation.
#include <GfxFont.h>
#include <GfxState.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/Memory.h"
#include "layout/LayoutBlock.h"
#include "layout/LayoutFlow.h"
#include "layout/LayoutMarks.h"
#include "layout/UnicodeDirection.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutPageIntake.h"
#include "layout/LayoutWord.h"
#include "layout/LayoutWordPool.h"

namespace kestrel {

namespace {

constexpr int initialFontCapacity = 8;

using intake::countUp;

bool isType3(const GfxFont *font) { return font && font->getType() == fontType3; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Type 3 glyphs are drawn in their own units; guess their scale from the
// width of a typical glyph.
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

// The font size of text drawn in this state, in device units.
double stateFontSize(const GfxState *state, const GfxFont *font) {
  const double *c = state->getCTM();
  const double *t = state->getTextMat();
  double s = state->getFontSize();
  double x1 = t[2] * s;
  double y1 = t[3] * s;
  double x2 = c[0] * x1 + c[2] * y1;
  double y2 = c[1] * x1 + c[3] * y1;
  double size = std::sqrt(x2 * x2 + y2 * y2);

  if (isType3(font)) size = type3FontSize(static_cast<const Gfx8BitFont *>(font), size);

  // A size that is not a finite number (huge matrices, NaN operands) would
  // spread into every word box; such text is treated as having no size.
  if (!std::isfinite(size)) size = 0;
  return size;
}

}  // namespace

LayoutPage::LayoutPage() {
  for (LayoutWordPool *&pool : pools) pool = layoutNew<LayoutWordPool>();
  fonts = layoutArray<LayoutFontInfo *>(initialFontCapacity);
  fontCapacity = initialFontCapacity;
}

// Allocates nothing: the page may go because memory ran out.
LayoutPage::~LayoutPage() { release(); }

void LayoutPage::release() {
  openWord = nullptr;
  heldMark.held = false;
  lastTakenNext = -1;
  lastJoinNext = -1;

  for (LayoutWordPool *&pool : pools) {
    delete pool;
    pool = nullptr;
  }
  while (flows) {
    LayoutFlow *flow = flows;
    flows = flow->next;
    flow->next = nullptr;
    delete flow;
  }
  // The flows owned the blocks; the array only pointed at them.
  layoutFree(blocks);
  blocks = nullptr;
  blockCount = 0;
  words.clear();

  // Words are gone, so no word points at a font record any more.
  for (int i = 0; i < fontCount; ++i) delete fonts[i];
  layoutFree(fonts);
  fonts = nullptr;
  fontCount = 0;
  fontCapacity = 0;
  retiredFontCount = 0;

  currentFontSize = 0;
  currentAscent = 0;
  currentDescent = 0;
  nextCharIndex = 0;
  currentFont = nullptr;
  tinyCharCount = 0;
}

void LayoutPage::clear() {
  release();
  for (LayoutWordPool *&pool : pools) pool = layoutNew<LayoutWordPool>();
  fonts = layoutArray<LayoutFontInfo *>(initialFontCapacity);
  fontCapacity = initialFontCapacity;
}

void LayoutPage::startPage(const GfxState *state) {
  clear();
  if (state) {
    pageWidth = state->getPageWidth();
    pageHeight = state->getPageHeight();
  } else {
    pageWidth = 0;
    pageHeight = 0;
  }
  // A coordinate of at least 0 (and not NaN) is at most the limit exactly
  // when it is at most the page size and below +infinity; a NaN size stays
  // NaN, which nothing is at most.
  charXLimit = pageWidth >= HUGE_VAL ? DBL_MAX : pageWidth;
  charYLimit = pageHeight >= HUGE_VAL ? DBL_MAX : pageHeight;
}

void LayoutPage::updateFont(const GfxState *state) {
  currentFont = nullptr;
  for (int i = retiredFontCount; i < fontCount; ++i) {
    LayoutFontInfo *record = fonts[i];
    if (record->matches(state)) {
      currentFont = record;
      break;
    }
    // Held by this record alone, the font is gone from the library: retire
    // the record out of the scanned part. At most one record matches, so
    // the order of the others does not matter.
    if (record->font && record->font.use_count() == 1) {
      record->retire();
      fonts[i] = fonts[retiredFontCount];
      fonts[retiredFontCount++] = record;
    }
  }
  std::shared_ptr<GfxFont> font = state ? state->getFont() : nullptr;
  if (!currentFont) {
    if (fontCount == fontCapacity) {
      if (fontCapacity > INT_MAX / 2) outOfMemory();
      fonts = layoutGrow(fonts, static_cast<size_t>(fontCapacity) * 2);
      fontCapacity *= 2;
    }
    currentFont = layoutNew<LayoutFontInfo>(font);
    fonts[fontCount++] = currentFont;
  }

  if (!state) {
    currentFontSize = 0;
  } else {
    currentFontSize = stateFontSize(state, font.get());
  }
  // The record and size stay current until the next update (the record
  // cannot be retired while current) or the page's end.
  currentAscent = LayoutWord::ascentOf(currentFont, currentFontSize);
  currentDescent = LayoutWord::descentOf(currentFont, currentFontSize);
}

namespace {

// The reading direction of a word begun in this state: from the text space
// to device space transform (with a Type 3 font's own matrix).
inline int wordRotation(const GfxState *state) {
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

// Whether a character of device advance (W, H) runs against the reading
// direction of `rotation`.
inline bool againstReading(int rotation, double W, double H) {
  return withRotation(rotation, [&](auto R) { return alongReading<decltype(R)::value>(W, H) < 0; });
}

// Whether `mark` sits over or under `letter`, both read in `rotation`, at
// font size `size`: its middle lies between the letter's edges along the
// reading direction, and its baseline near the letter's (marks::edgeReach,
// marks::baselineReach). A spacing accent beside a letter (a backtick
// before a word, an apostrophe after one) has its middle past the edge. A
// mark belongs to the letter drawn before it (the order of typed text)
// wherever it touches it, but to the letter drawn after it (TeX's accent,
// right-to-left text drawn in visual order) only when it lies clearly
// inside it: a mark of no advance on that letter's near edge was drawn at
// the pen position after something else.
// The letter is drawn at device point (letterX, letterY) and ends at
// `letterEnd` along the reading direction.
// A letter drawn first takes a mark as far as `lead` (a fraction of the
// size) before its near edge.
bool sitsOn(int rotation, const LayoutPage::DrawnGlyph &mark, double letterX, double letterY, double letterEnd,
            double size, bool letterDrawnFirst, double lead = marks::edgeReach) {
  return withRotation(rotation, [&](auto R) {
    constexpr int r = decltype(R)::value;
    const double middle = alongReading<r>(mark.X + mark.W / 2, mark.Y + mark.H / 2);
    double nearEdge = alongReading<r>(letterX, letterY);
    double farEdge = letterEnd;
    if (farEdge < nearEdge) std::swap(nearEdge, farEdge);
    const double reach = marks::edgeReach * size;
    const bool pastNearEdge = letterDrawnFirst ? middle >= nearEdge - lead * size : middle > nearEdge + reach;
    if (!(pastNearEdge && middle <= farEdge + reach)) return false;
    return std::fabs(acrossReading<r>(mark.X, mark.Y) - acrossReading<r>(letterX, letterY)) <=
           marks::baselineReach * size;
  });
}

// Where a glyph drawn at (X, Y) with advance (W, H) ends along the reading
// direction of `rotation`.
double endAlong(int rotation, double X, double Y, double W, double H) {
  return withRotation(rotation, [&](auto R) { return alongReading<decltype(R)::value>(X + W, Y + H); });
}

double wordEndAlong(const LayoutWord &w) {
  return withRotation(w.rotation, [&](auto R) { return farEndAlong<decltype(R)::value>(w); });
}

// Whether u is a letter a mark can sit on.
bool takesMarks(Unicode u) { return marks::isLetter(u) && !marks::isMarkGlyph(u); }

// Whether the uLen characters of one glyph are a letter a mark can sit on,
// with the combining marks it carries.
bool isLetterWithMarks(const Unicode *u, int uLen) {
  if (!takesMarks(u[0])) return false;
  for (int i = 1; i < uLen; ++i)
    if (u[i] < 0x300 || marks::combiningFormOf(u[i]) != u[i]) return false;
  return true;
}

}  // namespace

int LayoutPage::WordStart::rotationOf() const { return state ? wordRotation(state) : rotation; }

void LayoutPage::WordStart::farEdge(double *X, double *Y) const {
  if (!state) {
    *X = farX;
    *Y = farY;
    return;
  }
  const double *c = state->getCTM();
  double fx = x + ownDx, fy = y + ownDy;
  *X = c[0] * fx + c[2] * fy + c[4];
  *Y = c[1] * fx + c[3] * fy + c[5];
}

LayoutPage::WordStart LayoutPage::WordStart::taken() const {
  WordStart t{nullptr, x, y, ownDx, ownDy};
  t.rotation = rotationOf();
  farEdge(&t.farX, &t.farY);
  return t;
}

void LayoutPage::endWord() {
  if (!openWord) return;
  LayoutWord *word = openWord;
  openWord = nullptr;
  addWord(word);
}

void LayoutPage::addWord(LayoutWord *word) {
  // An empty word (a character that mapped to nothing) is left out.
  if (word->charCount == 0) return;
  pools[word->rotation]->addWord(word);
}

void LayoutPage::addChar(const GfxState *state, double x, double y, double dx, double dy, CharCode code,
                         const Unicode *u, int uLen) {
  takeChar(state, x, y, dx, dy, code, u, uLen);
}

void LayoutPage::addCharToWord(const WordStart &start, double X, double Y, double W, double H, const Unicode *u,
                               int uLen) {
  LayoutWord *w = openWord;
  if (uLen == 1 && u[0] == 32) {
    if (w) {
      countUp(w->charSpan);
      countUp(nextCharIndex);
      endWord();
    } else {
      // A word begun for the space alone would be empty and dropped at
      // once: only the font record it would have made remains.
      if (!currentFont && start.state) updateFont(start.state);
      countUp(nextCharIndex);
    }
    return;
  }

  // A word is begun only for a character that is kept: a word begun for a
  // dropped one would stay open and empty, and the next character, wherever
  // it lies, would join it on the dropped one's baseline.
  bool begin;
  bool continuesRun = false;
  if (!w) {
    begin = true;
    lastCharBroke = false;
  } else if (w->charCount > 0) {
    bool apart = intake::isApart(*w, X, Y);
    begin = apart || lastCharBroke;
    // Begun only because the run broke earlier: w would have taken it.
    continuesRun = !apart && lastCharBroke;
    lastCharBroke = begin;
  } else {
    begin = false;
    lastCharBroke = false;
  }

  // A new word reads in the state's direction, an open one in its own. A
  // character drawn against the reading direction is stored from its far
  // edge with a positive advance, in a word of its own.
  int rotation = begin ? start.rotationOf() : w->rotation;
  bool reversed = againstReading(rotation, W, H);
  LayoutWord *finished = nullptr;
  if (begin || reversed) {
    // What ending the open word and beginning one at (X, Y) and, for a
    // reversed character, ending that empty word again and beginning one at
    // the far edge, leaves: the open word filed (or dropped when empty) and
    // one new word. The new word is made first; filing does not depend on it.
    if (!currentFont && start.state) updateFont(start.state);
    double startX = X, startY = Y;
    if (reversed) {
      start.farEdge(&startX, &startY);
      X = X + W;
      Y = Y + H;
      W = -W;
      H = -H;
    }
    // The reversed test read an open word's own rotation; the new word
    // takes the state's, which may differ.
    if (!begin) rotation = start.rotationOf();
    finished = w;
    w = words.make(LayoutWord::DeviceStart{}, rotation, startX, startY, nextCharIndex, currentFont,
                   currentFontSize);
    // A reversed character begins a word of its own in any case.
    w->continuesRun = continuesRun && !reversed;
    openWord = w;
  }

  if (uLen == 1) {
    if (rotation == 0)
      w->addCharRotated<0>(X, Y, W, H, u[0]);
    else
      w->addChar(X, Y, W, H, u[0]);
  } else {
    if (uLen != 0) {
      double r = 1.0 / uLen;
      W = W * r;
      H = H * r;
    }
    for (int i = 0; i < uLen; ++i) w->addChar(X + i * W, Y + i * H, W, H, u[i]);
  }

  countUp(w->charSpan);
  countUp(nextCharIndex);
  if (uLen == 1) {
    noteTaken(X, Y);
  } else if (uLen > 1 && isLetterWithMarks(u, uLen)) {
    // One glyph for a letter and its marks (a Hebrew letter with its dagesh):
    // a further mark may sit on the letter.
    noteTaken(X, Y);
    lastJoinAt = w->charCount - uLen;
    lastJoinNext = nextCharIndex;
  }
  if (finished) addWord(finished);
}

void LayoutPage::beginWordWith(const GfxState *state, double x, double y, double ownDx, double ownDy, double X,
                               double Y, double W, double H, const Unicode *u, LayoutWord *finished,
                               bool continuesRun) {
  // A character of negative advance reads against rotation 0.
  if (!currentFont || W < 0 || wordRotation(state) != 0) {
    addCharToWord(WordStart{state, x, y, ownDx, ownDy}, X, Y, W, H, u, 1);
    return;
  }
  lastCharBroke = finished != nullptr;
  LayoutWord *w = words.make(LayoutWord::DeviceStart{}, 0, X, Y, nextCharIndex, currentFont, currentFontSize,
                             currentAscent, currentDescent);
  w->continuesRun = continuesRun;
  openWord = w;
  w->appendRotated<0>(X, Y, W, H, u[0]);
  countUp(w->charSpan);
  countUp(nextCharIndex);
  noteTaken(X, Y);
  if (finished) addWord(finished);
}

void LayoutPage::takeMark(const WordStart &start, double X, double Y, double W, double H, Unicode drawn) {
  const Unicode combining = marks::combiningFormOf(drawn);
  const DrawnGlyph mark{X, Y, W, H, drawn};
  LayoutWord *w = openWord;
  int at = -1;
  if (w && lastJoinNext == nextCharIndex) {
    at = lastJoinAt;
  } else if (w && lastTakenNext == nextCharIndex) {
    at = w->charCount - 1;
  }
  const bool onLetterBefore = at >= 0 && takesMarks(w->chars[at]) &&
                              sitsOn(w->rotation, mark, lastTakenX, lastTakenY, wordEndAlong(*w), currentFontSize,
                                     true) &&
                              marks::goesOn(drawn, w->chars + at, w->charCount - at);
  // Right-to-left text drawn in visual order has each letter's marks drawn
  // just before it, around the edge it shares with the letter drawn before:
  // such a mark waits for the next letter and joins the one before only
  // when the next does not take it.
  const bool rightToLeft = onLetterBefore && unicodeTypeR(w->chars[at]);
  if (onLetterBefore && !rightToLeft) {
    joinMark(w, at, combining);
    return;
  }
  if (!currentFont && start.state) updateFont(start.state);
  const WordStart taken = start.taken();
  heldMark.held = true;
  heldMark.glyph = mark;
  heldMark.combining = combining;
  heldMark.letterBeforeAt = rightToLeft ? at : -1;
  heldMark.letterBeforeWord = w;
  heldMark.letterBeforeX = lastTakenX;
  heldMark.letterBeforeY = lastTakenY;
  heldMark.startRotation = taken.rotation;
  heldMark.startFarX = taken.farX;
  heldMark.startFarY = taken.farY;
  heldMark.font = currentFont;
  heldMark.fontSize = currentFontSize;
  heldMark.ascent = currentAscent;
  heldMark.descent = currentDescent;
}

void LayoutPage::takeAfterHeldMark(const WordStart &start, double X, double Y, double W, double H, const Unicode *u,
                                   int uLen) {
  if (uLen >= 1 && isLetterWithMarks(u, uLen) && marks::goesOn(heldMark.glyph.u, u, uLen) &&
      heldMarkSitsOn(X, Y, W, H, u[0])) {
    heldMark.held = false;
    addCharToWord(start, X, Y, W, H, u, uLen);
    LayoutWord *w = openWord;
    if (w && lastTakenNext == nextCharIndex) joinMark(w, w->charCount - uLen, heldMark.combining);
    return;
  }
  releaseHeldMark();
  if (uLen == 1 && u[0] != 32 && marks::isMarkGlyph(u[0])) {
    takeMark(start, X, Y, W, H, u[0]);
  } else {
    addCharToWord(start, X, Y, W, H, u, uLen);
  }
}

bool LayoutPage::heldMarkSitsOn(double X, double Y, double W, double H, Unicode letter) const {
  const int rotation = heldMark.startRotation;
  const double end = endAlong(rotation, X, Y, W, H);
  const double size = heldMark.fontSize;
  // A letter of right-to-left text drawn in visual order comes after its
  // marks: the drawing order settles which letter a mark on its edge is on.
  if (!unicodeTypeR(letter)) return sitsOn(rotation, heldMark.glyph, X, Y, end, size, false);
  if (heldMark.letterBeforeAt >= 0) {
    // Visual order puts this letter past the one before, on the same line;
    // text drawn in reading order draws a mark after its letter, and the
    // letter before keeps it.
    const DrawnGlyph letterPoint{X, Y, 0, 0, letter};
    if (!sitsOn(rotation, letterPoint, heldMark.letterBeforeX, heldMark.letterBeforeY, end, size, true))
      return false;
    // Drawn between the letter before and this one: over either of them.
    if (sitsOn(rotation, heldMark.glyph, heldMark.letterBeforeX, heldMark.letterBeforeY, end, size, true))
      return true;
  }
  return sitsOn(rotation, heldMark.glyph, X, Y, end, size, true, marks::rightToLeftLead);
}

void LayoutPage::releaseHeldMark() {
  if (!heldMark.held) return;
  heldMark.held = false;
  LayoutWord *w = openWord;
  if (heldMark.letterBeforeAt >= 0 && w == heldMark.letterBeforeWord &&
      (lastJoinNext == nextCharIndex || lastTakenNext == nextCharIndex)) {
    joinMark(w, heldMark.letterBeforeAt, heldMark.combining);
    return;
  }
  // As it was drawn, in the font it was drawn in.
  WordStart start{nullptr, 0, 0, 0, 0};
  start.rotation = heldMark.startRotation;
  start.farX = heldMark.startFarX;
  start.farY = heldMark.startFarY;
  std::swap(currentFont, heldMark.font);
  std::swap(currentFontSize, heldMark.fontSize);
  std::swap(currentAscent, heldMark.ascent);
  std::swap(currentDescent, heldMark.descent);
  const DrawnGlyph &g = heldMark.glyph;
  addCharToWord(start, g.X, g.Y, g.W, g.H, &g.u, 1);
  std::swap(currentFont, heldMark.font);
  std::swap(currentFontSize, heldMark.fontSize);
  std::swap(currentAscent, heldMark.ascent);
  std::swap(currentDescent, heldMark.descent);
}

void LayoutPage::joinMark(LayoutWord *w, int at, Unicode combining) {
  w->chars[at] = marks::letterUnder(w->chars[at], combining);
  w->addMark(combining);
  intake::countUpWithSpan(nextCharIndex, w->charSpan);
  // A further mark may sit on the same letter.
  lastJoinAt = at;
  lastJoinNext = nextCharIndex;
}

void LayoutPage::endPage() {
  releaseHeldMark();
  endWord();
}

}  // namespace kestrel
