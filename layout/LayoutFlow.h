// A sequence of blocks read one after another.
#pragma once

namespace kestrel {

class LayoutBlock;
class LayoutPage;

class LayoutFlow {
 public:
  LayoutFlow(LayoutPage *page, LayoutBlock *firstBlock);
  ~LayoutFlow();  // destroys its blocks
  LayoutFlow(const LayoutFlow &) = delete;
  LayoutFlow &operator=(const LayoutFlow &) = delete;

  void appendBlock(LayoutBlock *block);
  bool accepts(const LayoutBlock &block) const;

  LayoutPage *page;
  double minX, maxX, minY, maxY;
  double corridorMin, corridorMax;
  LayoutBlock *firstBlock;
  LayoutBlock *lastBlock;
  LayoutFlow *next = nullptr;
};

}  // namespace kestrel
