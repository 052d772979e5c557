// A line's code points as a person types them, so that a search for a typed
// word finds it: canonical composition (NFC), the Latin ligatures U+FB00 to
// U+FB06 spelled out, and the Arabic and Hebrew presentation forms (U+FB1D to
// U+FDFF, U+FE70 to U+FEFF) mapped to their letters. No other compatibility
// mapping applies: superscripts, fractions, full-width forms and the like stay.
#pragma once

#include <CharTypes.h>

namespace kestrel {

class TypedText {
 public:
  TypedText() = default;
  ~TypedText();
  TypedText(const TypedText &) = delete;
  TypedText &operator=(const TypedText &) = delete;

  // The typed form of chars[0 .. count): `chars` itself when the text is
  // already in that form (most lines), else this object's own buffer, valid
  // until the next call. *typedCount gets its length.
  const Unicode *of(const Unicode *chars, int count, int *typedCount);

  // Puts canonically decomposed chars[0 .. count) in canonical order and
  // composes them, in place; gives the new count.
  static int composeDecomposed(Unicode *chars, int count);

  // Whether u is one of the compatibility characters spelled out.
  static bool isSpelledOut(Unicode u) {
    return (u >= 0xFB00 && u <= 0xFB06) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
  }

 private:
  // Whether u, standing among characters that all pass this test, is left as
  // it is by the typed form.
  bool keeps(Unicode u);
  // Whether u's canonical decomposition composes back to u (asked of
  // precomposed characters; a few, such as U+1F71 or U+212B, compose to
  // another character). Remembered for the characters asked last.
  bool composesBack(Unicode u);
  void reserve(long long size);
  // Canonical order and composition of buffer[from .. *end).
  void compose(int from, int *end);

  Unicode *buffer = nullptr;
  int capacity = 0;

  struct Verdict {
    Unicode code = 0;  // 0: no verdict (only characters from U+0300 on are asked)
    bool composesBack = false;
  };
  static constexpr int verdictSlots = 256;
  Verdict verdicts[verdictSlots];
};

}  // namespace kestrel
