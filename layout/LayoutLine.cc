#include "layout/LayoutLine.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "base/Compiler.h"
#include "base/Memory.h"
#include "layout/LayoutWord.h"

namespace kestrel {

namespace {

// Threshold for a line made only of single-character words with positive
// gaps: letter-spaced text drawn glyph by glyph.
constexpr double singleCharGapFactor = 1.3;
// Threshold in all other cases, from the first word's font size.
constexpr double fontSizeSpaceFactor = 0.03;
// Largest size difference of two fragments that may be joined.
constexpr double mergeSizeTolerance = 0.05;

constexpr Unicode spaceChar = 0x20;
constexpr Unicode hyphenMinus = 0x2D;

// The gap from which a space goes between two words of a line of two or
// more words. Only single glyphs with real gaps between them say anything
// about the spacing the producer used; everything else goes by the first
// word's font size.
template <class Gap>
inline double spaceThreshold(const LayoutWord *words, Gap gap) {
  bool lettersOnly = true;
  double smallestGap = 0;
  for (const LayoutWord *w = words; w->next; w = w->next) {
    double g = gap(*w, *w->next);
    if (w->charCount != 1 || w->next->charCount != 1 || !(g > 0)) {
      lettersOnly = false;
      break;
    }
    if (w == words || g < smallestGap) smallestGap = g;
  }
  return lettersOnly ? singleCharGapFactor * smallestGap : fontSizeSpaceFactor * words->fontSize;
}

// Whether s begins with the character drawn right after w's last.
inline bool isDrawnRightAfter(const LayoutWord &s, const LayoutWord &w) {
  return static_cast<long long>(s.charIndex) == static_cast<long long>(w.charIndex) + static_cast<long long>(w.charSpan);
}

// Whether s, the word after w with no space between them, is a fragment of
// w that the join puts back together.
inline bool isFragmentOf(const LayoutWord &s, const LayoutWord &w, double sizeTolerance) {
  return s.fontInfo == w.fontInfo && std::fabs(w.fontSize - s.fontSize) < sizeTolerance && isDrawnRightAfter(s, w);
}

}  // namespace

LayoutLine::LayoutLine(LayoutBlock *block, int rotation, double baseline)
    : block(block), rotation(rotation), baseline(baseline) {}

LayoutLine::~LayoutLine() {
  if (chars) layoutFree(chars);
}

void LayoutLine::addWord(LayoutWord *word) { appendToChain(*this, word); }

namespace {

// Writes w's characters and its space, if any, at text; gives their number.
// Words are short: eight characters at a time while the word's array holds
// eight more, which may write up to seven past them (the room has that much
// to spare; the next word or line writes over them), then one by one.
inline long long writeWord(const LayoutWord &w, Unicode *text) {
  const Unicode *from = w.chars;
  const int n = w.charCount;
  const int capacity = w.charCapacity;
  int i = 0;
  for (; i < n && i + 8 <= capacity; i += 8) std::memcpy(text + i, from + i, 8 * sizeof(Unicode));
  for (; i < n; ++i) text[i] = from[i];
  if (!w.spaceFollows) return n;
  text[n] = spaceChar;
  return static_cast<long long>(n) + 1;
}

// Gap from a to b along a's reading direction: of rotation R, or of a's own
// rotation for R < 0 (a line whose words may differ).
template <int R>
KESTREL_ALWAYS_INLINE double gapBetween(const LayoutWord &a, const LayoutWord &b) {
  if constexpr (R < 0) {
    return a.gapTo(b);
  } else {
    return a.gapToRotated<R>(b);
  }
}

// The spaces and the fragments' joins in one pass over the words, writing
// the text as it goes: a word's characters and space are final once the
// join has passed it.
template <int R>
long long joinAndWrite(LayoutWord *words, LayoutWord **lastWord, Unicode *text) {
  long long total = 0;
  if (!words) return 0;
  if (!words->next) return writeWord(*words, text);
  const double threshold =
      spaceThreshold(words, [](const LayoutWord &a, const LayoutWord &b) { return gapBetween<R>(a, b); });
  const double sizeTolerance = mergeSizeTolerance * words->fontSize;

  LayoutWord *w = words;
  while (w->next) {
    LayoutWord *s = w->next;
    // Fragments of one word that the intake split go back together: one
    // split off only because its run had broken (w holds the character it
    // would have joined, in whatever font, across any gap), or one in w's
    // font and size nearer than the threshold (kerning, a narrow drawn
    // space). The joined word is compared on.
    const bool continuesW = s->continuesRun && isDrawnRightAfter(*s, *w);
    const bool spaced = !continuesW && gapBetween<R>(*w, *s) >= threshold;
    if (continuesW || (!spaced && isFragmentOf(*s, *w, sizeTolerance))) {
      w->merge(*s);
      w->next = s->next;
      if (*lastWord == s) *lastWord = w;
    } else {
      w->spaceFollows = spaced;
      total += writeWord(*w, text + total);
      w = s;
    }
  }
  total += writeWord(*w, text + total);
  return total;
}

}  // namespace

void LayoutLine::buildText() {
  size_t room = 7;
  for (const LayoutWord *w = words; w; w = w->next) room += static_cast<size_t>(w->charCount) + 1;
  Unicode *text = layoutArray<Unicode>(room);
  joinAndWriteText(text, false);
  if (!chars) layoutFree(text);
}

long long LayoutLine::joinAndWriteText(Unicode *text, bool oneRotation) {
  const long long total =
      oneRotation
          ? withRotation(rotation, [&](auto R) { return joinAndWrite<decltype(R)::value>(words, &lastWord, text); })
          : joinAndWrite<-1>(words, &lastWord, text);
  if (total > INT_MAX) outOfMemory();
  charCount = static_cast<int>(total);
  chars = charCount > 0 ? text : nullptr;
  endsWithHyphen = charCount > 0 && text[charCount - 1] == hyphenMinus;
  return total;
}

}  // namespace kestrel
