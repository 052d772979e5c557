#include "layout/LayoutFlowSearch.h"

#include "layout/LayoutBlock.h"
#include "layout/LayoutMemory.h"

#include <limits>

namespace kestrel {

bool layoutPlainSearches = false;

bool rowKeysMonotone(LayoutBlock *const *blocks, int count, int rotation) {
  if (layoutPlainSearches || (rotation != 0 && rotation != 1)) return false;
  for (int i = 1; i < count; ++i) {
    // Written so that NaN fails.
    if (rotation == 0 ? !(blocks[i - 1]->minY <= blocks[i]->minY) : !(blocks[i - 1]->maxX >= blocks[i]->maxX))
      return false;
  }
  return true;
}

// Every entry before the returned index is no further on than top (minY not
// above top's for rotation 0, maxX not below top's for 1), so liesBelow fails
// for it; and its gap from top (secondaryGap in top's own rotation, equal to
// the primary one) is at most 0, never above space, so the search could not
// have stopped there either.
int firstFurtherOn(LayoutBlock *const *blocks, int count, int rotation, const LayoutBlock &top, double space) {
  if (top.rotation != rotation || !(space >= 0)) return 0;
  int lowIndex = 0, highIndex = count;
  if (rotation == 0) {
    if (!(top.minY <= top.maxY)) return 0;
    while (lowIndex < highIndex) {
      int middle = lowIndex + (highIndex - lowIndex) / 2;
      if (blocks[middle]->minY <= top.minY) {
        lowIndex = middle + 1;
      } else {
        highIndex = middle;
      }
    }
  } else if (rotation == 1) {
    if (!(top.minX <= top.maxX)) return 0;
    while (lowIndex < highIndex) {
      int middle = lowIndex + (highIndex - lowIndex) / 2;
      if (blocks[middle]->maxX >= top.maxX) {
        lowIndex = middle + 1;
      } else {
        highIndex = middle;
      }
    }
  } else {
    return 0;
  }
  return lowIndex;
}

double *belowReach(LayoutBlock *const *blocks, int count, int rotation) {
  if (layoutPlainSearches || count < 1) return nullptr;
  double *reach = layoutArray<double>(static_cast<size_t>(count));
  const bool greatest = rotation != 1 && rotation != 2;
  double extreme = greatest ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  for (int i = count - 1; i >= 0; --i) {
    const LayoutBlock &b = *blocks[i];
    double key = rotation == 1 ? b.maxX : rotation == 2 ? b.maxY : rotation == 3 ? b.minX : b.minY;
    if (greatest ? key > extreme : key < extreme) extreme = key;  // NaN never replaces it
    reach[i] = extreme;
  }
  return reach;
}

// liesBelow asks for the entry's key strictly beyond top's; when even the
// most extreme later key is not (or top's key is NaN), no later entry can.
bool mayLieBelowFrom(const double *reach, int i, int rotation, const LayoutBlock &top) {
  switch (rotation) {
    case 1:
      return reach[i] < top.maxX;
    case 2:
      return reach[i] < top.maxY;
    case 3:
      return reach[i] > top.minX;
    default:
      return reach[i] > top.minY;
  }
}

}  // namespace kestrel
