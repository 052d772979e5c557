// STUB: to be implemented (page record and character intake).
#include "layout/LayoutPage.h"

namespace kestrel {
LayoutPage::LayoutPage() {}
LayoutPage::~LayoutPage() {}
void LayoutPage::startPage(const GfxState *) {}
void LayoutPage::updateFont(const GfxState *) {}
void LayoutPage::addChar(const GfxState *, double, double, double, double, CharCode, const Unicode *, int) {}
void LayoutPage::endPage() {}
void LayoutPage::clear() {}
void LayoutPage::beginWord(const GfxState *, double, double) {}
void LayoutPage::endWord() {}
void LayoutPage::addWord(LayoutWord *) {}
}  // namespace kestrel
