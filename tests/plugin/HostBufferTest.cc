// What ContentGetValue writes into the host's buffer: never more than the
// size the host states, and whole characters only.
#include <gtest/gtest.h>

#include <cstdlib>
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

using testing::PdfWriter;
using testing::HomeFolder;

constexpr unsigned char guard = 0xAB;

// A buffer far larger than the stated size, so a write past it shows.
struct Answer {
  int result;
  std::vector<unsigned char> bytes;
  // Bytes written at or after `from`.
  bool touchedFrom(int from) const {
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < bytes.size(); ++i)
      if (bytes[i] != guard) return true;
    return false;
  }
  std::string text() const { return std::string(reinterpret_cast<const char *>(bytes.data())); }
};

Answer ask(const std::string &file, int field, int maxLength, int unitIndex = 0) {
  Answer a{0, std::vector<unsigned char>(4096, guard)};
  a.result = ContentGetValue(file.c_str(), field, unitIndex, a.bytes.data(), maxLength, 0);
  return a;
}

class HostBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(dir.file("xpdfrc"), "textEncoding UTF-8\ntextEOL unix\n");
    moduleSetUp();

    // Title: "Résumé " repeated, two-byte characters in UTF-8.
    PdfWriter w;
    std::string title;
    for (int i = 0; i < 40; ++i) title += "R\xC3\xA9sum\xC3\xA9 ";
    titleUtf8 = title;
    w.info = "<< /Title " + testing::pdfHex(testing::utf16be(title)) +
             " /CreationDate (D:20050601193244Z) >>";
    std::string line;
    for (int i = 0; i < 30; ++i) line += "\xE9t\xE9 ";  // WinAnsi é: two bytes each in UTF-8
    w.addPage().content = testing::showText("F2", 10, 20, 700, line);
    file = dir.file("doc.pdf");
    ASSERT_TRUE(w.writeTo(file));
  }
  void TearDown() override {
    ContentGetValue(file.c_str(), 0, -1, nullptr, 0, 0);
    moduleTearDown();
  }

  HomeFolder dir;  // HOME while the test runs: no settings file but one the test writes
  std::string file;
  std::string titleUtf8;
};

TEST_F(HostBufferTest, InformationFieldsNeverPassTheStatedSize) {
  struct Case {
    int field;
    int maxLength;
    int result;
  } cases[] = {
      {1, 260, ft_string}, {1, 10, ft_string}, {1, 2, ft_string}, {1, 1, ft_string},
      {1, 0, ft_fieldempty}, {1, -5, ft_fieldempty},
      {7, 4, ft_numeric_32}, {7, 3, ft_fieldempty}, {7, 0, ft_fieldempty},
      {8, 8, ft_numeric_floating}, {8, 7, ft_fieldempty},
      {9, 8, ft_datetime}, {9, 4, ft_fieldempty}, {9, -1, ft_fieldempty},
  };
  for (const Case &c : cases) {
    Answer a = ask(file, c.field, c.maxLength);
    EXPECT_EQ(a.result, c.result) << c.field << " in " << c.maxLength;
    EXPECT_FALSE(a.touchedFrom(c.maxLength)) << c.field << " in " << c.maxLength;
    if (c.result == ft_fieldempty) EXPECT_FALSE(a.touchedFrom(0)) << c.field << " in " << c.maxLength;
    if (c.result == ft_string) {
      // The longest run of whole characters that fits with its zero.
      size_t room = static_cast<size_t>(std::min(c.maxLength, 260) - 1);
      std::string expected = titleUtf8.substr(0, room);
      while (!expected.empty() && (static_cast<unsigned char>(titleUtf8[expected.size()]) & 0xC0) == 0x80)
        expected.pop_back();
      EXPECT_EQ(a.text(), expected) << c.maxLength;
    }
  }
}

TEST_F(HostBufferTest, FullTextComesInValuesThatFitTheBuffer) {
  // The text as a 260-byte buffer receives it, then in smaller buffers: the
  // same text, every value a run of whole characters within the size, each
  // after the first beginning with the end of the one before.
  std::string reference;
  for (int maxLength : {260, 64, 7, 5}) {
    std::string text, previous;
    int offset = 0;
    for (int calls = 0; calls < 1000; ++calls) {
      Answer a = ask(file, 0, maxLength, offset);
      if (a.result != ft_fulltext) {
        EXPECT_EQ(a.result, ft_fieldempty) << maxLength;
        break;
      }
      ASSERT_FALSE(a.touchedFrom(maxLength)) << maxLength;
      std::string value = a.text();
      ASSERT_FALSE(value.empty()) << maxLength;
      EXPECT_NE(static_cast<unsigned char>(value[0]) & 0xC0, 0x80) << "a value starts inside a character";
      size_t repeated = offset == 0 ? 0
                                    : static_cast<size_t>(repeatedLength(previous.data(), static_cast<int>(previous.size()),
                                                                         valueLimit(maxLength)));
      EXPECT_EQ(value.substr(0, repeated), previous.substr(previous.size() - repeated)) << maxLength;
      text += value.substr(repeated);
      previous = value;
      offset += static_cast<int>(value.size());
    }
    if (reference.empty()) {
      reference = text;
      EXPECT_EQ(reference.substr(0, 12), "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 ");
    }
    EXPECT_EQ(text, reference) << maxLength;
  }
}

TEST_F(HostBufferTest, TooSmallForACharacterWritesNothingAndKeepsTheRetrieval) {
  Answer first = ask(file, 0, 5);
  ASSERT_EQ(first.result, ft_fulltext);
  for (int maxLength : {4, 1, 0, -1}) {
    Answer a = ask(file, 0, maxLength, 4);
    EXPECT_EQ(a.result, ft_fieldempty) << maxLength;
    EXPECT_FALSE(a.touchedFrom(0)) << maxLength;
  }
  // The retrieval goes on where it was.
  Answer next = ask(file, 0, 260, 4);
  ASSERT_EQ(next.result, ft_fulltext);
  std::string firstText = first.text();
  int repeated = repeatedLength(firstText.data(), static_cast<int>(firstText.size()), maxValueLength);
  EXPECT_EQ((firstText + next.text().substr(static_cast<size_t>(repeated))).substr(0, 11),
            "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace kestrel
