// The flow searches of page coalescing walk the row-ordered blocks left and
// stop at, or take, only blocks that pass a few edge tests. On pages with
// many blocks in one row (a line of words each a block of its own) walking
// every block left made both searches quadratic. FlowBlockIndex finds the
// next block that can pass any of the tests without visiting the others, and
// the searches then treat that block as the plain walk would.
#pragma once

#include "base/Memory.h"

namespace kestrel {

class LayoutBlock;

// The four edges of a stand-in for several blocks.
struct BlockEdges {
  double minX, maxX, minY, maxY;
};

// A tree over the indices of the row-ordered blocks. Each node holds, over
// the blocks below it not yet taken, the innermost edges (greatest minX,
// least maxX, greatest minY, least maxY) and the earliest start edge of each
// rotation (least minX of the rotation 0 blocks, least minY of rotation 1,
// greatest maxX of rotation 2, greatest maxY of rotation 3). Each edge test
// of the searches (secondaryGap beyond a bound, liesBelow, compareStart
// below 0) compares one edge in one direction, so when a block of a node
// passes a test, the node's boxes pass it too: a node whose boxes fail every
// test holds no block that matters.
class FlowBlockIndex {
 public:
  FlowBlockIndex(LayoutBlock *const *blocks, int count);
  ~FlowBlockIndex() { layoutFree(nodes); }
  FlowBlockIndex(const FlowBlockIndex &) = delete;
  FlowBlockIndex &operator=(const FlowBlockIndex &) = delete;

  void take(int i);

  // The first index >= from of a block not taken whose node boxes pass
  // `mayMatter(inner, earliest)` all the way down; `count` when there is none.
  template <class Test>
  int next(int from, Test mayMatter) const {
    if (from >= count) return count;
    struct Visit {
      int node, low, high;
    } stack[64];
    int depth = 0;
    stack[depth++] = {1, 0, leaves};
    while (depth > 0) {
      Visit v = stack[--depth];
      const Node &n = nodes[v.node];
      if (v.high <= from || n.live == 0 || !mayMatter(n.inner, n.earliest)) continue;
      if (v.node >= leaves) return v.low;
      int middle = v.low + (v.high - v.low) / 2;
      stack[depth++] = {2 * v.node + 1, middle, v.high};
      stack[depth++] = {2 * v.node, v.low, middle};
    }
    return count;
  }

 private:
  struct Node {
    BlockEdges inner, earliest;
    int live;
  };
  void join(int node);

  int count;
  int leaves = 1;
  Node *nodes = nullptr;
};

// Whether a block of the node whose earliest start edges are `earliest`
// may start before `other` (compareStart, by the block's own rotation).
bool mayStartBefore(const BlockEdges &earliest, const LayoutBlock &other);

// Pages of more blocks than this take the all-at-once corridor narrowing and
// the indexed flow searches; with a few dozen blocks, visiting them all costs
// less than building an index.
constexpr int layoutIndexedFrom = 48;

}  // namespace kestrel
