// The strong bidirectional classes, from utf8proc's Unicode data.
#include "layout/UnicodeDirection.h"

#include <utf8proc.h>

namespace kestrel {

namespace {

// Code points from here on are neither class: the output's direction runs
// were defined for the Basic Multilingual Plane.
constexpr Unicode beyondBasicPlane = 0x10000;

utf8proc_propval_t bidiClass(Unicode c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->bidi_class;
}

}  // namespace

bool unicodeTypeL(Unicode c) { return c < beyondBasicPlane && bidiClass(c) == UTF8PROC_BIDI_CLASS_L; }

bool unicodeTypeR(Unicode c) {
  if (c >= beyondBasicPlane) return false;
  const utf8proc_propval_t cls = bidiClass(c);
  return cls == UTF8PROC_BIDI_CLASS_R || cls == UTF8PROC_BIDI_CLASS_AL;
}

}  // namespace kestrel
