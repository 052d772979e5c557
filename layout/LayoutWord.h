// The layout engine's smallest records: a font on the current page, and a
// word, a run of characters on one baseline in one reading direction.
#pragma once

#include <CharTypes.h>

#include <cstddef>
#include <memory>
#include <new>

class GfxFont;
class GfxState;

namespace kestrel {

// One record per distinct library font object on a page. Until retired, the
// record keeps the font object alive: the library frees a form's fonts when
// the form ends and may hand the same address to another font, which must
// never match.
class LayoutFontInfo {
 public:
  explicit LayoutFontInfo(std::shared_ptr<GfxFont> font) : font(std::move(font)) {}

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

  std::shared_ptr<GfxFont> font;  // may be null
  bool retired = false;
};

// Rotation: 0 reads +x, 1 reads +y, 2 reads -x, 3 reads -y (device space, y down).
class LayoutWord {
 public:
  // (x, y) is the start point in user space; only the state's CTM is read.
  LayoutWord(const GfxState *state, int rotation, double x, double y, int charIndex, LayoutFontInfo *fontInfo,
             double fontSize);
  // The same with the CTM given directly [a b c d e f].
  LayoutWord(const double *ctm, int rotation, double x, double y, int charIndex, LayoutFontInfo *fontInfo,
             double fontSize);
  ~LayoutWord();
  LayoutWord(const LayoutWord &) = delete;
  // A document makes and destroys words by the hundred thousand; each thread
  // keeps a short list of freed ones for the next page.
  static void *operator new(size_t size);
  static void *operator new(size_t size, const std::nothrow_t &) noexcept;
  static void operator delete(void *pointer) noexcept;
  // Frees the calling thread's list of freed words.
  static void releaseFreeWords();
  LayoutWord &operator=(const LayoutWord &) = delete;

  // Appends code point u whose near edge on the baseline is the device point
  // (x, y) and whose advance is the device vector (dx, dy).
  void addChar(double x, double y, double dx, double dy, Unicode u);
  // Appends other's characters; other is left unchanged.
  void merge(const LayoutWord &other);
  // -1, 0 or 1: negative when this word starts earlier in reading direction.
  int compareStart(const LayoutWord &other) const;
  // Distance from this word's far end to other's near end along the reading
  // direction; negative when they overlap.
  double gapTo(const LayoutWord &other) const;

  int rotation;
  double minX, maxX, minY, maxY;
  double baseline;
  // Point at the inline arrays until a word outgrows them: most words are
  // short, and two heap blocks per word were a fifth of the engine's time.
  Unicode *chars = inlineChars;
  double *charEdges = inlineEdges;
  int charCount = 0;
  int charCapacity = inlineCapacity;
  int charIndex;
  int charSpan = 0;
  LayoutFontInfo *fontInfo;
  double fontSize;
  bool spaceFollows = false;
  LayoutWord *next = nullptr;

  static constexpr int inlineCapacity = 16;

 private:
  Unicode inlineChars[inlineCapacity];
  double inlineEdges[inlineCapacity + 1];

  // Grows the character arrays to `capacity` slots (edges one more).
  void growChars(int capacity);
};

// Three-way sign of a difference: -1 below 0, 1 above 0, 0 otherwise (NaN too).
inline int compareDifference(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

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

// Moves each edge of `box` outward where `other` lies beyond it.
template <class Box, class Other>
void widenBox(Box &box, const Other &other) {
  if (other.minX < box.minX) box.minX = other.minX;
  if (other.maxX > box.maxX) box.maxX = other.maxX;
  if (other.minY < box.minY) box.minY = other.minY;
  if (other.maxY > box.maxY) box.maxY = other.maxY;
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

}  // namespace kestrel
