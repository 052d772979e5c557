// STUB: to be implemented (page text output).
#include "layout/LayoutPage.h"

namespace kestrel {
LayoutByteString::~LayoutByteString() {}
void LayoutByteString::append(const char *, int) {}
void LayoutPage::emitText(void *, TextSink) {}
void LayoutPage::encodeFragment(const Unicode *, int, const UnicodeMap *, LayoutByteString *) {}
}  // namespace kestrel
