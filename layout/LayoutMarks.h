// Diacritics drawn as glyphs of their own, and the letters they sit on: the
// intake joins such a mark to its letter as the combining mark a person
// types after it.
#pragma once

#include <CharTypes.h>

namespace kestrel {

namespace marks {

// How far a mark's middle may lie beyond the letter's edges, along the
// reading direction, as a fraction of the font size: a mark of no advance
// is drawn at the pen position after its letter, on the letter's far edge,
// and that position comes out of the device transform with rounding. A
// mark drawn before its letter must lie this far inside it.
constexpr double edgeReach = 0.05;
// How far before its letter's near edge a mark of right-to-left text drawn
// in visual order may lie, as a fraction of the font size: such a mark is
// drawn just before its letter at a point of no advance that the font's
// anchors place up to about 0.15 of the size ahead of the letter (Amiri's
// vowel marks over narrow letters).
constexpr double rightToLeftLead = 0.2;
// How far a mark's baseline may lie from the letter's, across the reading
// direction, as a fraction of the font size: TeX raises an accent over a
// capital by the capital's height above the x-height (a quarter of the size
// in Computer Modern), and a lowered accent goes down as far; 0.6 leaves room
// for taller letters and stacked accents while staying clear of the lines
// above and below, which lie a whole size or more away.
constexpr double baselineReach = 0.6;

// The combining mark a glyph stands for when it sits on a letter: a spacing
// accent's combining counterpart, a combining mark (nonspacing or enclosing,
// of any script) itself; 0 for every other character.
Unicode combiningFormOf(Unicode u);

// combiningFormOf(u) != 0, with the common letters settled inline.
inline bool isMarkGlyph(Unicode u) {
  if (u < 0xA8) return u == 0x60;
  if (u < 0x2C6) return u == 0xA8 || u == 0xAF || u == 0xB4 || u == 0xB8;
  return combiningFormOf(u) != 0;
}

// A letter of any script (general category L).
bool isLetter(Unicode u);

// The letter a mark turns `letter` into: a dotless i or j under a mark
// above it is the i or j that the mark's dot gave way to.
Unicode letterUnder(Unicode letter, Unicode combiningMark);

// Whether the glyph `drawn` goes on the letter that begins `cluster` (the
// letter and the marks it has taken, `count` of them): a combining mark
// goes on any letter, a spacing accent only where Unicode has the accented
// letter. Emphasis dots over Chinese, Japanese or Korean text are spacing
// accents too; a combining mark there would split the words a search looks
// for.
bool goesOn(Unicode drawn, const Unicode *cluster, int count);

}  // namespace marks

}  // namespace kestrel
