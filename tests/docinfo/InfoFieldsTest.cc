/*
 * Tests the information fields and the conversion of PDF dates. Most cases build a small PDF with
 * PdfWriter in a temporary folder, put a question to it through ask, and check the result code as
 * well as the bytes. The field tests keep a ModuleSettings alive while they ask, since it sets the
 * module up from a HOME they control; the date tests call convertPdfDate directly and need none.
 * Fields 1 to 6 are title, subject, keywords, author, creator and producer, 7 is the page count, 8
 * the version, 9 and 10 the creation and modification dates.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "docinfo/InfoFields.h"
#include "hostapi/HostInterface.h"
#include "plugin/ModuleLifetime.h"
#include "settings/TextSettings.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using testing::PdfWriter;
using testing::TempDir;
using testing::pdfHex;
using testing::pdfLiteral;
using testing::utf16be;
using namespace std::string_literals;

// Derived from this source file's own path, so the source tree must still be in place when the
// tests run. The data folder is a sibling of this file's folder.
std::string dataFile(const std::string &name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../data/" + name;
}

uint64_t ticksOf(const unsigned char *value) {
  uint32_t low, high;
  // A FILETIME is stored low half first. memcpy is used because the value may start at an address
  // not aligned for a 32-bit read.
  memcpy(&low, value, 4);
  memcpy(&high, value + 4, 4);
  return static_cast<uint64_t>(high) << 32 | low;
}

// FILETIME of a UTC calendar time, worked out independently of the module.
uint64_t utcTicks(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // timegm takes the fields as UTC whatever the local zone. 11644473600 seconds separate 1601 from
  // 1970 and a tick is 100 ns, so 1970-01-01 00:00:00 gives 116444736000000000.
  return static_cast<uint64_t>(timegm(&t) + 11644473600LL) * 10000000ULL;
}

// Loads the module's settings from an xpdfrc in a HOME of our own (empty
// text = no file), and restores HOME and the settings afterwards.
class ModuleSettings {
 public:
  explicit ModuleSettings(const std::string &xpdfrc = std::string()) {
    const char *old = getenv("HOME");
    // An unset HOME and an empty one are different states, so a flag remembers which to restore.
    hadHome = old != nullptr;
    // Copied now, because the setenv below may invalidate the string getenv returned.
    if (old) oldHome = old;
    if (!xpdfrc.empty()) testing::writeFile(home.file("xpdfrc"), xpdfrc);
    // The file is written and HOME points to its folder before the set-up, which reads the
    // settings once.
    setenv("HOME", home.path().c_str(), 1);
    moduleSetUp();
  }
  ~ModuleSettings() {
    // moduleSetUp returns at once while settings exist, so without this teardown the next
    // ModuleSettings would go on with the old encoding. For the same reason two of them must not
    // overlap.
    moduleTearDown();
    if (hadHome) setenv("HOME", oldHome.c_str(), 1);
    else unsetenv("HOME");
  }

 private:
  TempDir home;
  bool hadHome;
  std::string oldHome;
};

struct Value {
  int result;
  unsigned char bytes[hostMaxPath + 16];
  // Reads up to the first zero byte, so it suits string results: a buffer nobody wrote to is 0xAB
  // throughout and has no end.
  std::string text() const { return reinterpret_cast<const char *>(bytes); }
};

// Asks one field; the buffer starts filled with 0xAB so untouched bytes show.
Value ask(const std::string &file, int field) {
  Value v;
  memset(v.bytes, 0xAB, sizeof v.bytes);
  v.result = getInfoField(file.c_str(), field, v.bytes, sizeof v.bytes);
  return v;
}

bool untouched(const Value &v) {
  // The whole buffer is searched, so a value that was partly written before the field was given up
  // is noticed too.
  for (unsigned char b : v.bytes)
    if (b != 0xAB) return false;
  return true;
}

class InfoFieldsTest : public ::testing::Test {
 protected:
  std::string write(const PdfWriter &w, const std::string &name = "doc.pdf") {
    // Documents that a test needs side by side must be given different names, as
    // EightThreadsAskAtOnce does.
    std::string path = dir.file(name);
    EXPECT_TRUE(w.writeTo(path));
    return path;
  }
  std::string withTitle(const std::string &titleObject, const std::string &name = "doc.pdf") {
    PdfWriter w;
    // The title goes in as raw PDF syntax, so a case can pass a string, a name, a number or a
    // reference.
    w.info = "<< /Title " + titleObject + " >>";
    w.addPage();
    return write(w, name);
  }
  TempDir dir;
};

TEST_F(InfoFieldsTest, TitleStringsComeOutInLatin1) {
  ModuleSettings settings("textEncoding Latin1\n");
  // A string without characters is still a string result, while an object of another type is an
  // empty field. The odd tail is 00 41 00 after the mark: one whole unit, A, and half a unit that
  // is dropped. In the last case byte 90 is a curly apostrophe and byte 93 the fi ligature;
  // neither exists in Latin-1, so plain letters stand in for them.
  struct Case {
    const char *what;
    std::string titleObject;
    int result;
    std::string bytes;
  } cases[] = {
      {"UTF-16 mark", pdfHex("\xFE\xFF\x00T\x00i\x00t\x00l\x00" "e"s), ft_string, "Title"},
      {"UTF-16 accents", pdfHex(utf16be("R\xC3\xA9sum\xC3\xA9")), ft_string, "R\xE9sum\xE9"},
      {"8-bit accents", pdfLiteral("Caf\xE9 na\xEFve \xC0 la cr\xE8me"), ft_string, "Caf\xE9 na\xEFve \xC0 la cr\xE8me"},
      {"empty string", "()", ft_string, ""},
      {"only the mark", pdfHex("\xFE\xFF"), ft_string, ""},
      {"odd UTF-16 tail", pdfHex("\xFE\xFF\x00" "A\x00"s), ft_string, "A"},
      {"name", "/Title", ft_fieldempty, ""},
      {"number", "42", ft_fieldempty, ""},
      {"PDFDocEncoding in Latin1", pdfLiteral("it\x90s \x93ne"), ft_string, "it's fine"},
  };
  for (const Case &c : cases) {
    Value v = ask(withTitle(c.titleObject), 1);
    EXPECT_EQ(v.result, c.result) << c.what;
    if (c.result == ft_string) EXPECT_EQ(v.text(), c.bytes) << c.what;
    else EXPECT_TRUE(untouched(v)) << c.what;
  }
}

// Without a settings file a Linux host gets UTF-8, which it shows as it is.
TEST_F(InfoFieldsTest, DefaultEncodingIsUtf8OnLinux) {
  ModuleSettings settings;
  // The two Hebrew letters at the end lie outside Latin-1, so this title cannot pass by way of an
  // 8-bit encoding.
  Value v = ask(withTitle(pdfHex(utf16be("R\xC3\xA9sum\xC3\xA9 Jos\xC3\xA9 M\xC3\xBCller \xD7\xA9\xD7\x9C"))), 1);
  EXPECT_EQ(v.result, ft_string);
  EXPECT_EQ(v.text(), "R\xC3\xA9sum\xC3\xA9 Jos\xC3\xA9 M\xC3\xBCller \xD7\xA9\xD7\x9C");
}

TEST_F(InfoFieldsTest, IndirectTitleAndEveryTextKey) {
  ModuleSettings settings;
  PdfWriter w;
  // The title is an object of its own, and the Info dictionary holds just a reference to it, which
  // the field must follow.
  int title = w.addObject("(Indirect title)");
  w.info = "<< /Title " + std::to_string(title) +
           " 0 R /Subject (Sub) /Keywords (Key) /Author (Aut) /Creator (Cre) /Producer (Pro) >>";
  w.addPage();
  std::string file = write(w);
  // The first entry is filler, so that the index equals the field number.
  const char *expected[] = {"", "Indirect title", "Sub", "Key", "Aut", "Cre", "Pro"};
  for (int field = 1; field <= 6; ++field) {
    Value v = ask(file, field);
    EXPECT_EQ(v.result, ft_string) << field;
    EXPECT_EQ(v.text(), expected[field]) << field;
  }
}

TEST_F(InfoFieldsTest, LongTitlesAreCutAt259Bytes) {
  ModuleSettings settings;
  std::string title;
  // Cycling letters give neighbouring positions different values, so a shifted or skipped byte
  // shows in the comparison.
  for (int i = 0; i < 300; ++i) title += static_cast<char>('a' + i % 26);
  Value v = ask(withTitle(pdfLiteral(title)), 1);
  EXPECT_EQ(v.result, ft_string);
  EXPECT_EQ(v.text(), title.substr(0, 259));
  // 259 bytes of text and the terminator take up 260 bytes; the next one must still hold the fill.
  EXPECT_EQ(v.bytes[259], 0);
  EXPECT_EQ(v.bytes[260], 0xAB);
}

// A character that would cross the limit of 259 bytes is left out whole, so the result may be
// shorter than the limit. The one or two leading letters shift the wide characters against it: it
// falls on a boundary in one case and inside a character in another.
TEST_F(InfoFieldsTest, MultiByteCharactersAreNeverCut) {
  struct Case {
    const char *encoding;
    std::string utf8Title;
    size_t expectedLength;
  } cases[] = {
      // 2 + 128 * 2 = 258: a 129th two-byte character would pass 259.
      {"UTF-8", "ab" + [] { std::string s; for (int i = 0; i < 200; ++i) s += "\xC3\xA9"; return s; }(), 258},
      // 1 + 86 * 3 = 259 exactly.
      {"UTF-8", "a" + [] { std::string s; for (int i = 0; i < 100; ++i) s += "\xE2\x82\xAC"; return s; }(), 259},
      // Four-byte characters from UTF-16 surrogate pairs: 64 * 4 = 256.
      {"UTF-8", [] { std::string s; for (int i = 0; i < 70; ++i) s += "\xF0\x9F\x98\x80"; return s; }(), 256},
      // A two-byte map from poppler-data: 1 + 129 * 2 = 259, "x" + 129 * 2 = 259.
      {"EUC-JP", "x" + [] { std::string s; for (int i = 0; i < 150; ++i) s += "\xE6\x97\xA5"; return s; }(), 259},
      {"EUC-JP", "xy" + [] { std::string s; for (int i = 0; i < 150; ++i) s += "\xE6\x97\xA5"; return s; }(), 258},
  };
  for (const Case &c : cases) {
    // Made anew in each pass, since the encoding is read at set-up; the one before is torn down at
    // the end of its pass.
    ModuleSettings settings(std::string("textEncoding ") + c.encoding + "\n");
    // EUC-JP has no map where poppler-data is not installed. Stopping here tells that apart from a
    // wrong length.
    ASSERT_NE(textEncodingMap(), nullptr) << c.encoding;
    Value v = ask(withTitle(pdfHex(utf16be(c.utf8Title))), 1);
    EXPECT_EQ(v.result, ft_string);
    EXPECT_EQ(v.text().size(), c.expectedLength) << c.encoding;
    // The title is written in UTF-8, so its prefix can serve as the expected bytes for that
    // encoding alone; the EUC-JP cases check the length.
    if (std::string(c.encoding) == "UTF-8") EXPECT_EQ(v.text(), c.utf8Title.substr(0, c.expectedLength));
  }
}

TEST_F(InfoFieldsTest, EightBitStringsArePdfDocEncoding) {
  ModuleSettings settings("textEncoding UTF-8\n");
  // bullet, en dash, curly quotes, euro, fi ligature, Lslash, breve; then Latin-1 letters as they are.
  std::string raw = "\x80 \x85 \x8D" "a\x8E \xA0 \x93 \x95 \x18 \xE9\xFC";
  // The bytes carry no byte order mark, so they are read as PDFDocEncoding, where A0 is the euro
  // sign and not Latin-1's no-break space. UTF-8 has a code for the fi ligature, which therefore
  // stays one character instead of being spelt out.
  Value v = ask(withTitle(pdfLiteral(raw)), 1);
  EXPECT_EQ(v.result, ft_string);
  EXPECT_EQ(v.text(),
            "\xE2\x80\xA2 \xE2\x80\x93 \xE2\x80\x9C" "a\xE2\x80\x9D \xE2\x82\xAC \xEF\xAC\x81 \xC5\x81 \xCB\x98 "
            "\xC3\xA9\xC3\xBC");
  // PDF 2.0 text strings may be UTF-8 with a byte order mark.
  Value bom = ask(withTitle(pdfHex("\xEF\xBB\xBFR\xC3\xA9sum\xC3\xA9")), 1);
  // The mark's three bytes select the decoding and are not part of the title.
  EXPECT_EQ(bom.text(), "R\xC3\xA9sum\xC3\xA9");
}

TEST_F(InfoFieldsTest, SettingsFileChoosesTheEncoding) {
  std::string utf16Title = pdfHex(utf16be("R\xC3\xA9sum\xC3\xA9"));
  {
    // The first line also shows that a comment in the settings file is passed over. The block's
    // end tears these settings down before the next ones are set up.
    ModuleSettings settings("# settings\ntextEncoding UTF-8\n");
    Value v = ask(withTitle(utf16Title), 1);
    EXPECT_EQ(v.result, ft_string);
    EXPECT_EQ(v.text(), "R\xC3\xA9sum\xC3\xA9");
  }
  {
    // Unknown encoding: no map, the text fields are empty, the rest still answers.
    ModuleSettings settings("textEncoding NoSuchEncoding\n");
    // Makes sure that the empty title below comes from the missing map and not from the document.
    EXPECT_EQ(textEncodingMap(), nullptr);
    PdfWriter w;
    w.info = "<< /Title " + utf16Title + " /CreationDate (D:20050601193244Z) >>";
    w.addPage();
    std::string file = write(w);
    Value title = ask(file, 1);
    EXPECT_EQ(title.result, ft_fieldempty);
    EXPECT_TRUE(untouched(title));
    // Neither the page count nor a date needs the encoding map.
    EXPECT_EQ(ask(file, 7).result, ft_numeric_32);
    EXPECT_EQ(ask(file, 9).result, ft_datetime);
  }
}

TEST_F(InfoFieldsTest, DocumentWithoutInfoStillHasPagesAndVersion) {
  ModuleSettings settings;
  PdfWriter w;
  w.headerVersion = "1.6";
  w.addPage();
  w.addPage();
  w.addPage();
  std::string file = write(w);
  // Fields 7 and 8 are left out because they do not come from the Info dictionary; they are
  // checked below.
  for (int field : {1, 2, 3, 4, 5, 6, 9, 10}) {
    Value v = ask(file, field);
    EXPECT_EQ(v.result, ft_fieldempty) << field;
    EXPECT_TRUE(untouched(v)) << field;
  }
  Value pages = ask(file, 7);
  // Asserted, because after any other result the bytes are not a page count and the comparison
  // below would mean nothing.
  ASSERT_EQ(pages.result, ft_numeric_32);
  int32_t count;
  memcpy(&count, pages.bytes, 4);
  EXPECT_EQ(count, 3);
  Value version = ask(file, 8);
  ASSERT_EQ(version.result, ft_numeric_floating);
  double v;
  memcpy(&v, version.bytes, 8);
  EXPECT_DOUBLE_EQ(v, 1.6);

  // An Info entry that is not a dictionary counts as none.
  PdfWriter notDict;
  notDict.info = "42";
  notDict.addPage();
  EXPECT_EQ(ask(write(notDict, "nd.pdf"), 1).result, ft_fieldempty);
}

TEST_F(InfoFieldsTest, HeaderVersionIsReadFromTheFirst1024Bytes) {
  ModuleSettings settings;
  // 600 bytes of junk leave the header inside the searched range and 1100 put it beyond. The field
  // then still answers with a number, 0, instead of being empty.
  struct Case {
    std::string junk;
    std::string header;
    std::string catalogExtra;
    double expected;
  } cases[] = {
      {std::string(600, 'j'), "1.4", "", 1.4},
      {"", "1.4", "/Version /1.7", 1.4},  // the header's version, not the catalog's
      {"", "2.0", "", 2.0},
      {std::string(1100, 'j'), "1.4", "", 0},  // no header within the first 1024 bytes
  };
  for (const Case &c : cases) {
    PdfWriter w;
    w.junkBeforeHeader = c.junk;
    w.headerVersion = c.header;
    w.catalogExtra = c.catalogExtra;
    w.addPage();
    Value v = ask(write(w), 8);
    // Also holds for the case without a header in range, whose version is 0.
    ASSERT_EQ(v.result, ft_numeric_floating) << c.junk.size();
    double version;
    memcpy(&version, v.bytes, 8);
    EXPECT_DOUBLE_EQ(version, c.expected) << c.junk.size() << " " << c.header;
  }
}

TEST(ConvertPdfDateTest, DatesAsThePdfStandardWritesThem) {
  const uint64_t hour = 36000000000ULL;
  // The written time taken as UTC. A zone is subtracted from it: 19:32:44 at +02'00' is 17:32:44
  // UTC, and at -05'00' it is 00:32:44 on the next day.
  const uint64_t base = utcTicks(2005, 6, 1, 19, 32, 44);
  // Parts left out at the end take defaults: month and day 1, time 0, zone UTC. A fraction of a
  // second is dropped, so .25 adds no ticks, and a trailing blank is accepted.
  struct Case {
    std::string date;
    uint64_t expected;
  } cases[] = {
      {"D:20050601193244+02'00'", base - 2 * hour},
      {"D:20050601193244-05'00'", utcTicks(2005, 6, 2, 0, 32, 44)},
      {"D:20050601193244Z", base},
      {"D:20050601193244", base},
      {"D:20050601193244Z00'00'", base},
      {"D:20050601193244+05'30'", base - 5 * hour - hour / 2},  // zone minutes count
      {"D:20050601193244-03'30", base + 3 * hour + hour / 2},
      {"D:20050601193244+02'00", base - 2 * hour},   // PDF 2.0: no closing apostrophe
      {"D:20050601193244+02", base - 2 * hour},
      {"D:20050601193244+0200", base - 2 * hour},
      {"20050601193244+02'00'", base - 2 * hour},    // no prefix: read from the first character
      {"D:2005", utcTicks(2005, 1, 1, 0, 0, 0)},     // the standard's defaults
      {"D:200506", utcTicks(2005, 6, 1, 0, 0, 0)},
      {"D:2005060119", utcTicks(2005, 6, 1, 19, 0, 0)},
      {"D:200506011932+01'00'", utcTicks(2005, 6, 1, 18, 32, 0)},
      {"D:20050601000000+02'00'", utcTicks(2005, 5, 31, 22, 0, 0)},
      {"D:20240229120000Z", utcTicks(2024, 2, 29, 12, 0, 0)},
      {"D:20050601193244.25+02'00'", base - 2 * hour},
      {"D:20050601193244 ", base},
      {utf16be("D:20050601193244Z"), base},  // some writers store dates as UTF-16
  };
  for (const Case &c : cases) {
    unsigned char out[8];
    memset(out, 0xAB, sizeof out);
    // The length is passed along because the UTF-16 case contains zero bytes: its D is 00 44.
    EXPECT_EQ(convertPdfDate(c.date.data(), static_cast<int>(c.date.size()), out), ft_datetime) << c.date;
    EXPECT_EQ(ticksOf(out), c.expected) << c.date;
  }
}

TEST(ConvertPdfDateTest, InvalidDatesAreEmptyAndWriteNothing) {
  // Some of these stop in the middle of a part: D:20 has half a year, D:2005060 one digit of the
  // day, and +2 one digit of the zone's hours. 1601-01-01 00:00 at +01'00' is 23:00 on the last
  // day of 1600 in UTC, before the first FILETIME.
  const char *bad[] = {
      "",                        "D:",
      "D:20",                    "D:2005AB01",
      "D:20051301000000Z",       "D:20050231000000Z",  // month 13, 31 February
      "D:20050230",              "D:20050601250000",
      "D:20050601196000",        "D:20050601193260",
      "D:2005060",               "D:20050601193244+2",
      "D:20050601193244+25'00'", "D:20050601193244+02'75'",
      "D:15990101000000",        "D:16010101000000+01'00'",  // before 1601 once moved to UTC
      "Monday",                  "D:2005 06 01",
      "D:2005-06-01",            "D:2005-06-01T19:32:44Z",  // ISO dates are not PDF dates
      "D:20050601193244+02'00'x", "D:20050601193244Zulu",
  };
  for (const char *date : bad) {
    unsigned char out[8];
    memset(out, 0xAB, sizeof out);
    EXPECT_EQ(convertPdfDate(date, static_cast<int>(strlen(date)), out), ft_fieldempty) << date;
    // The eight fill bytes read as one number; even zeros written by a failed conversion would
    // change it.
    EXPECT_EQ(ticksOf(out), 0xABABABABABABABABULL) << date;
  }
}

TEST_F(InfoFieldsTest, DateFieldsReadCreationAndModDate) {
  ModuleSettings settings;
  PdfWriter w;
  // The zones differ so that the two fields cannot be mistaken for each other: one is 17:32:44 on
  // 1 June in UTC, the other 00:32:44 on 2 June.
  w.info = "<< /CreationDate (D:20050601193244+02'00') /ModDate (D:20050601193244-05'00') >>";
  w.addPage();
  std::string file = write(w);
  Value created = ask(file, 9);
  ASSERT_EQ(created.result, ft_datetime);
  EXPECT_EQ(ticksOf(created.bytes), utcTicks(2005, 6, 1, 17, 32, 44));
  Value modified = ask(file, 10);
  ASSERT_EQ(modified.result, ft_datetime);
  EXPECT_EQ(ticksOf(modified.bytes), utcTicks(2005, 6, 2, 0, 32, 44));

  PdfWriter bad;
  // Two kinds of failure: a string with month 13, and a number where a string belongs.
  bad.info = "<< /CreationDate (D:20051301000000Z) /ModDate 20050601 >>";
  bad.addPage();
  std::string badFile = write(bad, "bad.pdf");
  for (int field : {9, 10}) {
    Value v = ask(badFile, field);
    EXPECT_EQ(v.result, ft_fieldempty) << field;
    EXPECT_TRUE(untouched(v)) << field;
  }
}

// A file that cannot be used gives ft_fileerror for all ten fields, which keeps it apart from a
// readable document that lacks a value.
TEST_F(InfoFieldsTest, BadFilesAreFileErrors) {
  ModuleSettings settings;
  PdfWriter w;
  w.info = "<< /Title (T) >>";
  w.addPage().content = testing::showText("F1", 12, 72, 720, "Hello");
  std::string whole = w.build();
  ASSERT_TRUE(testing::writeFile(dir.file("empty.pdf"), ""));
  ASSERT_TRUE(testing::writeFile(dir.file("text.pdf"), "This is a plain text file, not a PDF.\n"));
  // The first third lacks the end of the file, where a PDF keeps its cross-reference table and
  // trailer.
  ASSERT_TRUE(testing::writeFile(dir.file("truncated.pdf"), whole.substr(0, whole.size() / 3)));
  // The list includes the temporary folder itself, a path that exists but is not a regular file.
  const std::string files[] = {dir.file("missing.pdf"), dir.file("empty.pdf"), dir.file("text.pdf"),
                               dir.file("truncated.pdf"), dir.path(), dataFile("encrypted-user-password.pdf")};
  for (const std::string &file : files) {
    for (int field = 1; field <= 10; ++field) {
      Value v = ask(file, field);
      EXPECT_EQ(v.result, ft_fileerror) << file << " field " << field;
      EXPECT_TRUE(untouched(v)) << file << " field " << field;
    }
  }
  // An owner password alone does not keep the information from being read.
  Value title = ask(dataFile("encrypted-owner-password.pdf"), 1);
  EXPECT_EQ(title.result, ft_string);
  EXPECT_EQ(title.text(), "Secret title");
}

TEST_F(InfoFieldsTest, EightThreadsAskAtOnce) {
  ModuleSettings settings;
  // Must not exceed 10: the thread's number is the last digit of the seconds in its date, so
  // thread 3 has 19:32:43.
  constexpr int threadCount = 8;
  std::vector<std::string> files;
  for (int t = 0; t < threadCount; ++t) {
    PdfWriter w;
    // Title, author, page count and date differ from document to document, so an answer that
    // belongs to another thread's file is noticed.
    w.info = "<< /Title " + pdfHex(utf16be("Title " + std::to_string(t) + " \xC3\xA9")) +
             " /Author (Author " + std::to_string(t) + ") /CreationDate (D:2005060119324" + std::to_string(t) +
             "Z) >>";
    for (int p = 0; p <= t; ++p) w.addPage();
    files.push_back(write(w, "doc" + std::to_string(t) + ".pdf"));
  }
  // Sized before the threads start, and each thread changes its own element alone, so the counters
  // need no lock.
  std::vector<int> failures(threadCount, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs. The rest
    // is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        Value title = ask(files[t], 1);
        Value author = ask(files[t], 4);
        Value pages = ask(files[t], 7);
        Value date = ask(files[t], 9);
        int32_t count = 0;
        memcpy(&count, pages.bytes, 4);
        bool ok = title.result == ft_string && title.text() == "Title " + std::to_string(t) + " \xC3\xA9" &&
                  author.text() == "Author " + std::to_string(t) && count == t + 1 &&
                  date.result == ft_datetime && ticksOf(date.bytes) == utcTicks(2005, 6, 1, 19, 32, 40 + t);
        if (!ok) ++failures[t];
      }
    });
  }
  // The counters are read after the joins, when no thread can still be changing them.
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < threadCount; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace kestrel
