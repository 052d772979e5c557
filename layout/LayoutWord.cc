#include "layout/LayoutWord.h"

#include <GfxFont.h>
#include <GfxState.h>

#include <climits>
#include <cstdlib>

#include "base/Compiler.h"
#include "base/Memory.h"
#include "platform/ThreadSlot.h"

namespace kestrel {

namespace {

const double identityCtm[6] = {1, 0, 0, 1, 0, 0};

void freeWord(void *word) { ::operator delete(word, std::align_val_t{alignof(LayoutWord)}); }

// Freed words of this thread, linked through their first bytes. Bounded, so
// a huge page leaves no more than half a megabyte behind, and given back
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
    while (head) freeWord(take());
  }

#ifdef KESTREL_ADDRESS_SANITIZER
  static constexpr int kept = 0;
#else
  static constexpr int kept = 4096;
#endif
};

#if defined(_WIN32)
// The list of this thread, in a block of its own while words were kept since
// the last release (platform/ThreadSlot.h says why).
platform::ThreadSlot freeWordsSlot;

FreeWords *threadFreeWords() { return static_cast<FreeWords *>(freeWordsSlot.get()); }

FreeWords *makeThreadFreeWords() {
  FreeWords *list = threadFreeWords();
  if (!list) {
    list = layoutNew<FreeWords>(FreeWords{nullptr, 0});
    if (!freeWordsSlot.set(list)) {
      delete list;
      return nullptr;
    }
  }
  return list;
}

void dropThreadFreeWords() {
  FreeWords *list = threadFreeWords();
  if (!list) return;
  list->release();
  delete list;
  freeWordsSlot.set(nullptr);
}
#else
thread_local FreeWords freeWords = {nullptr, 0};

FreeWords *threadFreeWords() { return &freeWords; }
FreeWords *makeThreadFreeWords() { return &freeWords; }
void dropThreadFreeWords() { freeWords.release(); }
#endif

// Words are aligned to their cache lines. Out of line, so that a word made
// from the list needs no registers saved for a call.
KESTREL_COLD void *allocateWord(size_t size) {
  return ::operator new(size, std::align_val_t{alignof(LayoutWord)}, std::nothrow);
}

}  // namespace

void *LayoutWord::operator new(size_t size, const std::nothrow_t &) noexcept {
  if (size == sizeof(LayoutWord)) {
    if (FreeWords *list = threadFreeWords())
      if (void *word = list->take()) return word;
  }
  return allocateWord(size);
}

void *LayoutWord::operator new(size_t size) {
  void *word = operator new(size, std::nothrow);
  if (!word) outOfMemory();
  return word;
}

void LayoutWord::operator delete(void *pointer) noexcept {
  if (!pointer) return;
  FreeWords *list = makeThreadFreeWords();
  if (!list || !list->keep(pointer)) freeWord(pointer);
}

void LayoutWord::releaseFreeWords() { dropThreadFreeWords(); }

// The first growth moves the characters off the inline array.
void LayoutWord::growChars(int capacity) {
  if (chars == inlineChars) {
    Unicode *heapChars = layoutArray<Unicode>(static_cast<size_t>(capacity));
    for (int i = 0; i < charCount; ++i) heapChars[i] = inlineChars[i];
    chars = heapChars;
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

void LayoutWord::merge(const LayoutWord &other) {
  widenBox(*this, other);

  if (other.charCount > INT_MAX - charCount) outOfMemory();
  int total = charCount + other.charCount;
  if (total > charCapacity) growChars(total);

  for (int i = 0; i < other.charCount; ++i) chars[charCount + i] = other.chars[i];
  charCount = total;
  charSpan = other.charSpan > INT_MAX - charSpan ? INT_MAX : charSpan + other.charSpan;
}

}  // namespace kestrel
