// Shortcuts of page coalescing for pages with many blocks or lines, each
// giving exactly what the straightforward search gives.
#pragma once

namespace kestrel {

class LayoutBlock;

// Whether the row-ordered array is monotone in the key that "further on"
// reads for the primary rotation (minY ascending for 0, maxX descending for
// 1); only then may the flow search skip ahead with firstFurtherOn.
bool rowKeysMonotone(LayoutBlock *const *blocks, int count, int rotation);

// The first index of a monotone row-ordered array at which a block can lie
// below `top` (LayoutBlock::liesBelow); 0 when that cannot be told. The flow
// search for `top` finds the same block starting there as starting earlier.
int firstFurtherOn(LayoutBlock *const *blocks, int count, int rotation, const LayoutBlock &top, double space);

// For each index i of the row-ordered array, the most extreme key among
// entries i..count-1 of the edge that liesBelow compares for the primary
// rotation (greatest minY for 0, least maxX for 1, least maxY for 2,
// greatest minX for 3; NaN keys left out). Null under plain searches; free
// with layoutFree.
double *belowReach(LayoutBlock *const *blocks, int count, int rotation);
// Whether some entry at index i or later may lie below `top`. Once none
// may, the flow search's best block is final and the search can end.
bool mayLieBelowFrom(const double *reach, int i, int rotation, const LayoutBlock &top);

// Set by differential tests: the flow search and line insertion then take
// the straightforward way.
extern bool layoutPlainSearches;

}  // namespace kestrel
