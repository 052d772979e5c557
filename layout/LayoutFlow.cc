// STUB: to be implemented (flows).
#include "layout/LayoutFlow.h"

namespace kestrel {
LayoutFlow::LayoutFlow(LayoutPage *p, LayoutBlock *b)
    : page(p), minX(0), maxX(0), minY(0), maxY(0), corridorMin(0), corridorMax(0), firstBlock(b), lastBlock(b) {}
LayoutFlow::~LayoutFlow() {}
void LayoutFlow::appendBlock(LayoutBlock *) {}
bool LayoutFlow::accepts(const LayoutBlock &) const { return false; }
}  // namespace kestrel
