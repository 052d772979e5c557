#include "layout/LayoutMarks.h"

#include <utf8proc.h>

#include "layout/TypedText.h"

namespace kestrel {

namespace marks {

namespace {

// The spacing accents that fonts without precomposed letters draw over or
// under a letter (TeX's OT1 encoding among them), with the combining marks
// they stand for.
struct SpacingAccent {
  Unicode spacing;
  Unicode combining;
};
constexpr SpacingAccent spacingAccents[] = {
    {0x0060, 0x0300},  // grave
    {0x00A8, 0x0308},  // diaeresis
    {0x00AF, 0x0304},  // macron
    {0x00B4, 0x0301},  // acute
    {0x00B8, 0x0327},  // cedilla
    {0x02C6, 0x0302},  // circumflex
    {0x02C7, 0x030C},  // caron
    {0x02D8, 0x0306},  // breve
    {0x02D9, 0x0307},  // dot above
    {0x02DA, 0x030A},  // ring above
    {0x02DB, 0x0328},  // ogonek
    {0x02DC, 0x0303},  // tilde
    {0x02DD, 0x030B},  // double acute
};

const utf8proc_property_t *propertyOf(Unicode u) {
  return utf8proc_get_property(u < 0x110000 ? static_cast<utf8proc_int32_t>(u) : 0);
}

// The canonical combining class of marks drawn above their letter.
constexpr int aboveClass = 230;

}  // namespace

Unicode combiningFormOf(Unicode u) {
  if (u < 0x300) {
    for (const SpacingAccent &a : spacingAccents)
      if (a.spacing == u) return a.combining;
    return 0;
  }
  const utf8proc_propval_t category = propertyOf(u)->category;
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME ? u : 0;
}

bool isLetter(Unicode u) {
  if (u < 0x80) return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
  const utf8proc_propval_t category = propertyOf(u)->category;
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
}

bool goesOn(Unicode drawn, const Unicode *cluster, int count) {
  const Unicode combining = combiningFormOf(drawn);
  if (combining == drawn) return true;
  // The letter with its marks and this one, composed: one character when
  // Unicode has the accented letter. Clusters are a letter and a few marks.
  constexpr int room = 32;
  Unicode chars[room];
  int n = 0;
  for (int i = 0; i <= count; ++i) {
    Unicode u = i == count ? combining : cluster[i];
    if (i == 0) u = letterUnder(u, combining);
    if (u >= 0x110000) return false;
    int bound = 0;
    utf8proc_ssize_t k = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(u),
                                                 reinterpret_cast<utf8proc_int32_t *>(chars + n), room - n,
                                                 UTF8PROC_DECOMPOSE, &bound);
    if (k < 0 || k > room - n) return false;
    n += static_cast<int>(k);
  }
  return TypedText::composeDecomposed(chars, n) == 1;
}

Unicode letterUnder(Unicode letter, Unicode combiningMark) {
  if (letter != 0x131 && letter != 0x237) return letter;
  if (propertyOf(combiningMark)->combining_class != aboveClass) return letter;
  return letter == 0x131 ? 'i' : 'j';
}

}  // namespace marks

}  // namespace kestrel
