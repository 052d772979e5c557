#include "layout/LayoutLine.h"

#include <climits>
#include <cmath>

#include "layout/LayoutMemory.h"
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

}  // namespace

LayoutLine::LayoutLine(LayoutBlock *block, int rotation, double baseline)
    : block(block), rotation(rotation), baseline(baseline) {}

LayoutLine::~LayoutLine() {
  LayoutWord *word = words;
  while (word) {
    LayoutWord *following = word->next;
    delete word;
    word = following;
  }
  layoutFree(chars);
}

void LayoutLine::addWord(LayoutWord *word) {
  if (lastWord) {
    lastWord->next = word;
  } else {
    words = word;
  }
  lastWord = word;

  coverBox(*this, *word);
}

void LayoutLine::buildText() {
  if (words && words->next) {
    const double firstSize = words->fontSize;

    // Only single glyphs with real gaps between them say anything about the
    // spacing the producer used; everything else goes by the font size.
    bool lettersOnly = true;
    double smallestGap = 0;
    for (LayoutWord *w = words; w->next; w = w->next) {
      double gap = w->gapTo(*w->next);
      if (w->charCount != 1 || w->next->charCount != 1 || !(gap > 0)) {
        lettersOnly = false;
        break;
      }
      if (w == words || gap < smallestGap) smallestGap = gap;
    }
    const double threshold = lettersOnly ? singleCharGapFactor * smallestGap : fontSizeSpaceFactor * firstSize;
    const double sizeTolerance = mergeSizeTolerance * firstSize;

    LayoutWord *w = words;
    while (w->next) {
      LayoutWord *s = w->next;
      if (w->gapTo(*s) >= threshold) {
        w->spaceFollows = true;
        w = s;
      } else if (s->fontInfo == w->fontInfo && std::fabs(w->fontSize - s->fontSize) < sizeTolerance &&
                 static_cast<long long>(s->charIndex) ==
                     static_cast<long long>(w->charIndex) + static_cast<long long>(w->charSpan)) {
        // A fragment of the same word, split by the intake (kerning, a break
        // run or a narrow drawn space): join it and compare on.
        w->merge(*s);
        w->next = s->next;
        if (lastWord == s) lastWord = w;
        delete s;
      } else {
        w = s;
      }
    }
  }

  long long total = 0;
  for (LayoutWord *w = words; w; w = w->next) total += w->charCount + (w->spaceFollows ? 1 : 0);
  if (total > INT_MAX) outOfMemory();
  charCount = static_cast<int>(total);
  chars = layoutArray<Unicode>(static_cast<size_t>(charCount));

  int at = 0;
  for (LayoutWord *w = words; w; w = w->next) {
    for (int i = 0; i < w->charCount; ++i) chars[at++] = w->chars[i];
    if (w->spaceFollows) chars[at++] = spaceChar;
  }
  endsWithHyphen = charCount > 0 && chars[charCount - 1] == hyphenMinus;
}

}  // namespace kestrel
