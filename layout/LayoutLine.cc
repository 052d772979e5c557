// STUB: to be implemented (lines).
#include "layout/LayoutLine.h"

namespace kestrel {
LayoutLine::LayoutLine(LayoutBlock *b, int r, double bl) : block(b), rotation(r), baseline(bl) {}
LayoutLine::~LayoutLine() {}
void LayoutLine::addWord(LayoutWord *) {}
void LayoutLine::buildText() {}
}  // namespace kestrel
