// The layout rules in their most straightforward form, as an oracle for the
// engine's: every walk visits every word of every bucket in its range, in
// pool order, with no early stop, no remembered failure and no index. Its
// results (blocks, lines, words, text, corridors, flows) must equal the
// engine's bit for bit.
#pragma once

namespace kestrel {

class LayoutBlock;
class LayoutPage;

namespace reference {

// LayoutPage::buildLayout on a page whose pools hold its words.
void buildLayout(LayoutPage &page);
// LayoutBlock::buildLines on a block whose pool holds its words.
void buildLines(LayoutBlock &block);
// LayoutPage::buildFlows on a page whose blocks are in row order with their
// corridors narrowed.
void buildFlows(LayoutPage &page);
// narrowCorridors by visiting every ordered pair.
void narrowCorridors(LayoutBlock **blocks, int count);

}  // namespace reference
}  // namespace kestrel
