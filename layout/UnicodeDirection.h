// Strong bidirectional classes of the Basic Multilingual Plane (utf8proc's
// Unicode data).
#pragma once

#include <CharTypes.h>

namespace kestrel {

// Bidi class L. False above U+FFFF.
bool unicodeTypeL(Unicode c);
// Bidi class R or AL. False above U+FFFF.
bool unicodeTypeR(Unicode c);

}  // namespace kestrel
