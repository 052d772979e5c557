// Corridor narrowing over a page's blocks without visiting every pair.
//
// LayoutBlock::narrowCorridor(other) changes nothing unless the two blocks
// overlap across the lines (by the primary rotation: other.minY < maxY and
// other.maxY > minY, or the same in x). This form finds, for every block, the
// blocks that can pass that test through an index over their across-line
// extents, and calls narrowCorridor for exactly those, in the same order as
// the all-pairs loop. Blocks it skips would have returned at that first test,
// so every corridor ends bit for bit as the all-pairs loop leaves it.
#pragma once

namespace kestrel {
class LayoutBlock;
}

namespace bench {

// The straightforward form: every ordered pair, array order.
void narrowCorridorsPlain(kestrel::LayoutBlock **blocks, int count);

// The indexed form; same result as narrowCorridorsPlain.
void narrowCorridorsIndexed(kestrel::LayoutBlock **blocks, int count);

}  // namespace bench
