#include "layout/LayoutWord.h"

#include <GfxFont.h>
#include <GfxState.h>

#include <climits>
#include <cstdlib>

#include "layout/LayoutMemory.h"

namespace kestrel {

namespace {

const double identityCtm[6] = {1, 0, 0, 1, 0, 0};

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_ADDRESS_SANITIZER 1
#endif

// Freed words of this thread, linked through their first bytes. Bounded, so
// a huge page leaves no more than about a megabyte behind, and given back
// when the page record goes (LayoutWord::releaseFreeWords). No destructor: a
// thread-local object with one would keep the module from being unloaded
// while any thread that used it lives. The address checker must see every
// word freed for real to catch a use after free.
struct FreeWords {
  void *head;
  int count;

  void *take() {
    void *word = head;
    if (word) {
      head = *static_cast<void **>(word);
      --count;
    }
    return word;
  }
  bool keep(void *word) {
    if (count == kept) return false;
    *static_cast<void **>(word) = head;
    head = word;
    ++count;
    return true;
  }
  void release() {
    while (head) free(take());
  }

#ifdef KESTREL_ADDRESS_SANITIZER
  static constexpr int kept = 0;
#else
  static constexpr int kept = 4096;
#endif
};

thread_local FreeWords freeWords = {nullptr, 0};

}  // namespace

void *LayoutWord::operator new(size_t size, const std::nothrow_t &) noexcept {
  if (size == sizeof(LayoutWord)) {
    if (void *word = freeWords.take()) return word;
  }
  return malloc(size);
}

void *LayoutWord::operator new(size_t size) {
  void *word = operator new(size, std::nothrow);
  if (!word) outOfMemory();
  return word;
}

void LayoutWord::operator delete(void *pointer) noexcept {
  if (pointer && !freeWords.keep(pointer)) free(pointer);
}

void LayoutWord::releaseFreeWords() { freeWords.release(); }

// The first growth moves the characters off the inline arrays.
void LayoutWord::growChars(int capacity) {
  if (chars == inlineChars) {
    Unicode *heapChars = layoutArray<Unicode>(static_cast<size_t>(capacity));
    double *heapEdges = layoutArray<double>(static_cast<size_t>(capacity) + 1);
    for (int i = 0; i < charCount; ++i) heapChars[i] = inlineChars[i];
    int edgeCount = charCount > 0 ? charCount + 1 : 0;
    for (int i = 0; i < edgeCount; ++i) heapEdges[i] = inlineEdges[i];
    chars = heapChars;
    charEdges = heapEdges;
  } else {
    chars = layoutGrow(chars, static_cast<size_t>(capacity));
    charEdges = layoutGrow(charEdges, static_cast<size_t>(capacity) + 1);
  }
  charCapacity = capacity;
}

bool LayoutFontInfo::matches(const GfxState *state) const {
  if (retired) return false;
  const GfxFont *current = state ? state->getFont().get() : nullptr;
  return font.get() == current;
}

LayoutWord::LayoutWord(const GfxState *state, int rotation, double x, double y, int charIndex,
                       LayoutFontInfo *fontInfo, double fontSize)
    : LayoutWord(state ? state->getCTM() : identityCtm, rotation, x, y, charIndex, fontInfo, fontSize) {}

LayoutWord::LayoutWord(const double *ctm, int rotation, double x, double y, int charIndex, LayoutFontInfo *fontInfo,
                       double fontSize)
    : rotation(rotation & 3), charIndex(charIndex), fontInfo(fontInfo), fontSize(fontSize) {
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

  // The primary extent is set by the first addChar.
  minX = maxX = X;
  minY = maxY = Y;
  switch (this->rotation) {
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
  if (this->rotation & 1) {
    if (minX == maxX) {
      minX = baseline;
      maxX = baseline + 1;
    }
  } else if (minY == maxY) {
    minY = baseline;
    maxY = baseline + 1;
  }
}

LayoutWord::~LayoutWord() {
  if (chars != inlineChars) {
    layoutFree(chars);
    layoutFree(charEdges);
  }
}

void LayoutWord::addChar(double x, double y, double dx, double dy, Unicode u) {
  int n = charCount;
  if (n == charCapacity) {
    if (charCapacity > INT_MAX - 16) outOfMemory();
    growChars(charCapacity + 16);
  }
  chars[n] = u;
  switch (rotation) {
    case 0:
      if (n == 0) minX = x;
      charEdges[n] = x;
      charEdges[n + 1] = x + dx;
      maxX = x + dx;
      break;
    case 1:
      if (n == 0) minY = y;
      charEdges[n] = y;
      charEdges[n + 1] = y + dy;
      maxY = y + dy;
      break;
    case 2:
      if (n == 0) maxX = x;
      charEdges[n] = x;
      charEdges[n + 1] = x + dx;
      minX = x + dx;
      break;
    default:
      if (n == 0) maxY = y;
      charEdges[n] = y;
      charEdges[n + 1] = y + dy;
      minY = y + dy;
      break;
  }
  charCount = n + 1;
}

void LayoutWord::merge(const LayoutWord &other) {
  widenBox(*this, other);

  if (other.charCount > INT_MAX - charCount) outOfMemory();
  int total = charCount + other.charCount;
  if (total > charCapacity) growChars(total);

  for (int i = 0; i < other.charCount; ++i) {
    chars[charCount + i] = other.chars[i];
    charEdges[charCount + i] = other.charEdges[i];
  }
  // A word without characters has no edges; keep ours then.
  if (other.charCount > 0) charEdges[total] = other.charEdges[other.charCount];
  charCount = total;
  charSpan = other.charSpan > INT_MAX - charSpan ? INT_MAX : charSpan + other.charSpan;
}

int LayoutWord::compareStart(const LayoutWord &other) const { return compareStartEdges(rotation, *this, other); }

double LayoutWord::gapTo(const LayoutWord &other) const {
  switch (rotation) {
    case 0:
      return other.minX - maxX;
    case 1:
      return other.minY - maxY;
    case 2:
      return minX - other.maxX;
    default:
      return minY - other.maxY;
  }
}

}  // namespace kestrel
