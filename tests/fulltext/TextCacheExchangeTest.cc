// Field 0 with the text cache: a file read whole once is served again,
// value for value, without a worker; a text is kept only when the host took
// it whole from a file that stayed the same; any change of the file or the
// settings reads the file anew.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/TextExchange.h"
#include "hostapi/HostInterface.h"
#include "plugin/ContentPlugin.h"
#include "plugin/ModuleLifetime.h"
#include "settings/TextSettings.h"
#include "support/PdfWriter.h"
#include "textcache/BuildIdentity.h"
#include "textcache/TextCache.h"

namespace kestrel {
namespace {

using testing::HomeFolder;
using testing::PdfWriter;
using testing::showText;

// Plays the host against ContentGetValue on PDFs written into a test home folder, and tells a
// cached text from a freshly read one by making worker creation fail. One helper makes a single
// call, another chains calls until the text ends, and the resulting Reading is compared value by
// value together with its end code. The fixture starts the module from an xpdfrc it writes, and
// the tests work on the module's global textCache and textSettings. The usual order is to write a
// file, read it to its end, settle, then probe with servedFromCache.
struct Reading {
  std::vector<std::string> values;
  int end = 0;
  bool operator==(const Reading &other) const { return values == other.values && end == other.end; }
  bool operator!=(const Reading &other) const { return !(*this == other); }
};

int ask(const std::string &file, int unitIndex, std::string *value, int capacity = 2049) {
  // The buffer starts full of 'Z', so a value returned without its terminating zero shows up as
  // trailing Z's; strnlen keeps that case inside the buffer.
  std::vector<char> buffer(static_cast<size_t>(capacity), 'Z');
  int result = ContentGetValue(file.c_str(), 0, unitIndex, buffer.data(), capacity, 0);
  // Any other result leaves *value as it was, so callers can still use the size of the last value
  // they got.
  if (result == ft_fulltext) value->assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return result;
}

// As a file manager's search reads: the running offset as unit index.
Reading readAll(const std::string &file, int capacity = 2049, int offset = 0) {
  Reading reading;
  for (;;) {
    std::string value;
    int result = ask(file, offset, &value, capacity);
    if (result != ft_fulltext) {
      reading.end = result;
      return reading;
    }
    reading.values.push_back(value);
    // The next unit index counts bytes, not characters or calls: after values of 2000 and 1500
    // bytes the next call asks for 3500. A nonzero starting offset carries on a retrieval begun
    // with ask.
    offset += static_cast<int>(value.size());
  }
}

// A null handle stands for a thread that could not be created, so a text that needs a worker ends
// in ft_fileerror while a cached one is still delivered.
platform::Handle noThread(platform::ThreadFunction, void *) { return nullptr; }

// Found relative to this source file's path as the compiler was given it, so a relative __FILE__
// makes the result depend on the working directory.
std::string dataFile(const std::string &name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../data/" + name;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileBytes(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  std::string bytes;
  if (!f) return bytes;
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

class TextCacheExchangeTest : public ::testing::Test {
 public:
  void SetUp() override { setUpWith("textCacheFolder cache\n"); }
  void TearDown() override {
    // A test may end with its failing creation still installed, so the normal one is put back
    // before the module goes down.
    setExchangeCreation(nullptr);
    moduleTearDown();
  }
  void setUpWith(const std::string &xpdfrc) {
    // SetUp has already started the module by the time a test calls this itself. The settings are
    // read at set-up, so the module must go down before the new xpdfrc can count.
    moduleTearDown();
    ASSERT_TRUE(testing::writeFile(home.file("xpdfrc"), xpdfrc));
    moduleSetUp();
    ASSERT_NE(textCache, nullptr);
  }

  // Pages of a few lines each, with letters of more than one byte.
  std::string writePdf(const std::string &name, const std::string &word = "one", int pages = 3) {
    // The size of the file depends on the length of word, not its letters: "one" and "two" give
    // files of equal size, which the rewrite case in AChangedFileIsReadAnew needs.
    PdfWriter writer;
    for (int p = 0; p < pages; ++p) {
      std::string content;
      for (int line = 0; line < 12; ++line)
        content += showText("F2", 11, 36, 740 - 14 * line,
                            "Page " + std::to_string(p + 1) + " line " + std::to_string(line) + " " + word +
                                " gar\xE7on d\xE9j\xE0 re\xE7u la lettre");
      writer.addPage(612, 792).content = content;
    }
    std::string path = home.file(name);
    EXPECT_TRUE(writer.writeTo(path));
    return path;
  }

  // Whether the file's text is served with no worker to read the PDF.
  bool servedFromCache(const std::string &file) {
    TextHandOff::Creation failing;
    failing.createSuspendedThread = noThread;
    setExchangeCreation(&failing);
    std::string value;
    int result = ask(file, 0, &value);
    // Ends the retrieval just begun, so the probe leaves nothing half read for the next call. It
    // must come while the failing creation is still installed.
    ask(file, -1, &value);
    setExchangeCreation(nullptr);
    return result == ft_fulltext;
  }

  // Needed before expecting a hit, and just as much before expecting a miss, which could otherwise
  // pass merely because the entry was not written yet.
  void settle() { textCache->waitForWriter(); }

  HomeFolder home;
};

TEST_F(TextCacheExchangeTest, SecondReadIsServedWithoutAWorker) {
  std::string file = writePdf("a.pdf");
  Reading first = readAll(file);
  ASSERT_EQ(first.end, ft_fieldempty);
  // With three or more values, the cached read has to follow running offsets and not just answer
  // the first call.
  ASSERT_GT(first.values.size(), 2u);
  settle();
  EXPECT_EQ(textCache->summarize().entries, 1u);

  TextHandOff::Creation failing;
  failing.createSuspendedThread = noThread;
  setExchangeCreation(&failing);
  EXPECT_EQ(readAll(file), first);
  // The same end, and the same fresh start after it.
  EXPECT_EQ(readAll(file), first);
  EXPECT_EQ(readAll(writePdf("b.pdf")).end, ft_fileerror);  // not in the cache: needs a worker
}

TEST_F(TextCacheExchangeTest, CachedValuesAreTheValuesOfThePdfForEveryBuffer) {
  for (const char *encoding : {"UTF-8", "Latin1", "ASCII7"}) {
    textSettings->setTextEncodingName(encoding);
    textSettings->resolveTextEncoding();
    std::string file = writePdf(std::string("a-") + encoding + ".pdf");
    ASSERT_EQ(readAll(file).end, ft_fieldempty);
    settle();
    ASSERT_TRUE(servedFromCache(file)) << encoding;
    int copy = 0;
    for (int capacity : {2049, 260, 100, 16, 7, 5}) {
      Reading cached = readAll(file, capacity);
      // A new name for every buffer size makes this read a cache miss, so its values really come
      // from the PDF. Both sides must cut the text at the same places, also where a two-byte UTF-8
      // letter meets the end of a 5-byte buffer.
      std::string fresh = writePdf(std::string("copy-") + encoding + std::to_string(copy++) + ".pdf");
      Reading fromPdf = readAll(fresh, capacity);
      EXPECT_EQ(cached, fromPdf) << encoding << ", buffer " << capacity;
      EXPECT_EQ(cached.end, ft_fieldempty);
    }
  }
}

// Aborts, restarts and other files behave as for a text read from the PDF.
TEST_F(TextCacheExchangeTest, CachedRetrievalAbortsAndRestartsAlike) {
  std::string file = writePdf("a.pdf"), other = writePdf("b.pdf", "two");
  Reading whole = readAll(file), otherWhole = readAll(other);
  settle();
  ASSERT_TRUE(servedFromCache(file));
  ASSERT_TRUE(servedFromCache(other));
  std::string value;
  ASSERT_EQ(ask(file, 0, &value), ft_fulltext);
  EXPECT_EQ(value, whole.values[0]);
  EXPECT_EQ(ask(file, -1, &value), ft_fieldempty);
  // The second abort finds nothing under way and must give the same answer as the first.
  EXPECT_EQ(ask(file, -1, &value), ft_fieldempty);
  EXPECT_EQ(readAll(file), whole);

  // Another file in the middle starts that file; the same file from offset 0
  // starts over.
  ASSERT_EQ(ask(file, 0, &value), ft_fulltext);
  // Stops after the second value, so the other file's read interrupts a cached retrieval midway.
  ASSERT_EQ(ask(file, static_cast<int>(value.size()), &value), ft_fulltext);
  EXPECT_EQ(readAll(other), otherWhole);
  ASSERT_EQ(ask(file, 0, &value), ft_fulltext);
  ASSERT_EQ(ask(file, 0, &value), ft_fulltext);
  EXPECT_EQ(value, whole.values[0]);
}

TEST_F(TextCacheExchangeTest, OnlyATextTakenWholeFromAnUnchangedFileIsKept) {
  struct Case {
    const char *what;
    void (*read)(TextCacheExchangeTest &test, const std::string &file);
  } cases[] = {
      {"aborted after a value",
       [](TextCacheExchangeTest &, const std::string &file) {
         std::string value;
         ask(file, 0, &value);
         ask(file, -1, &value);
       }},
      {"left for another file",
       [](TextCacheExchangeTest &test, const std::string &file) {
         std::string value;
         ask(file, 0, &value);
         // This reads other.pdf to its end, so that file may be cached itself; the check below
         // therefore asks about the first file and does not count entries.
         readAll(test.writePdf("other.pdf"));
       }},
      {"started over and then aborted",
       [](TextCacheExchangeTest &, const std::string &file) {
         std::string value;
         ask(file, 0, &value);
         ask(file, 0, &value);
         ask(file, static_cast<int>(value.size()), &value);
         ask(file, -1, &value);
       }},
      {"touched while it was read",
       [](TextCacheExchangeTest &, const std::string &file) {
         std::string value;
         ask(file, 0, &value);
         // UTIME_OMIT leaves the access time alone and only the modification time moves. The host
         // still gets the whole text afterwards, so the touch is the sole reason not to keep it.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         utimensat(AT_FDCWD, file.c_str(), times, 0);
         EXPECT_EQ(readAll(file, 2049, static_cast<int>(value.size())).end, ft_fieldempty);
       }},
  };
  for (const Case &c : cases) {
    std::string file = writePdf("a.pdf");
    c.read(*this, file);
    settle();
    EXPECT_FALSE(servedFromCache(file)) << c.what;
    // The next case writes a.pdf again, and the count of zero at the end of the test needs the
    // entry for other.pdf gone.
    textCache->clear();
  }

  // Files that give no text, or whose text must not be kept.
  std::string broken = home.file("broken.pdf");
  ASSERT_TRUE(testing::writeFile(broken, "%PDF-1.4\nnot really\n"));
  std::string encrypted = home.file("encrypted.pdf");
  ASSERT_TRUE(testing::writeFile(encrypted, fileBytes(dataFile("encrypted-owner-password.pdf"))));
  EXPECT_EQ(readAll(broken).end, ft_fileerror);
  Reading secret = readAll(encrypted);
  EXPECT_EQ(secret.end, ft_fieldempty);
  // The text does reach the host, so the zero entries below show it was held back from the cache,
  // not that there was nothing to store.
  EXPECT_FALSE(secret.values.empty());
  settle();
  EXPECT_EQ(textCache->summarize().entries, 0u);
}

TEST_F(TextCacheExchangeTest, AChangedFileIsReadAnew) {
  struct Change {
    const char *what;
    // Changes the file (read whole as "one") so that its text says "two".
    void (*apply)(TextCacheExchangeTest &test, const std::string &file);
  } changes[] = {
      {"rewritten with the same size and time",
       [](TextCacheExchangeTest &test, const std::string &file) {
         struct stat before;
         stat(file.c_str(), &before);
         std::string bytes = fileBytes(test.writePdf("two.pdf", "two"));
         ASSERT_EQ(bytes.size(), static_cast<size_t>(before.st_size));
         // Opened without O_TRUNC and written in place, the file keeps its inode as well as its
         // size.
         int fd = open(file.c_str(), O_WRONLY);
         ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
         // futimens can restore the access and modification times but not the change time, which
         // the system sets itself.
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         futimens(fd, times);
         close(fd);
       }},
      {"replaced by a new file moved over it",
       [](TextCacheExchangeTest &test, const std::string &file) {
         ASSERT_EQ(rename(test.writePdf("two.pdf", "two").c_str(), file.c_str()), 0);
       }},
      {"another cached file renamed over it",
       [](TextCacheExchangeTest &test, const std::string &file) {
         std::string two = test.writePdf("two.pdf", "two");
         // Gives two.pdf an entry of its own first, so the file that arrives under the old name is
         // one the cache already knows under another.
         readAll(two);
         test.settle();
         ASSERT_EQ(rename(two.c_str(), file.c_str()), 0);
       }},
      {"grown by an update at its end",
       [](TextCacheExchangeTest &test, const std::string &file) {
         std::string bytes = fileBytes(test.writePdf("two.pdf", "two")) + "\n% an update\n";
         ASSERT_TRUE(testing::writeFile(file, bytes));
       }},
  };
  std::string expected;
  {
    Reading two = readAll(writePdf("reference.pdf", "two"));
    // Joined into one string, the comparison is about the text alone and not about where it was
    // cut into values.
    for (const std::string &v : two.values) expected += v;
  }
  for (const Change &change : changes) {
    std::string file = writePdf("a.pdf", "one");
    Reading one = readAll(file);
    settle();
    ASSERT_TRUE(servedFromCache(file)) << change.what;
    change.apply(*this, file);
    std::string text;
    for (const std::string &v : readAll(file).values) text += v;
    EXPECT_EQ(text, expected) << change.what;
    EXPECT_NE(readAll(file), one) << change.what;
    textCache->clear();
  }

  // A touch alone reads the file anew too (its text is the same).
  std::string file = writePdf("a.pdf", "one");
  Reading one = readAll(file);
  settle();
  // Only the modification time changes here; size, contents and inode stay the same.
  struct timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_FALSE(servedFromCache(file));
  EXPECT_EQ(readAll(file), one);
}

TEST_F(TextCacheExchangeTest, OtherSettingsAreOtherTexts) {
  std::string file = writePdf("a.pdf");
  Reading withBreaks = readAll(file);
  settle();
  textSettings->setTextPageBreaks(false);
  EXPECT_FALSE(servedFromCache(file));
  Reading without = readAll(file);
  EXPECT_NE(without, withBreaks);
  settle();
  textSettings->setTextPageBreaks(true);
  // The entry made with page breaks outlived the change of setting, so both texts are held side by
  // side.
  EXPECT_TRUE(servedFromCache(file));
  EXPECT_EQ(readAll(file), withBreaks);
  textSettings->setTextPageBreaks(false);
  EXPECT_TRUE(servedFromCache(file));
  EXPECT_EQ(readAll(file), without);

  // Texts another build of the module made (the build's name is part of
  // every entry's key) are not this build's.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open((home.file("cache/") + textCacheFileName).c_str(), &db), SQLITE_OK);
  // The variant is a blob, so it is cast to text for replace() and back again to keep its stored
  // type.
  std::string sql = "UPDATE texts SET variant = CAST(replace(CAST(variant AS TEXT), '" +
                    std::string(moduleBuildIdentity()) + "', 'another build') AS BLOB)";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // The statement has no WHERE clause and so counts every row: one text with page breaks and one
  // without.
  EXPECT_EQ(sqlite3_changes(db), 2);
  sqlite3_close(db);
  EXPECT_FALSE(servedFromCache(file));
  EXPECT_EQ(readAll(file), without);
}

TEST_F(TextCacheExchangeTest, SettingsFileTurnsTheCacheOffOrMovesIt) {
  setUpWith("textCache no\ntextCacheFolder cache\n");
  std::string file = writePdf("a.pdf");
  Reading first = readAll(file);
  settle();
  EXPECT_EQ(readAll(file), first);
  EXPECT_FALSE(servedFromCache(file));
  struct stat st;
  // With the cache off, even the folder named in the settings must not be created.
  EXPECT_NE(stat(home.file("cache").c_str(), &st), 0);

  // Neither folder of this path exists yet, so both have to be made. The home folder stays the
  // same across the restart, and a.pdf with it.
  setUpWith("textCacheFolder elsewhere/texts\n");
  readAll(file);
  settle();
  EXPECT_TRUE(servedFromCache(file));
  EXPECT_EQ(stat((home.file("elsewhere/texts/") + textCacheFileName).c_str(), &st), 0);
}

}  // namespace
}  // namespace kestrel
