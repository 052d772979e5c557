// One line of a block: a chain of words on one baseline band in reading order,
// and the line's text with the spaces decided by the gaps.
#pragma once

#include <CharTypes.h>

namespace kestrel {

class LayoutBlock;
class LayoutWord;

class LayoutLine {
 public:
  LayoutLine(LayoutBlock *block, int rotation, double baseline);
  ~LayoutLine();  // frees the text (the words belong to their store)
  LayoutLine(const LayoutLine &) = delete;
  LayoutLine &operator=(const LayoutLine &) = delete;

  // Appends a word (already unlinked, next cleared).
  void addWord(LayoutWord *word);
  // Called once after the last addWord: spaces, fragment merges, chars.
  void buildText();
  // buildText into the caller's memory (the caller nulls chars before the
  // line goes), with room for every word's characters and a space after
  // each, and seven more. With oneRotation the caller knows every word to
  // have the line's rotation. Sets charCount (and chars, null for an empty
  // line) and gives the text's length.
  long long joinAndWriteText(Unicode *text, bool oneRotation);

  LayoutBlock *block;
  int rotation;
  double minX = 0, maxX = -1, minY = 0, maxY = -1;
  double baseline;
  LayoutWord *words = nullptr;
  LayoutWord *lastWord = nullptr;
  Unicode *chars = nullptr;
  int charCount = 0;
  bool endsWithHyphen = false;
  LayoutLine *next = nullptr;
};

}  // namespace kestrel
