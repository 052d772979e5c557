// The layout engine's per-page state: character intake into words and pools,
// coalescing into blocks and flows, and the page's text output.
#pragma once

#include <CharTypes.h>

#include "layout/LayoutWordStore.h"
#include "layout/TypedText.h"

class GfxState;
class UnicodeMap;

namespace kestrel {

class LayoutBlock;
class LayoutFlow;
class LayoutFontInfo;
class LayoutWord;
class LayoutWordPool;

// Output function of emitText: one call per piece. The bytes are consumed
// before it returns; they need not be zero-terminated.
using TextSink = void (*)(void *outputTarget, const char *bytes, int length);

// How emitText writes a page: every character, space and separator through
// `encoding` (no map: the page writes nothing), lines ended by `endOfLine`,
// and a page break after the page when `pageBreaks` is set.
struct LayoutTextFormat {
  enum EndOfLine { lineFeed, carriageReturnLineFeed, carriageReturn };

  const UnicodeMap *encoding = nullptr;
  EndOfLine endOfLine = lineFeed;
  bool pageBreaks = true;
};

// A growable byte string for one line piece; always NUL-terminated past length.
class LayoutByteString {
 public:
  LayoutByteString() = default;
  ~LayoutByteString();
  LayoutByteString(const LayoutByteString &) = delete;
  LayoutByteString &operator=(const LayoutByteString &) = delete;

  void append(const char *bytes, int count);
  void clear() { length = 0; if (data) data[0] = 0; }
  const char *bytes() const { return data ? data : ""; }

  char *data = nullptr;
  int length = 0;
  int capacity = 0;
};

class LayoutPage {
 public:
  // Intake constants.
  static constexpr double tinyCharSize = 3;
  static constexpr int tinyCharLimit = 50000;
  static constexpr double baselineTolerance = 0.5;
  static constexpr double wordBreakSpace = 0.1;
  static constexpr double overlapLimit = 0.2;
  static constexpr double type3MWidthFactor = 1.6666666666666667;
  static constexpr double type3LetterWidthFactor = 2;

  LayoutPage();
  ~LayoutPage();
  LayoutPage(const LayoutPage &) = delete;
  LayoutPage &operator=(const LayoutPage &) = delete;

  // Intake.
  void startPage(const GfxState *state);
  void updateFont(const GfxState *state);
  void addChar(const GfxState *state, double x, double y, double dx, double dy, CharCode code, const Unicode *u,
               int uLen);
  // addChar itself, inline in layout/LayoutPageIntake.h.
  inline void takeChar(const GfxState *state, double x, double y, double dx, double dy, CharCode code,
                       const Unicode *u, int uLen);
  void endPage();
  // Drops everything the page holds and makes it ready for the next page.
  void clear();
  // Frees everything the page holds, allocating nothing (the destructor, or
  // memory running out); the page takes characters again after clear().
  void release();

  // Coalescing: pools into blocks, lines and flows in reading order.
  void buildLayout();
  // Its last step: the blocks (in row order, corridors narrowed) into flows.
  void buildFlows();

  // Text output: one call of outputFunction per line piece and separator.
  void emitText(void *outputTarget, TextSink outputFunction, const LayoutTextFormat &format);
  void encodeFragment(const Unicode *chars, int count, const UnicodeMap *map, LayoutByteString *linePiece);

  // Used inside the intake.
  struct WordStart;  // layout/LayoutPageIntake.h
  // A glyph as drawn: the device point of its near edge on the baseline,
  // its device advance, its code point.
  struct DrawnGlyph {
    double X = 0, Y = 0, W = 0, H = 0;
    Unicode u = 0;
  };
  // addChar past the page, finiteness and tiny-character tests: the
  // character at device point (X, Y) with device advance (W, H) into the
  // open word or a new one begun as `start` says.
  void addCharToWord(const WordStart &start, double X, double Y, double W, double H, const Unicode *u, int uLen);
  // addCharToWord for a character of one code point, not a space, known to
  // begin a word: `finished` is the open word it ends, or null when there
  // is none; `continuesRun` when the character begins it only because the
  // run broke earlier. Takes the common case (a state reading in rotation 0,
  // forward) itself and passes the rest on to addCharToWord.
  void beginWordWith(const GfxState *state, double x, double y, double ownDx, double ownDy, double X, double Y,
                     double W, double H, const Unicode *u, LayoutWord *finished, bool continuesRun);
  void endWord();
  void addWord(LayoutWord *word);
  // Marks drawn as glyphs of their own (layout/LayoutMarks.h). takeMark: a
  // mark glyph joins the letter taken just before when it sits on it, else
  // it is held back for the next character (so is one on a right-to-left
  // letter, whose marks are drawn before it). takeAfterHeldMark: the next
  // character, which the held mark joins when it sits on it (a letter drawn
  // after its accent, as TeX does), or which follows the mark taken as the
  // character it was drawn as. releaseHeldMark: joins the held mark to the
  // right-to-left letter before it that it sits on, or takes it as drawn.
  void takeMark(const WordStart &start, double X, double Y, double W, double H, Unicode drawn);
  void takeAfterHeldMark(const WordStart &start, double X, double Y, double W, double H, const Unicode *u,
                         int uLen);
  void releaseHeldMark();
  // Whether the held mark sits on the letter drawn at (X, Y) with advance
  // (W, H), which comes next.
  bool heldMarkSitsOn(double X, double Y, double W, double H, Unicode letter) const;
  // Appends a combining mark after the letter at index `at` of w.
  void joinMark(LayoutWord *w, int at, Unicode combining);
  // Notes the character just taken into w as the one a mark may sit on.
  inline void noteTaken(double X, double Y);

  // Whether characters smaller than tinyCharSize count without limit; off,
  // the page drops those past tinyCharLimit. Whoever drives the page sets it
  // (may change between any two characters).
  bool keepTinyChars = false;

  double pageWidth = 0;
  double pageHeight = 0;
  // The largest coordinates a character may have, set by startPage: the
  // page size, but the largest finite number for an infinite size.
  double charXLimit = 0;
  double charYLimit = 0;
  // Every word of the page, freed with the page.
  LayoutWordStore words;
  LayoutWord *openWord = nullptr;
  int nextCharIndex = 0;
  LayoutFontInfo *currentFont = nullptr;
  double currentFontSize = 0;
  // LayoutWord::ascentOf and descentOf the current font record and size,
  // kept by updateFont for beginWordWith.
  double currentAscent = 0;
  double currentDescent = 0;
  int tinyCharCount = 0;
  bool lastCharBroke = false;
  // The letter a mark drawn next may sit on: the open word's last character,
  // drawn at the device point (lastTakenX, lastTakenY) and ending where the
  // word ends, as long as nextCharIndex is still lastTakenNext (nothing
  // taken since); once marks have joined it, the open word's character at
  // lastJoinAt, as long as nextCharIndex is lastJoinNext. Kept per
  // character in three stores: the intake's fast path pays for them.
  double lastTakenX = 0, lastTakenY = 0;
  int lastTakenNext = -1;
  int lastJoinNext = -1;
  int lastJoinAt = 0;
  // A mark glyph that sits on no letter taken before it, held back until the
  // next character; with the font record and size it was drawn in.
  struct HeldMark {
    bool held = false;
    DrawnGlyph glyph;
    Unicode combining = 0;
    // A right-to-left mark that sits on the letter at letterBeforeAt of the
    // open word letterBeforeWord too (drawn at letterBeforeX, letterBeforeY):
    // it joins that letter when the next one does not take it; -1 for any
    // other.
    LayoutWord *letterBeforeWord = nullptr;
    int letterBeforeAt = -1;
    double letterBeforeX = 0, letterBeforeY = 0;
    double startFarX = 0, startFarY = 0;
    int startRotation = 0;
    LayoutFontInfo *font = nullptr;
    double fontSize = 0, ascent = 0, descent = 0;
  };
  HeldMark heldMark;
  LayoutWordPool *pools[4] = {nullptr, nullptr, nullptr, nullptr};
  LayoutFlow *flows = nullptr;
  LayoutBlock **blocks = nullptr;
  int blockCount = 0;
  int primaryRotation = -1;
  bool primaryLeftToRight = true;
  LayoutFontInfo **fonts = nullptr;
  int fontCount = 0;
  int fontCapacity = 0;
  // fonts[0 .. retiredFontCount) are retired records, kept for the words that
  // point at them; updateFont scans only the rest.
  int retiredFontCount = 0;
  // Each line's text as a person types it (emitText), its buffer kept from
  // page to page.
  TypedText typedText;
};

}  // namespace kestrel
