// The character intake's step for one drawn character, inline so that
// LayoutPage::addChar runs it without a further call. Only the intake
// (LayoutPageIntake.cc) uses it; everything else calls LayoutPage::addChar.
#pragma once

#include <GfxState.h>

#include <climits>
#include <cmath>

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

}  // namespace intake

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

  LayoutWord *w = openWord;
  if (uLen == 1 && u) {
    Unicode code0 = u[0];
    if (code0 != 32) {
      if (w && w->rotation == 0 && w->charCount > 0 && !(W < 0)) {
        // A character read forward after an open rotation 0 word with
        // characters: the break test exactly as addCharToWord makes it.
        double gap = X - w->maxX;
        bool apart = std::fabs(Y - w->baseline) > baselineTolerance || gap > w->fontSize * wordBreakSpace ||
                     gap < w->fontSize * -overlapLimit;
        bool begin = apart || lastCharBroke;
        if (!begin) {
          if (w->charCount < w->charCapacity) {
            w->appendRotated<0>(X, Y, W, H, code0);
            intake::countUpWithSpan(nextCharIndex, w->charSpan);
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
  } else if (!u || uLen < 0) {
    uLen = 0;
  }
  addCharToWord(state, x, y, ownDx, ownDy, X, Y, W, H, u, uLen);
}

}  // namespace kestrel
