// The character intake's step for one drawn character, inline so that
// LayoutPage::addChar runs it without a further call. Only the intake
// (LayoutPageIntake.cc) uses it; everything else calls LayoutPage::addChar.
#pragma once

#include <GfxState.h>

#include <climits>
#include <cmath>

#include "layout/LayoutMarks.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"

namespace kestrel {

namespace intake {

// Counters stop at INT_MAX: nested forms can draw more characters on one page
// than an int counts, and signed overflow would be undefined.
inline void countUp(int &counter) {
  if (counter < INT_MAX) ++counter;
}

// countUp of the open word's span and of nextCharIndex together. The span
// counts the characters since the word began and nextCharIndex every
// character of the page, so while nextCharIndex is below the limit the span
// is too.
inline void countUpWithSpan(int &nextCharIndex, int &charSpan) {
  if (nextCharIndex < INT_MAX) {
    ++charSpan;
    ++nextCharIndex;
  } else {
    countUp(charSpan);
  }
}

// Whether a character at device point (X, Y) begins a new word after the
// open word w, of rotation R: off w's baseline, too far past its end, or
// overlapping it too much.
template <int R>
inline bool isApartRotated(const LayoutWord &w, double X, double Y) {
  const double gap = alongReading<R>(X, Y) - farEndAlong<R>(w);
  return std::fabs(acrossReading<R>(X, Y) - w.baseline) > LayoutPage::baselineTolerance ||
         gap > w.fontSize * LayoutPage::wordBreakSpace || gap < w.fontSize * -LayoutPage::overlapLimit;
}

inline bool isApart(const LayoutWord &w, double X, double Y) {
  return withRotation(w.rotation, [&](auto R) { return isApartRotated<decltype(R)::value>(w, X, Y); });
}

}  // namespace intake

// What a word begun for a character takes from the state it was drawn in:
// its rotation, and the far edge where a character drawn against the reading
// direction begins its word. Read from the state only when a word begins, or
// taken at once (`taken`) for a character held back past its state.
struct LayoutPage::WordStart {
  const GfxState *state;  // null once taken
  double x, y, ownDx, ownDy;
  int rotation = 0;
  double farX = 0, farY = 0;

  int rotationOf() const;
  void farEdge(double *X, double *Y) const;
  WordStart taken() const;
};

inline void LayoutPage::noteTaken(double X, double Y) {
  lastTakenX = X;
  lastTakenY = Y;
  lastTakenNext = nextCharIndex;
}

inline void LayoutPage::takeChar(const GfxState *state, double x, double y, double dx, double dy, CharCode code,
                                 const Unicode *u, int uLen) {
  using intake::countUp;
  if (!state) return;
  const double *c = state->getCTM();
  double X = c[0] * x + c[2] * y + c[4];
  double Y = c[1] * x + c[3] * y + c[5];
  // Written so that a point that is not a number fails the test. The limits
  // drop +infinity too (see startPage).
  if (!(X >= 0 && X <= charXLimit && Y >= 0 && Y <= charYLimit)) return;

  // Own advance: without character and word spacing.
  double sp = state->getCharSpace();
  if (code == 32) sp += state->getWordSpace();
  sp *= state->getHorizScaling();
  const double *t = state->getTextMat();
  double ownDx = dx - sp * t[0];
  double ownDy = dy - sp * t[1];
  double W = c[0] * ownDx + c[2] * ownDy;
  double H = c[1] * ownDx + c[3] * ownDy;
  if (!std::isfinite(W) || !std::isfinite(H)) return;

  // Tiny characters count against tinyCharLimit unless the page keeps them.
  if (std::fabs(W) < tinyCharSize && std::fabs(H) < tinyCharSize && !keepTinyChars) {
    // Counted up to the limit and one past it (up to INT_MAX): from then on
    // every tiny character is dropped.
    if (tinyCharCount >= tinyCharLimit) {
      countUp(tinyCharCount);
      return;
    }
    ++tinyCharCount;
  }

  if (!u || uLen < 0) uLen = 0;
  if (heldMark.held) {
    takeAfterHeldMark(WordStart{state, x, y, ownDx, ownDy}, X, Y, W, H, u, uLen);
    return;
  }
  LayoutWord *w = openWord;
  if (uLen == 1) {
    Unicode code0 = u[0];
    if (code0 != 32) {
      if (marks::isMarkGlyph(code0)) {
        takeMark(WordStart{state, x, y, ownDx, ownDy}, X, Y, W, H, code0);
        return;
      }
      if (w && w->rotation == 0 && w->charCount > 0 && !(W < 0)) {
        // A character read forward after an open rotation 0 word with
        // characters.
        bool apart = intake::isApartRotated<0>(*w, X, Y);
        bool begin = apart || lastCharBroke;
        if (!begin) {
          if (w->charCount < w->charCapacity) {
            w->appendRotated<0>(X, Y, W, H, code0);
            intake::countUpWithSpan(nextCharIndex, w->charSpan);
            noteTaken(X, Y);
            return;
          }
        } else {
          beginWordWith(state, x, y, ownDx, ownDy, X, Y, W, H, u, w, !apart);
          return;
        }
      } else if (!w) {
        beginWordWith(state, x, y, ownDx, ownDy, X, Y, W, H, u, nullptr, false);
        return;
      }
    } else if (w) {
      // A space ends the open word and counts in its span.
      intake::countUpWithSpan(nextCharIndex, w->charSpan);
      openWord = nullptr;
      addWord(w);
      return;
    }
  }
  addCharToWord(WordStart{state, x, y, ownDx, ownDy}, X, Y, W, H, u, uLen);
}

}  // namespace kestrel
