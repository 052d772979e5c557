// STUB: to be implemented (blocks).
#include "layout/LayoutBlock.h"

namespace kestrel {
LayoutBlock::LayoutBlock(LayoutPage *p, int r) : page(p), rotation(r), corridorMin(0), corridorMax(0) {}
LayoutBlock::~LayoutBlock() {}
void LayoutBlock::addWord(LayoutWord *) {}
void LayoutBlock::buildLines() {}
int LayoutBlock::compareStart(const LayoutBlock &) const { return 0; }
double LayoutBlock::secondaryGap(const LayoutBlock &) const { return 0; }
bool LayoutBlock::liesBelow(const LayoutBlock &) const { return false; }
void LayoutBlock::narrowCorridor(const LayoutBlock &) {}
int LayoutBlock::compareRowOrder(const void *, const void *) { return 0; }
double LayoutBlock::firstFontSize() const { return 0; }
}  // namespace kestrel
