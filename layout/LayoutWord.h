// The layout engine's smallest records: a font on the current page, and a
// word, a run of characters on one baseline in one reading direction.
#pragma once

#include <CharTypes.h>

#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include "base/Compiler.h"
#include "base/Memory.h"

class GfxFont;
class GfxState;

namespace kestrel {

// One record per distinct library font object on a page. Until retired, the
// record keeps the font object alive: the library frees a form's fonts when
// the form ends and may hand the same address to another font, which must
// never match. The bundled library keeps a font behind an indirect reference
// for the whole document, so the same object comes back page after page and
// in every form that names it alike; the page's records go with the page,
// and a font the library still holds is never retired.
class LayoutFontInfo {
 public:
  explicit LayoutFontInfo(std::shared_ptr<GfxFont> font);

  // Whether `font` is the state's current font; a record without a font
  // matches a state without one. A retired record matches nothing.
  bool matches(const GfxState *state) const;

  // Lets go of a font the library no longer holds; it can never be current
  // again, and a page may load thousands of such fonts (a form drawn over and
  // over loads its fonts anew each time).
  void retire() {
    font.reset();
    retired = true;
  }

  // The font object while the record holds it, else null.
  const GfxFont *fontObject() const { return font.get(); }

  std::shared_ptr<GfxFont> font;  // may be null
  bool retired = false;
  // The font's ascent and descent (font units per size), read once: the
  // record keeps the font alive and the library never changes them.
  double ascent = 0;
  double descent = 0;
};

// Rotation: 0 reads +x, 1 reads +y, 2 reads -x, 3 reads -y (device space, y down).
// Two cache lines, aligned to them (see the fields).
class alignas(64) LayoutWord {
 public:
  // (x, y) is the start point in user space; only the state's CTM is read.
  LayoutWord(const GfxState *state, int rotation, double x, double y, int charIndex, LayoutFontInfo *fontInfo,
             double fontSize);
  // The same with the CTM given directly [a b c d e f].
  LayoutWord(const double *ctm, int rotation, double x, double y, int charIndex, LayoutFontInfo *fontInfo,
             double fontSize);
  // The same with the start point already in device space, (X, Y) =
  // CTM x (x, y) as the forms above compute it.
  struct DeviceStart {};
  LayoutWord(DeviceStart, int rotation, double X, double Y, int charIndex, LayoutFontInfo *fontInfo,
             double fontSize)
      : fontSize(fontSize), rotation(rotation & 3), fontInfo(fontInfo), charIndex(charIndex) {
    start(X, Y);
  }
  // The same with the ascent and descent (in device units) already taken
  // from the font record and size, as ascentOf and descentOf take them.
  LayoutWord(DeviceStart, int rotation, double X, double Y, int charIndex, LayoutFontInfo *fontInfo,
             double fontSize, double ascent, double descent)
      : fontSize(fontSize), rotation(rotation & 3), fontInfo(fontInfo), charIndex(charIndex) {
    startWith(X, Y, ascent, descent);
  }
  // A word's ascent and descent from its font record and size: the font's
  // own, or a default for a record without a font object.
  static double ascentOf(const LayoutFontInfo *fontInfo, double fontSize) {
    return fontInfo && fontInfo->fontObject() ? fontSize * fontInfo->ascent : 0.95 * fontSize;
  }
  static double descentOf(const LayoutFontInfo *fontInfo, double fontSize) {
    return fontInfo && fontInfo->fontObject() ? fontSize * fontInfo->descent : -0.35 * fontSize;
  }
  ~LayoutWord() {
    if (chars != inlineChars) freeHeapChars();
  }
  LayoutWord(const LayoutWord &) = delete;
  LayoutWord &operator=(const LayoutWord &) = delete;

  // Appends code point u whose near edge on the baseline is the device point
  // (x, y) and whose advance is the device vector (dx, dy).
  void addChar(double x, double y, double dx, double dy, Unicode u) {
    switch (rotation) {
      case 0:
        addCharRotated<0>(x, y, dx, dy, u);
        break;
      case 1:
        addCharRotated<1>(x, y, dx, dy, u);
        break;
      case 2:
        addCharRotated<2>(x, y, dx, dy, u);
        break;
      default:
        addCharRotated<3>(x, y, dx, dy, u);
        break;
    }
  }
  // addChar for a word known to have rotation R (the intake's fast path).
  template <int R>
  void addCharRotated(double x, double y, double dx, double dy, Unicode u) {
    if (charCount == charCapacity) growForOneMore();
    appendRotated<R>(x, y, dx, dy, u);
  }
  // addCharRotated when the caller knows charCount < charCapacity.
  template <int R>
  void appendRotated(double x, double y, double dx, double dy, Unicode u) {
    int n = charCount;
    chars[n] = u;
    if (R == 0) {
      if (n == 0) minX = x;
      maxX = x + dx;
    } else if (R == 1) {
      if (n == 0) minY = y;
      maxY = y + dy;
    } else if (R == 2) {
      if (n == 0) maxX = x;
      minX = x + dx;
    } else {
      if (n == 0) maxY = y;
      minY = y + dy;
    }
    charCount = n + 1;
  }
  // Appends a combining mark that sits on the word's last letter: a
  // character of the text that takes no room of its own, so the box stays.
  void addMark(Unicode u) {
    if (charCount == charCapacity) growForOneMore();
    chars[charCount++] = u;
  }
  // Appends other's characters; other is left unchanged.
  inline void merge(const LayoutWord &other);
  // -1, 0 or 1: negative when this word starts earlier in reading direction.
  inline int compareStart(const LayoutWord &other) const;
  // Distance from this word's far end to other's near end along the reading
  // direction; negative when they overlap.
  double gapTo(const LayoutWord &other) const {
    switch (rotation) {
      case 0:
        return gapToRotated<0>(other);
      case 1:
        return gapToRotated<1>(other);
      case 2:
        return gapToRotated<2>(other);
      default:
        return gapToRotated<3>(other);
    }
  }
  // gapTo for a word known to have rotation R.
  template <int R>
  double gapToRotated(const LayoutWord &other) const {
    if (R == 0) return other.minX - maxX;
    if (R == 1) return other.minY - maxY;
    if (R == 2) return minX - other.maxX;
    return minY - other.maxY;
  }

  // Every pass of the layout reads the box, baseline, size, link, rotation
  // and character count of each word it visits; they share the record's
  // first cache line. A document of single-character words (a producer that
  // draws no spaces) keeps hundreds of thousands of records in flight, and
  // one line per visit instead of two or three is what their passes cost.
  double minX, maxX, minY, maxY;
  double baseline;
  double fontSize;
  LayoutWord *next = nullptr;
  int rotation;
  int charCount = 0;

  // Read when lines join their words and write their text. Points at the
  // inline array until a word outgrows it: most words are short, and a heap
  // block per word would cost more than the rest of making it.
  Unicode *chars = inlineChars;
  LayoutFontInfo *fontInfo;
  int charIndex;
  int charSpan = 0;
  int charCapacity = inlineCapacity;
  bool spaceFollows = false;
  // Begun only because an earlier break of its run makes every character a
  // word of its own: the word before it would have taken its first
  // character. The line join puts such a word back on the one it continues.
  bool continuesRun = false;
  // Made by a LayoutWordStore: once the characters outgrow the record, the
  // word tells its store, which frees them with the page.
  bool inStore = false;

  static constexpr int inlineCapacity = 8;

 private:
  Unicode inlineChars[inlineCapacity];

  // Grows the character array to `capacity` slots.
  void growChars(int capacity);
  // Makes room for one more character when the arrays are full.
  void growForOneMore();
  // Makes room for `total` characters, at least twice the room there is.
  void growForMerge(int total);
  // Frees the character array once it has left the inline one.
  void freeHeapChars();
  // Sets the box and baseline from the device start point.
  void start(double X, double Y) { startWith(X, Y, ascentOf(fontInfo, fontSize), descentOf(fontInfo, fontSize)); }
  void startWith(double X, double Y, double ascent, double descent) {
    // The primary extent is set by the first addChar.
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

    // The secondary extent is never empty.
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
};

static_assert(sizeof(LayoutWord) == 128, "a word is two cache lines");

// Calls f with std::integral_constant<int, R> for R = rotation (3 for any
// value but 0, 1 and 2): code written for one rotation at a time, chosen
// once for a whole pass.
template <class F>
KESTREL_ALWAYS_INLINE decltype(auto) withRotation(int rotation, F &&f) {
  switch (rotation) {
    case 0:
      return f(std::integral_constant<int, 0>{});
    case 1:
      return f(std::integral_constant<int, 1>{});
    case 2:
      return f(std::integral_constant<int, 2>{});
    default:
      return f(std::integral_constant<int, 3>{});
  }
}

// Three-way sign of a difference: -1 below 0, 1 above 0, 0 otherwise (NaN too).
inline int compareDifference(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// The reading frame of rotation R, the one place that spells out the four
// rotations for the intake: a device point's coordinate along the reading
// direction (growing as the text reads), and across it (the coordinate a
// baseline holds).
template <int R>
inline double alongReading(double X, double Y) {
  if (R == 0) return X;
  if (R == 1) return Y;
  if (R == 2) return -X;
  return -Y;
}
template <int R>
inline double acrossReading(double X, double Y) {
  return (R & 1) ? X : Y;
}
// Where a word's box ends along the reading direction of rotation R.
template <int R, class Box>
inline double farEndAlong(const Box &box) {
  if (R == 0) return box.maxX;
  if (R == 1) return box.maxY;
  if (R == 2) return -box.minX;
  return -box.minY;
}

// Words, lines, blocks and flows share the box fields minX, maxX, minY, maxY.

// Which of two boxes starts first along the reading direction of `rotation`:
// negative when a does.
template <class A, class B>
int compareStartEdges(int rotation, const A &a, const B &b) {
  switch (rotation) {
    case 0:
      return compareDifference(a.minX - b.minX);
    case 1:
      return compareDifference(a.minY - b.minY);
    case 2:
      return compareDifference(b.maxX - a.maxX);
    default:
      return compareDifference(b.maxY - a.maxY);
  }
}

int LayoutWord::compareStart(const LayoutWord &other) const { return compareStartEdges(rotation, *this, other); }

// Moves each edge of `box` outward where `other` lies beyond it.
template <class Box, class Other>
void widenBox(Box &box, const Other &other) {
  if (other.minX < box.minX) box.minX = other.minX;
  if (other.maxX > box.maxX) box.maxX = other.maxX;
  if (other.minY < box.minY) box.minY = other.minY;
  if (other.maxY > box.maxY) box.maxY = other.maxY;
}

// The line join merges fragments of a few characters, most of them one, into
// a word one at a time: inline, with the growth out of line.
KESTREL_ALWAYS_INLINE void LayoutWord::merge(const LayoutWord &other) {
  widenBox(*this, other);
  const int n = charCount;
  const int m = other.charCount;
  if (m > INT_MAX - n) outOfMemory();
  if (n + m > charCapacity) growForMerge(n + m);
  Unicode *__restrict to = chars + n;
  const Unicode *__restrict from = other.chars;
  for (int i = 0; i < m; ++i) to[i] = from[i];
  charCount = n + m;
  charSpan = other.charSpan > INT_MAX - charSpan ? INT_MAX : charSpan + other.charSpan;
}

// As widenBox, but an empty box (minX > maxX) takes other's box.
template <class Box, class Other>
void coverBox(Box &box, const Other &other) {
  if (box.minX > box.maxX) {
    box.minX = other.minX;
    box.maxX = other.maxX;
    box.minY = other.minY;
    box.maxY = other.maxY;
  } else {
    widenBox(box, other);
  }
}

// Links `word` (its next already cleared) after the last word of a chain
// with members words and lastWord, and widens the chain's box over it.
template <class Chain>
void appendToChain(Chain &chain, LayoutWord *word) {
  if (chain.lastWord) {
    chain.lastWord->next = word;
  } else {
    chain.words = word;
  }
  chain.lastWord = word;
  coverBox(chain, *word);
}

}  // namespace kestrel
