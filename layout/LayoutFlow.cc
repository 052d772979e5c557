/*
 * Chains blocks into a flow that owns them; appending checks nothing, so callers ask first whether
 * the font size and first block's corridor admit a block.
 */
#include "layout/LayoutFlow.h"

#include "layout/LayoutBlock.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"

namespace kestrel {

LayoutFlow::LayoutFlow(LayoutPage *page, LayoutBlock *firstBlock)
    : page(page),
      minX(firstBlock->minX),
      maxX(firstBlock->maxX),
      minY(firstBlock->minY),
      maxY(firstBlock->maxY),
      corridorMin(firstBlock->corridorMin),
      corridorMax(firstBlock->corridorMax),
      firstBlock(firstBlock),
      lastBlock(firstBlock) {}

LayoutFlow::~LayoutFlow() {
  LayoutBlock *block = firstBlock;
  while (block) {
    LayoutBlock *following = block->next;
    delete block;
    block = following;
  }
}

void LayoutFlow::appendBlock(LayoutBlock *block) {
  // The block's own next stays untouched, so it must arrive null or the destructor would run on
  // past lastBlock.
  lastBlock->next = block;
  lastBlock = block;
  widenBox(*this, *block);
}

bool LayoutFlow::accepts(const LayoutBlock &block) const {
  // After a last block of size 12, size 10 passes and 14 is refused.
  if (block.firstFontSize() > lastBlock->firstFontSize()) return false;
  int r = page ? page->primaryRotation : 0;
  if (r == 1 || r == 3) return block.minY >= corridorMin && block.maxY <= corridorMax;
  return block.minX >= corridorMin && block.maxX <= corridorMax;
}

}  // namespace kestrel
