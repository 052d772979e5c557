// The page's text as output pieces, on layouts built by hand.
#include <gtest/gtest.h>

#include <GlobalParams.h>
#include <UnicodeMap.h>

#include <climits>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "layout/LayoutBlock.h"
#include "layout/LayoutFlow.h"
#include "layout/LayoutLine.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"
#include "settings/TextSettings.h"

namespace kestrel {
namespace {

// The output format for one test, its map resolved as the module's settings
// resolve it (which needs the library's global parameters).
class OutputFormat {
 public:
  OutputFormat(const char *encoding, TextEOL eol, bool pageBreaks) {
    if (!globalParams) {
      globalParams = std::make_unique<GlobalParams>();
      ownsParams = true;
    }
    settings.setTextEncodingName(encoding);
    settings.resolveTextEncoding();
    format.encoding = settings.getTextEncoding();
    format.endOfLine = eol == eolUnix  ? LayoutTextFormat::lineFeed
                       : eol == eolMac ? LayoutTextFormat::carriageReturn
                                       : LayoutTextFormat::carriageReturnLineFeed;
    format.pageBreaks = pageBreaks;
  }
  ~OutputFormat() {
    if (ownsParams) globalParams.reset();
  }

  LayoutTextFormat format;

 private:
  TextSettings settings;
  bool ownsParams = false;
};

// A layout put together record by record. Everything is unlinked again before
// the records are destroyed, so the test owns exactly what it made.
class HandBuiltPage {
 public:
  ~HandBuiltPage() {
    page.flows = nullptr;
    for (LayoutLine *line : lines) {
      layoutFree(line->chars);
      line->chars = nullptr;
      line->words = line->lastWord = nullptr;
      delete line;
    }
    for (LayoutBlock *block : blocks) {
      block->lines = nullptr;
      delete block;
    }
    for (LayoutFlow *flow : flows) {
      flow->firstBlock = flow->lastBlock = nullptr;
      delete flow;
    }
    for (LayoutWord *word : words) delete word;
  }

  // A new flow at the end of the page, starting with a block of the given
  // first font size.
  LayoutBlock *newFlow(double fontSize) {
    LayoutBlock *block = makeBlock(fontSize);
    LayoutFlow *flow = new LayoutFlow(&page, block);
    flows.push_back(flow);
    LayoutFlow **tail = &page.flows;
    while (*tail) tail = &(*tail)->next;
    *tail = flow;
    return block;
  }

  LayoutBlock *nextBlock(double fontSize) {
    LayoutBlock *block = makeBlock(fontSize);
    LayoutFlow *flow = flows.back();
    LayoutBlock *last = flow->firstBlock;
    while (last->next) last = last->next;
    last->next = block;
    flow->lastBlock = block;
    return block;
  }

  void addLine(LayoutBlock *block, const std::u32string &text, bool endsWithHyphen = false) {
    LayoutLine *line = new LayoutLine(block, 0, 0);
    lines.push_back(line);
    line->chars = text.empty() ? nullptr : layoutArray<Unicode>(text.size());
    for (size_t i = 0; i < text.size(); ++i) line->chars[i] = text[i];
    line->charCount = static_cast<int>(text.size());
    line->endsWithHyphen = endsWithHyphen;
    static const double identity[6] = {1, 0, 0, 1, 0, 0};
    LayoutWord *word = new LayoutWord(identity, 0, 0, 0, 0, nullptr, fontSizes[block]);
    words.push_back(word);
    line->words = line->lastWord = word;
    LayoutLine **tail = &block->lines;
    while (*tail) tail = &(*tail)->next;
    *tail = line;
  }

  std::vector<std::string> emit(const OutputFormat &output) {
    std::vector<std::string> pieces;
    page.emitText(
        &pieces,
        [](void *target, const char *bytes, int length) {
          static_cast<std::vector<std::string> *>(target)->emplace_back(bytes, static_cast<size_t>(length));
        },
        output.format);
    return pieces;
  }

  LayoutPage page;

 private:
  LayoutBlock *makeBlock(double fontSize) {
    LayoutBlock *block = new LayoutBlock(&page, 0);
    blocks.push_back(block);
    fontSizes.emplace_back(block, fontSize);
    return block;
  }

  struct SizeTable : std::vector<std::pair<LayoutBlock *, double>> {
    double operator[](LayoutBlock *block) const {
      for (auto &entry : *this)
        if (entry.first == block) return entry.second;
      return 0;
    }
  } fontSizes;
  std::vector<LayoutFlow *> flows;
  std::vector<LayoutBlock *> blocks;
  std::vector<LayoutLine *> lines;
  std::vector<LayoutWord *> words;
};

using Pieces = std::vector<std::string>;
const std::string crlf = "\r\n";

TEST(PageOutputTest, NoMapMeansNoOutputAtAll) {
  OutputFormat output("NoSuchEncoding", eolDOS, true);
  HandBuiltPage layout;
  layout.addLine(layout.newFlow(12), U"text");
  EXPECT_EQ(layout.emit(output), Pieces{});
}

TEST(PageOutputTest, EmptyPageGivesOnlyThePageBreak) {
  {
    OutputFormat output("Latin1", eolDOS, true);
    HandBuiltPage layout;
    EXPECT_EQ(layout.emit(output), (Pieces{"\f", crlf}));
  }
  {
    OutputFormat output("Latin1", eolUnix, false);
    HandBuiltPage layout;
    EXPECT_EQ(layout.emit(output), Pieces{});
  }
}

TEST(PageOutputTest, TwoLineBlockWithEachLineEnd) {
  struct Case {
    TextEOL eol;
    std::string lineEnd;
  } cases[] = {{eolDOS, "\r\n"}, {eolUnix, "\n"}, {eolMac, "\r"}};
  for (const Case &c : cases) {
    OutputFormat output("Latin1", c.eol, true);
    HandBuiltPage layout;
    LayoutBlock *block = layout.newFlow(12);
    layout.addLine(block, U"first line");
    layout.addLine(block, U"caf\u00e9 \u20ac");  // the euro sign has no Latin-1 byte
    EXPECT_EQ(layout.emit(output), (Pieces{"first line", " ", "caf\xe9 ", c.lineEnd, c.lineEnd, "\f", c.lineEnd}))
        << c.lineEnd.size();
  }
}

TEST(PageOutputTest, FirstFontSizesDecideBetweenSpaceAndLineEnd) {
  OutputFormat output("Latin1", eolDOS, false);
  struct Case {
    double second;
    std::string separator;
  } cases[] = {{12, " "}, {10, crlf}};
  for (const Case &c : cases) {
    HandBuiltPage layout;
    LayoutBlock *first = layout.newFlow(12);
    layout.addLine(first, U"one");
    layout.addLine(first, U"two");
    layout.addLine(layout.nextBlock(c.second), U"three");
    EXPECT_EQ(layout.emit(output), (Pieces{"one", " ", "two", c.separator, "three", crlf, crlf})) << c.second;
  }
}

TEST(PageOutputTest, HyphenJoinsWithinAFlowAndStaysAtItsEnd) {
  OutputFormat output("Latin1", eolUnix, false);
  HandBuiltPage layout;
  LayoutBlock *first = layout.newFlow(12);
  layout.addLine(first, U"inter-", true);
  layout.addLine(first, U"national ex-", true);  // ends the block; the next block follows
  LayoutBlock *second = layout.nextBlock(10);
  layout.addLine(second, U"change -", true);  // last line of the flow: keeps it
  LayoutBlock *other = layout.newFlow(12);
  layout.addLine(other, U"-", true);  // a lone hyphen gives an empty piece
  layout.addLine(other, U"x");
  EXPECT_EQ(layout.emit(output), (Pieces{"inter", "national ex", "change -", "\n", "\n", "", "x", "\n", "\n"}));
}

TEST(PageOutputTest, TwoFlowsEachEndWithTwoLineEnds) {
  OutputFormat output("Latin1", eolDOS, true);
  HandBuiltPage layout;
  layout.addLine(layout.newFlow(12), U"left");
  layout.addLine(layout.newFlow(12), U"right");
  EXPECT_EQ(layout.emit(output), (Pieces{"left", crlf, crlf, "right", crlf, crlf, "\f", crlf}));
}

const std::string rle = "\xe2\x80\xab", lre = "\xe2\x80\xaa", pdf = "\xe2\x80\xac";
const std::string alef = "\xd7\x90", bet = "\xd7\x91";

TEST(PageOutputTest, DirectionRunsInAUnicodeMap) {
  OutputFormat output("UTF-8", eolUnix, false);
  {
    HandBuiltPage layout;
    layout.page.primaryLeftToRight = true;
    layout.addLine(layout.newFlow(12), U"a \u05d0\u05d1 b");
    EXPECT_EQ(layout.emit(output)[0], "a " + rle + " " + bet + alef + pdf + "b");
  }
  {
    HandBuiltPage layout;
    layout.page.primaryLeftToRight = false;
    layout.addLine(layout.newFlow(12), U"\u05d0\u05d1 ab");
    EXPECT_EQ(layout.emit(output)[0], rle + lre + " ab" + pdf + bet + alef + pdf);
  }
  {
    HandBuiltPage layout;
    layout.page.primaryLeftToRight = false;
    LayoutBlock *block = layout.newFlow(12);
    layout.addLine(block, U"-", true);
    layout.addLine(block, U"\u05d0");
    EXPECT_EQ(layout.emit(output), (Pieces{rle + pdf, rle + alef + pdf, "\n", "\n"}));
  }
}

TEST(PageOutputTest, FragmentEncodingFollowsTheMapGiven) {
  // A map of our own: the fragment encoder uses the map it is handed.
  UnicodeMap ucs2("UCS-2", true, [](Unicode u, char *buf, int size) -> int {
    if (u > 0xFFFF || size < 2) return 0;
    buf[0] = static_cast<char>(u >> 8);
    buf[1] = static_cast<char>(u & 0xFF);
    return 2;
  });
  LayoutPage page;
  LayoutByteString piece;
  const Unicode chars[] = {'h', 0x1F600, 'i'};  // above U+FFFF: neutral and unmapped
  page.encodeFragment(chars, 3, &ucs2, &piece);
  EXPECT_EQ(std::string(piece.bytes(), piece.length), std::string("\0h\0i", 4));
  EXPECT_EQ(piece.bytes()[piece.length], 0);

  LayoutByteString empty;
  page.encodeFragment(chars, 0, &ucs2, &empty);
  EXPECT_EQ(empty.length, 0);
  EXPECT_STREQ(empty.bytes(), "");
}

// A piece that would outgrow an int fails like any other allocation that
// cannot be made (std::bad_alloc), instead of writing before its buffer.
TEST(PageOutputTest, PieceBeyondAnIntFailsAsOutOfMemory) {
  LayoutByteString piece;
  piece.length = INT_MAX - 3;  // as if that much were held already
  piece.capacity = INT_MAX;
  EXPECT_THROW(piece.append("abcd", 4), std::bad_alloc);
  EXPECT_EQ(piece.length, INT_MAX - 3);
  piece.length = piece.capacity = 0;
}

// The page remembers the map's answers for the first 256 code points; every
// line must still read exactly what the map gives character by character,
// and, for a letter the map lacks, what a line of that letter alone reads
// (its plain letter).
TEST(PageOutputTest, RememberedEncodingsEqualTheMapsOwnAnswers) {
  std::u32string text;
  for (char32_t c = 1; c < 0x300; ++c) text += c;
  text += text;  // the second half meets remembered answers
  for (const char *encoding : {"UTF-8", "Latin1", "ASCII7", "UCS-2", "UTF-16"}) {
    SCOPED_TRACE(encoding);
    OutputFormat output(encoding, eolUnix, false);
    const UnicodeMap *map = output.format.encoding;
    ASSERT_NE(map, nullptr);
    std::string expected;
    for (char32_t c : text) {
      char buf[8];
      int n = map->mapUnicode(static_cast<Unicode>(c), buf, sizeof buf);
      if (n > 0 && n <= 8) {
        expected.append(buf, static_cast<size_t>(n));
      } else {
        HandBuiltPage alone;
        alone.addLine(alone.newFlow(12), std::u32string(1, c));
        expected += alone.emit(output)[0];
      }
    }
    HandBuiltPage layout;
    LayoutBlock *block = layout.newFlow(12);
    layout.addLine(block, text);
    layout.addLine(block, text);
    Pieces pieces = layout.emit(output);
    ASSERT_GE(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], expected);
    EXPECT_EQ(pieces[2], expected);
  }
}

TEST(PageOutputTest, LongLinePieceGrowsWhole) {
  OutputFormat output("Latin1", eolUnix, false);
  HandBuiltPage layout;
  std::u32string text(5000, U'x');
  text[4999] = U'y';
  layout.addLine(layout.newFlow(12), text);
  Pieces pieces = layout.emit(output);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], std::string(4999, 'x') + "y");
}

}  // namespace
}  // namespace kestrel
