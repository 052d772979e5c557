// kestrel text and kestrel grep, run as a program against the built module.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using testing::PdfWriter;
using testing::shellQuote;
using testing::showText;
using testing::TempDir;


class FullTextCommandsTest : public ::testing::Test {
 protected:
  struct Run {
    int status;
    std::string out;
  };

  // Runs kestrel with HOME in the test folder (no xpdfrc: the defaults);
  // standard error goes to `errors`.
  Run kestrel(const std::string &arguments, const std::string &errors = "/dev/null") {
    std::string command = "HOME=" + shellQuote(dir.path()) + " " + environment + shellQuote(KESTREL_HOST_PATH) +
                          " --module " +
                          shellQuote(KESTREL_MODULE_PATH) + " " + arguments + " 2>" + shellQuote(errors);
    Run run{-1, std::string()};
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  void SetUp() override {
    ASSERT_EQ(mkdir(dir.file("docs").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("docs/sub").c_str(), 0700), 0);
    PdfWriter two;
    two.addPage().content = showText("F1", 12, 72, 700, "alpha beta") + showText("F1", 12, 72, 686, "gamma delta");
    two.addPage().content = showText("F1", 12, 72, 700, "Second page");
    ASSERT_TRUE(two.writeTo(dir.file("docs/two.pdf")));
    PdfWriter other;
    other.addPage().content = showText("F1", 12, 72, 700, "a unique_word here");
    ASSERT_TRUE(other.writeTo(dir.file("docs/sub/other.PDF")));
    // Not a PDF by name: a folder search passes it by; unreadable if it were asked.
    ASSERT_TRUE(testing::writeFile(dir.file("docs/sub/notes.txt"), "alpha beta unique_word"));
  }

  TempDir dir;
  std::string environment;  // more variables for the program, each with a space after it
};

TEST_F(FullTextCommandsTest, TextPrintsTheValuesAsTheHostReceivesThem) {
  Run run = kestrel("text " + shellQuote(dir.file("docs/two.pdf")));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "alpha beta gamma delta\n\n\f\nSecond page\n\n\f\n");

  // Lines, separators and pages packed into one value.
  Run pieces = kestrel("text --pieces " + shellQuote(dir.file("docs/two.pdf")));
  EXPECT_EQ(pieces.status, 0);
  EXPECT_EQ(pieces.out,
            "1 @0 (41 bytes, 0 repeated): \"alpha beta gamma delta\\n\\n\\f\\nSecond page\\n\\n\\f\\n\"\n"
            "end (empty)\n");

  Run missing = kestrel("text " + shellQuote(dir.file("none.pdf")) + " " + shellQuote(dir.file("docs/sub/notes.txt")));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(kestrel("text").status, 2);
}

TEST_F(FullTextCommandsTest, GrepFindsFilesAcrossFoldersAndValues) {
  std::string docs = shellQuote(dir.file("docs"));
  std::string two = dir.file("docs/two.pdf") + "\n";
  std::string other = dir.file("docs/sub/other.PDF") + "\n";
  struct Case {
    std::string arguments;
    int status;
    std::string out;
  } cases[] = {
      {"grep beta " + docs, 0, two},
      {"grep 'beta gamma delta' " + docs, 0, two},  // across a line end
      {"grep e " + docs, 0, other + two},
      {"grep unique_word " + docs, 0, other},
      {"grep -i 'SECOND PAGE' " + docs, 0, two},
      {"grep 'SECOND PAGE' " + docs, 1, ""},
      {"grep -w alph " + docs, 1, ""},
      {"grep -w 'alpha beta' " + docs, 0, two},
      {"grep -w page " + docs, 0, two},
      {"grep -w -i unique " + docs, 1, ""},
      {"grep nothing-like-this " + docs, 1, ""},
      {"grep beta " + shellQuote(dir.file("docs/sub/notes.txt")), 2, ""},
      {"grep beta " + shellQuote(dir.file("gone")) + " " + docs, 2, two},
      {"grep beta", 2, ""},
  };
  for (const Case &c : cases) {
    Run run = kestrel(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.out, c.out) << c.arguments;
  }
}

TEST_F(FullTextCommandsTest, GrepDecidesWholeWordsCutBetweenValues) {
  // A 270-byte line reaches the host in two values, cut inside "abcdefgh";
  // the second begins with the last 64 bytes of the first.
  PdfWriter writer;
  const std::string line = std::string(255, 'x') + " abcdefgh tail";
  writer.addPage(2400, 792).content = showText("F1", 12, 36, 700, line);
  std::string file = dir.file("long.pdf");
  ASSERT_TRUE(writer.writeTo(file));
  Run pieces = kestrel("text -p " + shellQuote(file));
  ASSERT_NE(pieces.out.find("1 @0 (259 bytes, 0 repeated): \"" + std::string(255, 'x') + " abc\"\n"),
            std::string::npos) << pieces.out;
  ASSERT_NE(pieces.out.find("2 @259 (78 bytes, 64 repeated): \"" + std::string(60, 'x') + " abcdefgh tail\\n"),
            std::string::npos) << pieces.out;
  EXPECT_EQ(kestrel("text " + shellQuote(file)).out, line + "\n\n\f\n");  // the text once

  struct Case {
    std::string arguments;
    int status;
  } cases[] = {
      {"grep -w abc", 1}, {"grep abc", 0}, {"grep -w abcdefgh", 0}, {"grep -w defgh", 1}, {"grep -w tail", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(kestrel(c.arguments + " " + shellQuote(file)).status, c.status) << c.arguments;
}

// A page of junk: the library's diagnostics reach standard error only with
// --diagnostics, and then only the first ten of the document and their count.
TEST_F(FullTextCommandsTest, LibraryDiagnosticsOnlyOnRequestAndAFewPerDocument) {
  PdfWriter writer;
  PdfWriter::Page &page = writer.addPage();
  page.content = testing::flateRepeated(showText("F1", 12, 72, 700, "Before"), "\xFF", 16u << 20);
  page.contentEntries = "/Filter /FlateDecode";
  std::string file = dir.file("junk.pdf"), again = dir.file("junk-again.pdf");
  ASSERT_TRUE(writer.writeTo(file));
  // A text read whole once comes from the cache after, without the library.
  ASSERT_TRUE(writer.writeTo(again));
  // Damaged beyond repair: opening it reports what it cannot find.
  ASSERT_TRUE(testing::writeFile(dir.file("damaged.pdf"), "%PDF-1.4\n" + std::string(4000, '(') + "\n"));

  struct Case {
    std::string arguments;
    std::string out;
    bool diagnostics;
  } cases[] = {
      {"text " + shellQuote(file), "Before\n\n\f\n", false},
      {"--diagnostics text " + shellQuote(again), "Before\n\n\f\n", true},
      {"info " + shellQuote(dir.file("damaged.pdf")), "", false},
      {"--diagnostics info " + shellQuote(dir.file("damaged.pdf")), "", true},
  };
  std::string errors = dir.file("errors.txt");
  for (const Case &c : cases) {
    Run run = kestrel(c.arguments, errors);
    std::ifstream in(errors);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!c.out.empty()) EXPECT_EQ(run.out, c.out) << c.arguments;
    if (!c.diagnostics) {
      for (const std::string &line : lines) EXPECT_EQ(line.rfind("kestrel: ", 0), 0u) << c.arguments << ": " << line;
      continue;
    }
    int library = 0;
    for (const std::string &line : lines)
      if (line.find("Error") != std::string::npos || line.find("Warning") != std::string::npos) ++library;
    EXPECT_GT(library, 0) << c.arguments;
    if (c.arguments.find("text") != std::string::npos) {
      // 10,000 and more on the page: ten, then one line counting the rest.
      ASSERT_EQ(lines.size(), 11u) << c.arguments;
      EXPECT_EQ(library, 10);
      EXPECT_NE(lines[10].find(" more diagnostics suppressed for " + again), std::string::npos) << lines[10];
    }
  }
}

// The cache command shows what the module kept and empties it; texts read
// whole are kept, searches stopped at a match keep nothing.
TEST_F(FullTextCommandsTest, CacheShowsWhatTheModuleKeptAndEmptiesIt) {
  environment = "XDG_CACHE_HOME=" + shellQuote(dir.file("cache")) + " ";
  auto line = [](const std::string &out, const std::string &start) {
    size_t at = out.find("\n" + start);
    if (at == std::string::npos) at = out.rfind(start, 0) == 0 ? 0 : std::string::npos;
    if (at == std::string::npos) return std::string();
    size_t from = at == 0 ? 0 : at + 1;
    return out.substr(from, out.find('\n', from) - from);
  };
  Run empty = kestrel("cache");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(line(empty.out, "cache:"), "cache:    on");
  EXPECT_EQ(line(empty.out, "folder:"), "folder:   " + dir.file("cache/kestrel"));
  EXPECT_EQ(line(empty.out, "entries:"), "entries:  0");

  std::string two = shellQuote(dir.file("docs/two.pdf"));
  Run first = kestrel("text " + two);
  EXPECT_EQ(kestrel("grep unique_word " + shellQuote(dir.file("docs"))).status, 0);
  EXPECT_EQ(line(kestrel("cache").out, "entries:"), "entries:  1");
  EXPECT_EQ(kestrel("text " + two).out, first.out);

  Run cleared = kestrel("cache clear");
  EXPECT_EQ(cleared.status, 0);
  EXPECT_EQ(line(kestrel("cache").out, "entries:"), "entries:  0");
  EXPECT_EQ(kestrel("cache clear now").status, 2);

  ASSERT_TRUE(testing::writeFile(dir.file("xpdfrc"), "textCache no\n"));
  EXPECT_EQ(kestrel("text " + two).out, first.out);
  Run off = kestrel("cache");
  EXPECT_EQ(line(off.out, "cache:"), "cache:    off (textCache no)");
  EXPECT_EQ(line(off.out, "entries:"), "entries:  0");
}

}  // namespace
}  // namespace kestrel
