// Building words, lines and blocks by hand for the line, block and coalescing
// tests, and reading their text back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layout/LayoutBlock.h"
#include "layout/LayoutFlow.h"
#include "layout/LayoutLine.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"
#include "layout/LayoutWordStore.h"

namespace kestrel {
namespace testing {

// Appends v's bit pattern in hexadecimal: dumps compared across two forms of
// the layout tell a zero's sign and NaN payloads apart.
inline void appendBits(std::string *out, double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  char text[24];
  std::snprintf(text, sizeof text, " %016llx", static_cast<unsigned long long>(u));
  *out += text;
}

// The words the tests make by hand, kept until the test program ends (a
// page's words are its own store's; these belong to no page).
inline LayoutWordStore &testWords() {
  static LayoutWordStore store;
  return store;
}

// A word of `text` (ASCII, one character each `advance` long) on `baseline`,
// starting at `start` along the reading direction of `rotation` and running
// with it. Without a font the box spans 0.95 size above and 0.35 below.
inline LayoutWord *makeWord(const std::string &text, int rotation, double start, double baseline, double size,
                            LayoutFontInfo *font, int charIndex, double advance) {
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  bool vertical = rotation & 1;
  double sign = (rotation == 0 || rotation == 1) ? 1 : -1;
  LayoutWord *w = vertical ? testWords().make(identity, rotation, baseline, start, charIndex, font, size)
                           : testWords().make(identity, rotation, start, baseline, charIndex, font, size);
  for (size_t i = 0; i < text.size(); ++i) {
    double along = start + sign * advance * static_cast<double>(i);
    Unicode u = static_cast<unsigned char>(text[i]);
    if (vertical) {
      w->addChar(baseline, along, 0, sign * advance, u);
    } else {
      w->addChar(along, baseline, sign * advance, 0, u);
    }
  }
  w->charSpan = static_cast<int>(text.size());
  return w;
}

// Rotation 0: `text` from x on baseline y, each character `advance` wide.
inline LayoutWord *wordAt(const std::string &text, double x, double y, double size, LayoutFontInfo *font,
                          int charIndex = 0, double advance = 5) {
  return makeWord(text, 0, x, y, size, font, charIndex, advance);
}

inline std::string utf8(const Unicode *chars, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    Unicode c = chars[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

inline std::string lineText(const LayoutLine &line) { return utf8(line.chars, line.charCount); }

// The block's line texts in list order.
inline std::vector<std::string> blockLines(const LayoutBlock &block) {
  std::vector<std::string> texts;
  for (const LayoutLine *line = block.lines; line; line = line->next) texts.push_back(lineText(*line));
  return texts;
}

// Each flow's line texts, flows in page order, blocks and lines in flow order.
inline std::vector<std::vector<std::string>> flowLines(const LayoutPage &page) {
  std::vector<std::vector<std::string>> flows;
  for (const LayoutFlow *flow = page.flows; flow; flow = flow->next) {
    flows.emplace_back();
    for (const LayoutBlock *block = flow->firstBlock; block; block = block->next) {
      for (const LayoutLine *line = block->lines; line; line = line->next) flows.back().push_back(lineText(*line));
    }
  }
  return flows;
}

// Each block's line texts, in the order of the page's `blocks` array.
inline std::vector<std::vector<std::string>> rowOrderBlocks(const LayoutPage &page) {
  std::vector<std::vector<std::string>> result;
  for (int i = 0; i < page.blockCount; ++i) result.push_back(blockLines(*page.blocks[i]));
  return result;
}

}  // namespace testing
}  // namespace kestrel
