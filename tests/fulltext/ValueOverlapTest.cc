// Field 0 as a host that searches value by value sees it: values packed as
// long as the buffer allows, and every phrase up to the overlap's length
// found inside one value, wherever the text was cut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostapi/HostInterface.h"
#include "hostapi/ValueOverlap.h"
#include "plugin/ContentPlugin.h"
#include "plugin/ModuleLifetime.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using testing::HomeFolder;
using testing::PdfWriter;
using testing::showText;

struct Values {
  std::vector<std::string> values;
  std::string text;                 // the values joined, each repeated part once
  std::vector<size_t> starts, ends;  // where each value lies in `text`
  int shortenedOverlaps = 0;         // overlaps moved past bytes that continue a character
};

Values readValues(const std::string &file, int capacity) {
  Values r;
  int offset = 0;
  for (int calls = 0; calls < 100000; ++calls) {
    std::vector<char> buffer(static_cast<size_t>(capacity) + 16, 'Z');
    int result = ContentGetValue(file.c_str(), 0, offset, buffer.data(), capacity, 0);
    if (result != ft_fulltext) {
      EXPECT_EQ(result, ft_fieldempty);
      break;
    }
    std::string value(buffer.data(), strnlen(buffer.data(), buffer.size()));
    EXPECT_LT(value.size(), static_cast<size_t>(capacity));
    EXPECT_TRUE(value.empty() || (static_cast<unsigned char>(value[0]) & 0xC0) != 0x80) << "starts in a character";
    size_t repeated = 0;
    if (!r.values.empty()) {
      const std::string &previous = r.values.back();
      repeated = static_cast<size_t>(
          repeatedLength(previous.data(), static_cast<int>(previous.size()), valueLimit(capacity)));
      EXPECT_EQ(value.substr(0, repeated), previous.substr(previous.size() - repeated));
      if (static_cast<int>(repeated) < valueOverlap(valueLimit(capacity))) ++r.shortenedOverlaps;
    }
    r.starts.push_back(r.text.size() - repeated);
    r.text += value.substr(repeated);
    r.ends.push_back(r.text.size());
    r.values.push_back(value);
    offset += static_cast<int>(value.size());
  }
  return r;
}

class ValueOverlapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::writeFile(dir.file("xpdfrc"), "textEncoding UTF-8\ntextEOL unix\n"));
    moduleSetUp();
  }
  void TearDown() override {
    ContentGetValue("", 0, -1, nullptr, 0, 0);
    moduleTearDown();
  }
  HomeFolder dir;
};

// Words with letters of one, two and three bytes in UTF-8 (WinAnsi é, the
// euro sign and the em dash).
std::string word(int i) {
  static const char *const words[] = {"alpha", "b\xE9ta", "\x80uro", "gamma", "d\xE9lta\x97", "epsilon", "z\xE9ta"};
  return words[i % 7] + std::to_string(i % 10);
}

// The same word as the module gives it in UTF-8.
std::string wordUtf8(int i) {
  std::string utf8;
  for (char c : word(i)) {
    switch (static_cast<unsigned char>(c)) {
      case 0xE9: utf8 += "\xC3\xA9"; break;
      case 0x80: utf8 += "\xE2\x82\xAC"; break;
      case 0x97: utf8 += "\xE2\x80\x94"; break;
      default: utf8 += c;
    }
  }
  return utf8;
}

std::string words(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; ++i) text += (i > from ? " " : "") + word(i);
  return text;
}

// Phrases across a line end, a block's end (the font size changes), the end
// of a flow (two columns), a page's end, and long lines cut into several
// values, with characters of several bytes all along.
std::string writeBoundaries(const std::string &path) {
  PdfWriter writer;
  std::string page1;
  int w = 0;
  for (int line = 0; line < 4; ++line, w += 6) page1 += showText("F1", 10, 72, 700 - 12 * line, words(w, 6));
  for (int line = 0; line < 3; ++line, w += 5) page1 += showText("F1", 14, 72, 620 - 16 * line, words(w, 5));
  for (int line = 0; line < 5; ++line, w += 3) page1 += showText("F1", 10, 72, 500 - 12 * line, words(w, 3));
  for (int line = 0; line < 5; ++line, w += 3) page1 += showText("F1", 10, 340, 500 - 12 * line, words(w, 3));
  writer.addPage().content = page1;
  std::string page2;
  for (int line = 0; line < 3; ++line, w += 60) page2 += showText("F1", 4, 10, 700 - 8 * line, words(w, 60));
  writer.addPage(1400, 792).content = page2;
  writer.addPage().content = showText("F1", 10, 72, 700, words(w, 4));
  EXPECT_TRUE(writer.writeTo(path));
  return path;
}

TEST_F(ValueOverlapTest, EveryPhraseUpToTheOverlapIsInsideOneValue) {
  std::string file = writeBoundaries(dir.file("boundaries.pdf"));
  std::string reference;
  for (int capacity : {260, 100, 16}) {
    Values r = readValues(file, capacity);
    ASSERT_FALSE(r.values.empty());
    if (reference.empty()) {
      reference = r.text;
      // The boundaries are there: a line end inside a block joins with a
      // space, blocks and flows end in line ends, pages in a page break.
      EXPECT_NE(reference.find(wordUtf8(5) + " " + wordUtf8(6)), std::string::npos) << reference;
      EXPECT_NE(reference.find(wordUtf8(23) + "\n"), std::string::npos);
      EXPECT_NE(reference.find("\n\n"), std::string::npos);
      EXPECT_NE(reference.find("\f\n"), std::string::npos);
      EXPECT_GT(reference.size(), 6u * 259);
    }
    EXPECT_EQ(r.text, reference) << capacity;
    const int limit = valueLimit(capacity);
    const int overlap = valueOverlap(limit);
    ASSERT_GT(overlap, 0);
    // Packed: every value but the last is filled to within a character.
    for (size_t i = 0; i + 1 < r.values.size(); ++i)
      EXPECT_GE(r.values[i].size() + 3, static_cast<size_t>(limit)) << capacity << ": value " << i;
    EXPECT_GT(r.shortenedOverlaps, 0) << capacity << ": no overlap began inside a character";

    // Every run of whole characters of at most `overlap` bytes lies inside
    // one value.
    size_t value = 0;
    for (size_t start = 0; start < r.text.size(); ++start) {
      if ((static_cast<unsigned char>(r.text[start]) & 0xC0) == 0x80) continue;
      size_t end = std::min(r.text.size(), start + static_cast<size_t>(overlap));
      while (end < r.text.size() && (static_cast<unsigned char>(r.text[end]) & 0xC0) == 0x80) --end;
      while (r.ends[value] < end) ++value;
      ASSERT_LE(r.starts[value], start) << capacity << ": \"" << r.text.substr(start, end - start)
                                        << "\" is cut between values";
    }
  }
}

}  // namespace
}  // namespace kestrel
