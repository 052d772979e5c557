/*
 * Builds a word from its start point and grows its character array. The constructors taking
 * user-space coordinates map them through the CTM, identity when there is no state, and start then
 * sets box and baseline. Both growth routes end in growChars, which moves from inline array to
 * heap.
 */
#include "layout/LayoutWord.h"

#include <GfxFont.h>
#include <GfxState.h>

#include <algorithm>
#include <climits>

#include "base/Memory.h"
#include "layout/LayoutWordStore.h"

namespace kestrel {

namespace {

const double identityCtm[6] = {1, 0, 0, 1, 0, 0};

}  // namespace

// The first growth moves the characters off the inline array.
void LayoutWord::growChars(int capacity) {
  if (chars == inlineChars) {
    Unicode *heapChars = layoutArray<Unicode>(static_cast<size_t>(capacity));
    for (int i = 0; i < charCount; ++i) heapChars[i] = inlineChars[i];
    chars = heapChars;
    // Only the first growth gets here, so the store lists a word once and destroys it once.
    if (inStore) LayoutWordStore::noteGrown(this);
  } else {
    chars = layoutGrow(chars, static_cast<size_t>(capacity));
  }
  charCapacity = capacity;
}

LayoutFontInfo::LayoutFontInfo(std::shared_ptr<GfxFont> fontObject) : font(std::move(fontObject)) {
  if (font) {
    ascent = font->getAscent();
    descent = font->getDescent();
  }
}

bool LayoutFontInfo::matches(const GfxState *state) const {
  // retire clears font, so without this test a retired record would match a state that has no
  // font.
  if (retired) return false;
  const GfxFont *current = state ? state->getFont().get() : nullptr;
  return font.get() == current;
}

LayoutWord::LayoutWord(const GfxState *state, int rotation, double x, double y, int charIndex,
                       LayoutFontInfo *fontInfo, double fontSize)
    : LayoutWord(state ? state->getCTM() : identityCtm, rotation, x, y, charIndex, fontInfo, fontSize) {}

LayoutWord::LayoutWord(const double *ctm, int rotation, double x, double y, int charIndex, LayoutFontInfo *fontInfo,
                       double fontSize)
    : fontSize(fontSize), rotation(rotation & 3), fontInfo(fontInfo), charIndex(charIndex) {
  double X = ctm[0] * x + ctm[2] * y + ctm[4];
  double Y = ctm[1] * x + ctm[3] * y + ctm[5];
  start(X, Y);
}

void LayoutWord::freeHeapChars() { layoutFree(chars); }

void LayoutWord::growForOneMore() {
  if (charCapacity > INT_MAX - 16) outOfMemory();
  growChars(charCapacity + 16);
}

void LayoutWord::growForMerge(int total) {
  // Doubling keeps repeated merges cheap: from 8 slots, a total of 10 gives 16 and a total of 40
  // gives 40.
  growChars(std::max(total, charCapacity > INT_MAX / 2 ? total : 2 * charCapacity));
}

}  // namespace kestrel
