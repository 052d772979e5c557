// Field 0 through ContentGetValue: the text value by value, the end, aborts,
// restarts, long lines and failures.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <Error.h>

#include <atomic>

#include "fulltext/TextExchange.h"
#include "fulltext/TextExtractDev.h"
#include "hostapi/HostInterface.h"
#include "hostapi/ValueOverlap.h"
#include "plugin/ContentPlugin.h"
#include "plugin/ModuleLifetime.h"
#include "settings/TextSettings.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using testing::PdfWriter;
using testing::showText;
using testing::HomeFolder;

// The line end without a settings file.
const std::string eol = "\n";

// One call for field 0, as a file manager's find-files makes it.
struct Value {
  int result;
  std::string text;
};

Value call(const std::string &file, int unitIndex = 0) {
  char buffer[2049];
  memset(buffer, 'Z', sizeof buffer);
  int result = ContentGetValue(file.c_str(), 0, unitIndex, buffer, sizeof buffer, 0);
  Value value{result, std::string()};
  if (result == ft_fulltext) {
    size_t length = strnlen(buffer, sizeof buffer);
    EXPECT_LE(length, 259u);
    value.text.assign(buffer, length);
  }
  return value;
}

struct Reading {
  std::vector<std::string> values;
  int end = 0;

  // The text once: each value after the first must begin with the end of
  // the one before, as the overlap rule states, and adds what follows it.
  std::string text() const {
    std::string joined;
    for (size_t i = 0; i < values.size(); ++i) {
      size_t repeated = 0;
      if (i > 0) {
        const std::string &previous = values[i - 1];
        repeated = static_cast<size_t>(
            repeatedLength(previous.data(), static_cast<int>(previous.size()), maxValueLength));
        EXPECT_EQ(values[i].substr(0, repeated), previous.substr(previous.size() - repeated)) << "value " << i;
      }
      joined += values[i].substr(repeated);
    }
    return joined;
  }
};

// Calls until the field ends, with a running byte offset as unit index
// (from `offset`, the bytes a host has already taken).
Reading readAll(const std::string &file, size_t limit = 100000, int offset = 0) {
  Reading reading;
  while (reading.values.size() < limit) {
    Value v = call(file, offset);
    if (v.result != ft_fulltext) {
      reading.end = v.result;
      break;
    }
    reading.values.push_back(v.text);
    offset += static_cast<int>(v.text.size());
  }
  return reading;
}

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The exchange with its worker: every read reads the PDF (the text
    // cache's own tests are in TextCacheExchangeTest).
    ASSERT_TRUE(testing::writeFile(dir.file("xpdfrc"), "textCache no\n"));
    moduleSetUp();
    ASSERT_NE(textSettings, nullptr);
  }
  void TearDown() override {
    setExchangeCreation(nullptr);
    setErrorCallback(nullptr);
    moduleTearDown();
  }

  void configure(const char *encoding, TextEOL eol = eolDOS, bool pageBreaks = true) {
    textSettings->setTextEncodingName(encoding);
    textSettings->setTextEOL(eol);
    textSettings->setTextPageBreaks(pageBreaks);
    textSettings->resolveTextEncoding();
  }

  // One line of text on each page.
  std::string writePdf(const std::string &name, const std::vector<std::string> &lines, double width = 612) {
    PdfWriter writer;
    for (const std::string &line : lines) writer.addPage(width, 792).content = showText("F2", 12, 36, 700, line);
    std::string path = dir.file(name);
    EXPECT_TRUE(writer.writeTo(path));
    return path;
  }

  // Three pages of a line each, more text than one value holds.
  std::string threePages() { return writePdf("three.pdf", threeLines(), 2000); }
  static std::vector<std::string> threeLines() {
    std::vector<std::string> lines;
    for (const char *page : {"one", "two", "three"}) {
      std::string line = std::string("Page ") + page;
      for (int i = 0; line.size() < 150; ++i) line += " word" + std::to_string(i);
      lines.push_back(line);
    }
    return lines;
  }
  static std::string threePagesText() {
    std::string text;
    for (const std::string &line : threeLines()) text += line + eol + eol + "\f" + eol;
    return text;
  }

  HomeFolder dir;  // HOME while the test runs: no settings file but one the test writes
};

std::string pageText(const std::string &line) { return line + eol + eol + "\f" + eol; }

// Values are as long as the buffer allows, whatever the lines, separators
// and pages they hold; only the last is shorter.
TEST_F(ExchangeTest, ThreePagesThenEndThenAFreshRetrieval) {
  std::string file = threePages();
  const std::string expected = threePagesText();
  Reading reading = readAll(file);
  ASSERT_EQ(reading.values.size(), 3u);
  EXPECT_EQ(reading.values[0], expected.substr(0, 259));
  EXPECT_EQ(reading.values[1].size(), 259u);
  EXPECT_EQ(reading.text(), expected);
  EXPECT_EQ(reading.end, ft_fieldempty);

  EXPECT_EQ(call(file).text, reading.values[0]);
  EXPECT_EQ(call(file, 259).text, reading.values[1]);
}

// A file manager's column shows a file's first value and asks no further; a
// search later asks for the same file from offset 0 and must get the whole
// text, not the rest of the abandoned retrieval.
TEST_F(ExchangeTest, AskingFromTheStartAgainStartsOver) {
  std::string file = threePages();
  const std::string first = threePagesText().substr(0, 259);
  EXPECT_EQ(call(file).text, first);
  EXPECT_EQ(call(file).text, first);
  EXPECT_NE(call(file, 259).text, first);
  EXPECT_EQ(call(file, 0).text, first);
  Reading whole = readAll(file);
  EXPECT_EQ(whole.text(), threePagesText());
  EXPECT_EQ(whole.end, ft_fieldempty);
}

TEST_F(ExchangeTest, PageWithoutTextStillGivesItsPageBreak) {
  std::string file = writePdf("blank.pdf", {"A", ""});
  Reading reading = readAll(file);
  EXPECT_EQ(reading.values, (std::vector<std::string>{"A" + eol + eol + "\f" + eol + "\f" + eol}));
  EXPECT_EQ(reading.end, ft_fieldempty);
}

TEST_F(ExchangeTest, AnotherFileDuringARetrievalStartsThatFile) {
  std::string first = threePages();
  std::string second = writePdf("other.pdf", {"Other text"});
  const std::string firstValue = threePagesText().substr(0, 259);
  EXPECT_EQ(call(first).text, firstValue);
  EXPECT_NE(call(first, 7).text, firstValue);  // the same file continues, whatever the unit index
  EXPECT_EQ(call(second).text, pageText("Other text"));
  Reading rest = readAll(second, 100, 14);
  EXPECT_TRUE(rest.values.empty());
  EXPECT_EQ(rest.end, ft_fieldempty);
  EXPECT_EQ(call(second).text, pageText("Other text"));
  EXPECT_EQ(call(first).text, firstValue);
}

// Two host threads reading different files at once: each only ever sees its
// own file's text, every call starts or continues its own file.
TEST_F(ExchangeTest, CallsFromTwoThreadsNeverMixFiles) {
  std::string first = writePdf("first.pdf", {"First file", "First again"});
  std::string second = writePdf("second.pdf", {"Second file"});
  auto reader = [](std::string file, std::string foreign) {
    for (int i = 0; i < 200; ++i) {
      Value v = call(file, i);
      EXPECT_TRUE(v.result == ft_fulltext || v.result == ft_fieldempty) << v.result;
      EXPECT_EQ(v.text.find(foreign), std::string::npos);
    }
  };
  std::thread a(reader, first, "Second");
  std::thread b(reader, second, "First");
  a.join();
  b.join();
  EXPECT_EQ(call(first, -1).result, ft_fieldempty);
}

TEST_F(ExchangeTest, AbortsEndTheRetrievalAndTheNextCallStartsAgain) {
  std::string file = threePages();
  const std::string first = threePagesText().substr(0, 259);
  EXPECT_EQ(call(file, -1).result, ft_fieldempty);  // nothing open

  EXPECT_EQ(call(file).text, first);
  EXPECT_EQ(call(file, -1).result, ft_fieldempty);
  EXPECT_EQ(call(file, -1).result, ft_fieldempty);
  EXPECT_EQ(call(file).text, first);

  // In the middle of the text.
  Reading part = readAll(file, 2);
  ASSERT_EQ(part.values.size(), 2u);
  EXPECT_EQ(call(file, -1).result, ft_fieldempty);

  Reading whole = readAll(file);
  EXPECT_EQ(whole.text(), threePagesText());
  EXPECT_EQ(whole.end, ft_fieldempty);
  EXPECT_EQ(call(file, -1).result, ft_fieldempty);  // after the end
  EXPECT_EQ(call(file).text, first);
}

TEST_F(ExchangeTest, MissingOrBrokenFilesFailAndTheNextCallStartsAfresh) {
  std::string missing = dir.file("missing.pdf");
  std::string garbage = dir.file("garbage.pdf");
  ASSERT_TRUE(testing::writeFile(garbage, "this is not a PDF file at all"));
  std::string file = threePages();
  EXPECT_EQ(call(missing).result, ft_fileerror);
  EXPECT_EQ(call(missing).result, ft_fileerror);
  EXPECT_EQ(call(garbage).result, ft_fileerror);
  EXPECT_EQ(call(dir.path()).result, ft_fileerror);  // a folder
  std::string fifo = dir.file("fifo.pdf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(call(fifo).result, ft_fileerror);  // never opened: that would block
  const std::string first = threePagesText().substr(0, 259);
  EXPECT_EQ(call(file).text, first);
  EXPECT_EQ(call(missing).result, ft_fileerror);  // another file during a retrieval
  EXPECT_EQ(call(file).text, first);
}

TEST_F(ExchangeTest, LongLineReachesTheHostWholeInConsecutiveValues) {
  configure("Latin1", eolUnix, false);
  std::string line;
  for (int i = 0; line.size() < 300; ++i) line += "word" + std::to_string(1000 + i) + " ";
  line.resize(299);
  line += "z";
  ASSERT_EQ(line.size(), 300u);
  std::string file = writePdf("long.pdf", {line}, 2400);
  Reading reading = readAll(file);
  // The second value begins with the last 64 bytes of the first.
  EXPECT_EQ(reading.values, (std::vector<std::string>{line.substr(0, 259), line.substr(195) + "\n\n"}));
  EXPECT_EQ(reading.end, ft_fieldempty);
}

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

TEST_F(ExchangeTest, LongUtf8LineIsNeverCutInsideACharacter) {
  configure("UTF-8", eolUnix, false);
  std::string latin1 = std::string(150, '\xe9') + " ab";  // é in the font's encoding
  std::string utf8;
  for (int i = 0; i < 150; ++i) utf8 += "\xc3\xa9";
  utf8 += " ab";
  std::string file = writePdf("utf8.pdf", {latin1}, 2000);
  Reading reading = readAll(file);
  ASSERT_EQ(reading.values.size(), 2u);
  EXPECT_EQ(reading.values[0].size(), 258u);  // 259 would split an é
  for (const std::string &v : reading.values) {
    EXPECT_FALSE(isUtf8Continuation(v.front()));
    EXPECT_NE(static_cast<unsigned char>(v.back()), 0xC3);
  }
  EXPECT_EQ(reading.text(), utf8 + "\n\n");
}

TEST_F(ExchangeTest, EmptyPiecesNeverReachTheHost) {
  configure("Latin1", eolDOS, true);
  PdfWriter writer;
  writer.addPage().content = showText("F2", 12, 36, 700, "\x80\x80") + showText("F2", 12, 36, 686, "after");
  std::string file = dir.file("euro.pdf");
  ASSERT_TRUE(writer.writeTo(file));
  Reading reading = readAll(file);
  for (const std::string &v : reading.values) EXPECT_FALSE(v.empty());
  std::string text = reading.text();
  EXPECT_NE(text.find("after"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), "\f\r\n");
  EXPECT_EQ(reading.end, ft_fieldempty);

  configure("UCS-2");  // every piece of Latin text starts with a zero byte
  Reading ucs2 = readAll(threePages());
  EXPECT_TRUE(ucs2.values.empty());
  EXPECT_EQ(ucs2.end, ft_fieldempty);
}

// A page with more text than the worker hands over at once: every line
// arrives, in order, and an abort in the middle of the page's later batches
// starts the next retrieval from the beginning.
TEST_F(ExchangeTest, PageOfManyBatchesArrivesWhole) {
  const int lineCount = 2500;
  std::vector<std::string> lines;
  std::string content;
  const char *words[] = {"a", "page", "that", "holds", "more", "text", "than", "the", "worker", "hands", "over", "at", "once"};
  for (int i = 0; i < lineCount; ++i) {
    // Words of different lengths in every line, so no columns line up.
    std::string line = "Line" + std::to_string(i);
    for (int w = 0; w < 13; ++w) line += std::string(" ") + words[(i * 7 + w * 5) % 13];
    lines.push_back(line);
    content += showText("F2", 6, 20, 18960 - 7.5 * i, line);
  }
  PdfWriter writer;
  writer.addPage(400, 19000).content = content;
  writer.addPage().content = showText("F2", 12, 36, 700, "Next page");
  std::string file = dir.file("many.pdf");
  ASSERT_TRUE(writer.writeTo(file));

  // The lines of one block are joined by spaces.
  std::string expected;
  for (const std::string &line : lines) expected += (expected.empty() ? "" : " ") + line;
  expected += eol + eol + "\f" + eol + "Next page" + eol + eol + "\f" + eol;
  ASSERT_GT(expected.size(), 2 * TextExtractDev::batchBytes);

  Reading reading = readAll(file);
  std::string text = reading.text();
  size_t same = std::mismatch(text.begin(), text.begin() + std::min(text.size(), expected.size()), expected.begin())
                    .first - text.begin();
  EXPECT_EQ(text, expected) << "first difference at byte " << same << " of " << text.size() << ", values " << reading.values.size() << ": ..." << text.substr(same, 40);
  EXPECT_EQ(reading.end, ft_fieldempty);

  Reading part = readAll(file, reading.values.size() - 10);
  EXPECT_EQ(call(file, -1).result, ft_fieldempty);
  EXPECT_EQ(call(file).text, expected.substr(0, 259));
}

TEST_F(ExchangeTest, LongFileNamesAreKeptWhole) {
  // Two files in a deep folder whose names agree in their first 300 bytes.
  std::string folder = dir.path();
  while (folder.size() < 300) {
    folder += "/" + std::string(60, 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  std::string first = folder + "/first.pdf", second = folder + "/second.pdf";
  for (const std::string &name : {first, second}) {
    PdfWriter writer;
    writer.addPage().content = showText("F2", 12, 36, 700, name == first ? "First file" : "Second file");
    ASSERT_TRUE(writer.writeTo(name));
  }
  EXPECT_EQ(call(first).text, pageText("First file"));
  EXPECT_EQ(call(second).text, pageText("Second file"));  // not the first file's next value
  EXPECT_EQ(readAll(first).values.front(), pageText("First file"));

  // A name longer than the system's path limit is refused, never cut to one
  // that may name another file.
  std::string tooLong = first + std::string(platform::maxPathBytes, 'x');
  EXPECT_EQ(call(tooLong).result, ft_fileerror);
  EXPECT_EQ(call(first).text, pageText("First file"));
}

platform::Handle failingSemaphore(int, int) { return nullptr; }
int semaphoresMade = 0;
platform::Handle secondSemaphoreFails(int initial, int maximum) {
  return ++semaphoresMade == 2 ? nullptr : platform::createSemaphore(initial, maximum);
}
platform::Handle failingThread(platform::ThreadFunction, void *) { return nullptr; }

TEST_F(ExchangeTest, CreationFailuresGiveFileErrorAndLeaveNothingOpen) {
  std::string file = threePages();
  ExchangeCreation first, second, thread;
  first.createSemaphore = failingSemaphore;
  second.createSemaphore = secondSemaphoreFails;
  thread.createSuspendedThread = failingThread;
  for (const ExchangeCreation *failure : {&first, &second, &thread}) {
    semaphoresMade = 0;
    setExchangeCreation(failure);
    EXPECT_EQ(call(file).result, ft_fileerror);
    EXPECT_EQ(call(file, -1).result, ft_fieldempty);
    setExchangeCreation(nullptr);
    Reading reading = readAll(file);
    EXPECT_EQ(reading.text(), threePagesText());
    EXPECT_EQ(reading.end, ft_fieldempty);
  }
}

TEST_F(ExchangeTest, TeardownEndsAnOpenRetrieval) {
  std::string file = threePages();
  const std::string first = threePagesText().substr(0, 259);
  EXPECT_EQ(call(file).text, first);
  moduleTearDown();
  moduleSetUp();
  EXPECT_EQ(call(file).text, first);
}

std::atomic<int> unknownOperators{0};
void countUnknownOperators(ErrorCategory, Goffset, const char *message) {
  if (strstr(message, "kestrelMarker")) ++unknownOperators;
}

// A line long enough for two values on its own.
std::string longLine(const std::string &start) {
  std::string line = start;
  for (int i = 0; line.size() < 600; ++i) line += " word" + std::to_string(i);
  return line;
}

// After an abort no later page is interpreted at all: the marker operator on
// page 2 would be reported the moment the library read it.
TEST_F(ExchangeTest, AbortStartsNoFurtherPage) {
  PdfWriter writer;
  writer.addPage(3000, 792).content = showText("F2", 6, 10, 700, longLine("Page one"));
  writer.addPage().content = "kestrelMarker\n" + showText("F2", 12, 36, 700, "Page two");
  std::string file = dir.file("marked.pdf");
  ASSERT_TRUE(writer.writeTo(file));
  setErrorCallback(countUnknownOperators);
  unknownOperators = 0;
  std::string first;
  for (int i = 0; i < 20; ++i) {
    first = call(file).text;
    ASSERT_EQ(first.substr(0, 8), "Page one");
    ASSERT_EQ(call(file, 259).text.size(), 259u);
    ASSERT_EQ(call(file, -1).result, ft_fieldempty);
  }
  EXPECT_EQ(unknownOperators.load(), 0);
  EXPECT_EQ(readAll(file).end, ft_fieldempty);
  EXPECT_EQ(unknownOperators.load(), 1);
  setErrorCallback(nullptr);
}

// An abort that arrives while the worker is deep inside a long page: the
// library's page loop is left early, the end of the page is never read. The
// short pause lets the worker get into the page; should it be slower than
// that, the abort still comes first, so one clean cut in three tries is
// required; without the abort check inside the page there is none.
TEST_F(ExchangeTest, AbortLeavesALongPageEarly) {
  PdfWriter writer;
  writer.addPage(3000, 792).content = showText("F2", 6, 10, 700, longLine("Page one"));
  std::string longPage;
  for (int i = 0; i < 40000; ++i) longPage += "BT /F1 1 Tf 10 10 Td (x) Tj ET\n";
  writer.addPage().content = longPage + "kestrelMarker\n";
  std::string file = dir.file("longpage.pdf");
  ASSERT_TRUE(writer.writeTo(file));
  setErrorCallback(countUnknownOperators);
  int cutShort = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    unknownOperators = 0;
    Reading page1 = readAll(file, 2);  // page 1's values
    ASSERT_EQ(page1.values.size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(call(file, -1).result, ft_fieldempty);
    if (unknownOperators.load() == 0) ++cutShort;
  }
  setErrorCallback(nullptr);
  EXPECT_GE(cutShort, 1);
}

// The worker on its own, through the hand-off. Batches hold the first page,
// then the next two, then the next four: the worker interprets a page only
// once the host has taken every batch before it whole and asks for more (a
// marker operator on pages 2 and 4 is reported the moment the library reads
// it). Each page holds 204 bytes of text; a value takes 259 bytes, the
// first 64 of each later one repeating the value before.
TEST_F(ExchangeTest, WorkerBatchesGrowAndNeverReadAhead) {
  PdfWriter writer;
  for (int i = 0; i < 7; ++i) {
    std::string line = "Page " + std::to_string(i + 1);
    while (line.size() < 200) line += " text";
    line.resize(200);
    writer.addPage(3000, 792).content =
        (i == 1 || i == 3 ? "kestrelMarker\n" : "") + showText("F2", 6, 10, 700, line);
  }
  std::string file = dir.file("seven.pdf");
  ASSERT_TRUE(writer.writeTo(file));
  const size_t batchEnds[] = {204, 3 * 204};  // text before the markers of pages 2 and 4
  struct Case {
    std::string file;
    int valuesTaken;  // before the end or the abort
    bool abort;
    int32_t endCode;
  } cases[] = {
      {file, 8, false, ft_fieldempty},
      {file, 2, true, 0},
      {file, 3, true, 0},
      {file, 0, true, 0},
      {dir.file("missing.pdf"), 0, false, ft_fileerror},
  };
  setErrorCallback(countUnknownOperators);
  for (const Case &c : cases) {
    unknownOperators = 0;
    TextRetrieval retrieval;
    snprintf(retrieval.fileName, sizeof retrieval.fileName, "%s", c.file.c_str());
    ASSERT_TRUE(retrieval.handOff.open(fullTextWorker, &retrieval, ExchangeCreation()));
    size_t taken = 0;  // new text so far
    char value[260];
    int32_t endCode = 99;
    int values = 0;
    for (; values < c.valuesTaken && retrieval.handOff.nextValue(value, 259, &endCode); ++values) {
      taken += strlen(value) - (values == 0 ? 0 : 64);
      // The worker waits for the host before it reads any further.
      int expected = (taken > batchEnds[0]) + (taken > batchEnds[1]);
      EXPECT_EQ(unknownOperators.load(), expected) << "value " << values;
    }
    if (c.abort) {
      EXPECT_EQ(values, c.valuesTaken);
      int before = unknownOperators.load();
      retrieval.handOff.abort();
      EXPECT_EQ(unknownOperators.load(), before) << "an abort reads no further page";
    } else {
      EXPECT_FALSE(retrieval.handOff.nextValue(value, 259, &endCode));
      EXPECT_EQ(endCode, c.endCode);
      if (c.file == file) EXPECT_EQ(taken, 7 * 204u);
      retrieval.handOff.close();
    }
  }
  setErrorCallback(nullptr);
}

size_t heapInUse() { return mallinfo2().uordblks; }

// Starts a retrieval of a long document, takes one piece and aborts, again
// and again; memory must stay flat. KESTREL_ABORT_CYCLES=10000 makes it a soak.
TEST_F(ExchangeTest, RepeatedAbortsOnALongDocumentLeakNothing) {
  PdfWriter writer;
  for (int i = 0; i < 400; ++i)
    writer.addPage().content = showText("F1", 12, 72, 700, "Page " + std::to_string(i + 1)) +
                               showText("F1", 12, 72, 680, "more text on the page");
  std::string file = dir.file("long.pdf");
  ASSERT_TRUE(writer.writeTo(file));
  const char *env = getenv("KESTREL_ABORT_CYCLES");
  int cycles = env ? atoi(env) : 300;

  auto cycle = [&](int i) {
    Value v = call(file, i % 3 == 2 ? 12345 : 0);
    ASSERT_EQ(v.result, ft_fulltext);
    ASSERT_EQ(v.text.substr(0, 7), "Page 1 ");
    if (i % 4 == 3) {
      // Let the worker run into the next batch before the abort.
      ASSERT_EQ(call(file, 259).result, ft_fulltext);
    }
    ASSERT_EQ(call(file, -1).result, ft_fieldempty);
  };
  for (int i = 0; i < 50; ++i) cycle(i);
  size_t before = heapInUse();
  for (int i = 0; i < cycles; ++i) {
    cycle(i);
    if (HasFatalFailure()) return;
  }
  size_t after = heapInUse();
  // A leak of even one page's objects per abort would far exceed this.
  EXPECT_LT(after, before + 256 * 1024) << "cycles: " << cycles;
}

TEST(FittingLengthTest, CutsAtCharacterBoundaries) {
  std::string ascii(600, 'a');
  std::string utf8 = std::string(258, 'a') + "\xe2\x82\xac" + "tail";  // € from byte 258
  std::string utf16;
  for (int i = 0; i < 128; ++i) utf16 += std::string("\x00\x41", 2);
  utf16 += std::string("\xd8\x3d\xde\x00", 4);  // a surrogate pair from byte 256
  utf16 += std::string(100, 'x');
  std::string utf8Four = "ab" + std::string("\xf0\x9f\x98\x80") + "cd";  // U+1F600 from byte 2
  std::string notUtf8 = "ab" + std::string(6, '\x80');
  struct Case {
    const std::string *bytes;
    int length;
    ValueCut cut;
    int room;
    int expected;
  } cases[] = {
      {&ascii, 259, ValueCut::bytes, 259, 259},
      {&ascii, 600, ValueCut::bytes, 259, 259},
      {&ascii, 600, ValueCut::utf8, 259, 259},
      {&utf8, static_cast<int>(utf8.size()), ValueCut::utf8, 259, 258},
      {&utf8, static_cast<int>(utf8.size()), ValueCut::bytes, 259, 259},
      {&utf16, static_cast<int>(utf16.size()), ValueCut::utf16, 259, 256},
      {&ascii, 10, ValueCut::utf16, 259, 10},
      // Room for fewer bytes than a value of the usual 259.
      {&ascii, 600, ValueCut::bytes, 4, 4},
      {&utf8Four, 8, ValueCut::utf8, 4, 2},
      {&utf8Four, 8, ValueCut::utf8, 5, 2},
      {&utf8Four, 8, ValueCut::utf8, 6, 6},
      {&utf16, static_cast<int>(utf16.size()), ValueCut::utf16, 9, 8},
      {&utf16, static_cast<int>(utf16.size()), ValueCut::utf16, 4, 4},
      // The end of a value filled from two batches: nothing of a character
      // that does not fit whole.
      {&utf8Four, 8, ValueCut::utf8, 2, 2},
      {&utf8Four, 6, ValueCut::utf8, 0, 0},
      {&utf8Four, 6, ValueCut::utf8, 3, 2},
      {&utf16, static_cast<int>(utf16.size()), ValueCut::utf16, 1, 0},
      // More than three bytes that continue a character: not UTF-8, cut plainly.
      {&notUtf8, 8, ValueCut::utf8, 6, 6},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fittingLength(c.bytes->data(), c.length, c.cut, c.room), c.expected)
        << c.length << " " << static_cast<int>(c.cut) << " " << c.room;
}

}  // namespace
}  // namespace kestrel
