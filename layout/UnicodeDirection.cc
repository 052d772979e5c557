// STUB: to be generated.
#include "layout/UnicodeDirection.h"

namespace kestrel {
bool unicodeTypeL(Unicode) { return false; }
bool unicodeTypeR(Unicode) { return false; }
}  // namespace kestrel
