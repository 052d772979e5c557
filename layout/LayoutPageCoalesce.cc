// STUB: to be implemented (page coalescing).
#include "layout/LayoutPage.h"

namespace kestrel {
void LayoutPage::buildLayout() {}
}  // namespace kestrel
