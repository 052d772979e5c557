#include "layout/LayoutFlowSearch.h"

#include "layout/LayoutBlock.h"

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

}  // namespace kestrel
