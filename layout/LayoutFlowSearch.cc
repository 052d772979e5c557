#include "layout/LayoutFlowSearch.h"

#include <limits>

#include "layout/LayoutBlock.h"
#include "layout/LayoutWord.h"

namespace kestrel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// An empty node: every edge at its least favourable value. A NaN edge of a
// block counts as that too; it fails every test on that edge anyway.
const BlockEdges noInner = {-infinity, infinity, -infinity, infinity};
const BlockEdges noEarliest = {infinity, -infinity, infinity, -infinity};

// Comparisons written so that NaN never replaces a value.
void innermost(BlockEdges &box, const BlockEdges &other) {
  if (other.minX > box.minX) box.minX = other.minX;
  if (other.maxX < box.maxX) box.maxX = other.maxX;
  if (other.minY > box.minY) box.minY = other.minY;
  if (other.maxY < box.maxY) box.maxY = other.maxY;
}

void earliestOf(BlockEdges &box, const BlockEdges &other) {
  if (other.minX < box.minX) box.minX = other.minX;
  if (other.maxX > box.maxX) box.maxX = other.maxX;
  if (other.minY < box.minY) box.minY = other.minY;
  if (other.maxY > box.maxY) box.maxY = other.maxY;
}

// A block's start edge by its rotation, the other three empty.
BlockEdges startOf(const LayoutBlock &b) {
  BlockEdges box = noEarliest;
  switch (b.rotation) {
    case 0:
      box.minX = b.minX;
      break;
    case 1:
      box.minY = b.minY;
      break;
    case 2:
      box.maxX = b.maxX;
      break;
    default:
      box.maxY = b.maxY;
      break;
  }
  BlockEdges clean = noEarliest;
  earliestOf(clean, box);  // NaN stays empty
  return clean;
}

}  // namespace

FlowBlockIndex::FlowBlockIndex(LayoutBlock *const *blocks, int count) : count(count) {
  while (leaves < count) leaves *= 2;
  nodes = layoutArray<Node>(2 * static_cast<size_t>(leaves));
  for (int i = 0; i < leaves; ++i) {
    Node &n = nodes[leaves + i];
    n.inner = noInner;
    n.earliest = noEarliest;
    n.live = 0;
    if (i < count) {
      const LayoutBlock &b = *blocks[i];
      innermost(n.inner, BlockEdges{b.minX, b.maxX, b.minY, b.maxY});
      n.earliest = startOf(b);
      n.live = 1;
    }
  }
  for (int node = leaves - 1; node >= 1; --node) join(node);
}

void FlowBlockIndex::join(int node) {
  Node &n = nodes[node];
  const Node &left = nodes[2 * node];
  const Node &right = nodes[2 * node + 1];
  n.inner = left.inner;
  innermost(n.inner, right.inner);
  n.earliest = left.earliest;
  earliestOf(n.earliest, right.earliest);
  n.live = left.live + right.live;
}

void FlowBlockIndex::take(int i) {
  int node = leaves + i;
  nodes[node].inner = noInner;
  nodes[node].earliest = noEarliest;
  nodes[node].live = 0;
  for (node /= 2; node >= 1; node /= 2) join(node);
}

bool mayStartBefore(const BlockEdges &earliest, const LayoutBlock &other) {
  // Each rotation's comparison reads only that rotation's edge of the box.
  for (int r = 0; r < 4; ++r)
    if (compareStartEdges(r, earliest, other) < 0) return true;
  return false;
}

}  // namespace kestrel
