// A group of words of one rotation grown around a seed word, formed into lines.
#pragma once

#include <CharTypes.h>

#include <cstddef>

#include "layout/LayoutWordPool.h"

namespace kestrel {

class LayoutLine;
class LayoutPage;
class LayoutWord;

class LayoutBlock {
 public:
  LayoutBlock(LayoutPage *page, int rotation);
  ~LayoutBlock();  // destroys the pool and the lines (not their words)
  LayoutBlock(const LayoutBlock &) = delete;
  LayoutBlock &operator=(const LayoutBlock &) = delete;

  void addWord(LayoutWord *word);
  // Once, after the last addWord: duplicates out, lines formed and ordered.
  void buildLines();
  // Puts the lines buildLines made, in the order made, into `lines` in line order.
  void insertLines(LayoutLine *const *made, int count);

  int compareStart(const LayoutBlock &other) const;
  double secondaryGap(const LayoutBlock &other) const;
  bool liesBelow(const LayoutBlock &other) const;
  void narrowCorridor(const LayoutBlock &other);
  // Sort comparison over an array of LayoutBlock pointers; a and b point at
  // array elements (LayoutBlock *const *).
  static int compareRowOrder(const void *a, const void *b);

  // Font size of the first word of the first line.
  double firstFontSize() const;

  LayoutPage *page;
  int rotation;
  double minX = 0, maxX = -1, minY = 0, maxY = -1;
  double corridorMin, corridorMax;
  LayoutWordPool wordPool;
  LayoutLine *lines = nullptr;
  LayoutLine *lastInsertedLine = nullptr;
  int charTotal = 0;
  // Some word added has a rotation other than the block's (never so on a
  // page, whose pools are per rotation).
  bool mixedRotations = false;
  // The lines buildLines made and their text, each in one array: two
  // blocks of memory per block instead of two per line.
  LayoutLine *lineStore = nullptr;
  int storedLineCount = 0;
  Unicode *lineText = nullptr;
  size_t lineTextLength = 0;
  LayoutBlock *next = nullptr;
  LayoutBlock *stackLink = nullptr;
};

// Calls a->narrowCorridor(b) for every ordered pair of distinct blocks of the
// array (all on one page), or, for many blocks, narrows them all at once
// with the same result.
void narrowCorridors(LayoutBlock **blocks, int count);
// The all-at-once form narrowCorridors takes for many blocks (at least one).
void narrowCorridorsAllAtOnce(LayoutBlock **blocks, int count);

// LayoutBlock::secondaryGap and liesBelow on anything with the four edges
// (and, for `other` of liesBelow, a corridor): the flow search also asks
// them of boxes standing for many blocks at once.
template <class A, class B>
double secondaryGapEdges(int rotation, const A &a, const B &other) {
  switch (rotation) {
    case 0:
      return other.minY - a.maxY;
    case 1:
      return a.minX - other.maxX;
    case 2:
      return a.minY - other.maxY;
    default:
      return other.minX - a.maxX;
  }
}

template <class A, class B>
bool liesBelowEdges(int primaryRotation, const A &a, const B &other) {
  switch (primaryRotation) {
    case 1:
      return a.minY >= other.corridorMin && a.maxY <= other.corridorMax && a.maxX < other.maxX;
    case 2:
      return a.minX >= other.corridorMin && a.maxX <= other.corridorMax && a.maxY < other.maxY;
    case 3:
      return a.minY >= other.corridorMin && a.maxY <= other.corridorMax && a.minX > other.minX;
    default:
      return a.minX >= other.corridorMin && a.maxX <= other.corridorMax && a.minY > other.minY;
  }
}

}  // namespace kestrel
