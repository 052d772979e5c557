// The kestrel program as a user runs it: arguments in, text and exit status out.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using testing::PdfWriter;
using testing::TempDir;
using testing::shellQuote;

// Opens in binary so the bytes compare exactly with what the program wrote. A file that cannot be
// opened yields an empty string, not an error.
std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One finished run: `status` is the exit status, or 128 plus the signal number if a signal ended
// the run, and both output streams are kept whole.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs a program with HOME set to an empty directory unless `home` is given.
Outcome runProgram(const std::string &program, const std::vector<std::string> &args, const std::string &home = "") {
  // Holds the captured output in every run and also serves as HOME when the caller gives none, so
  // settings in the real home folder cannot change a result.
  TempDir scratch;
  std::string command = "HOME=" + shellQuote(home.empty() ? scratch.path() : home) + " " + shellQuote(program);
  // Each argument is quoted by itself because the command passes through a shell; spaces or quotes
  // in a path must not split it.
  for (const std::string &a : args) command += " " + shellQuote(a);
  command += " >" + shellQuote(scratch.file("out")) + " 2>" + shellQuote(scratch.file("err")) + " </dev/null";
  int raw = std::system(command.c_str());
  Outcome r;
  // std::system returns a wait status, not an exit code. A crash is mapped as shells do it, so
  // signal 11 becomes 139 and cannot be mistaken for the small statuses the tests expect.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.out = readAll(scratch.file("out"));
  r.err = readAll(scratch.file("err"));
  return r;
}

// Adds no --module, so these runs rely on the program finding its module; a test that wants
// another one passes the option itself.
Outcome kestrel(const std::vector<std::string> &args, const std::string &home = "") {
  return runProgram(KESTREL_HOST_PATH, args, home);
}

class InfoCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PdfWriter w;
    w.headerVersion = "1.5";
    // The title is stored as UTF-16BE and holds a letter outside ASCII, so its printed bytes
    // reveal which text encoding was in force. The two dates cover a zone offset and plain UTC.
    w.info = "<< /Title " + testing::pdfHex(testing::utf16be("R\xC3\xA9sum\xC3\xA9")) +
             " /Author (Ann Author) /CreationDate (D:20050601193244+02'00') /ModDate (D:20240229120000Z) >>";
    w.addPage();
    w.addPage();
    pdf = dir.file("doc.pdf");
    ASSERT_TRUE(w.writeTo(pdf));
  }
  TempDir dir;
  std::string pdf;
};

TEST_F(InfoCommandTest, PrintsEveryFieldOfAFile) {
  Outcome r = kestrel({"info", pdf});
  EXPECT_EQ(r.status, 0) << r.err;
  // Entries absent from the info dictionary print as (empty). The creation time is converted to
  // UTC: 19:32:44 at +02'00' becomes 17:32:44Z. With a single file, no "==>" heading comes before
  // the fields.
  EXPECT_EQ(r.out,
            "Title:              R\xC3\xA9sum\xC3\xA9\n"
            "Subject:            (empty)\n"
            "Keywords:           (empty)\n"
            "Author:             Ann Author\n"
            "Application:        (empty)\n"
            "PDF Producer:       (empty)\n"
            "Number of Pages:    2\n"
            "PDF Version:        1.5\n"
            "Creation Date:      2005-06-01T17:32:44Z\n"
            "Last Modified Date: 2024-02-29T12:00:00Z\n");
}

TEST_F(InfoCommandTest, FilesItCannotReadAreReportedAndCounted) {
  ASSERT_TRUE(testing::writeFile(dir.file("notes.pdf"), "just some text\n"));
  Outcome r = kestrel({"info", dir.file("missing.pdf"), pdf, dir.file("notes.pdf"), dir.path()});
  // Three of the four arguments fail and the status is still 1, so it signals that something
  // failed, not how many. The readable file is printed all the same, under a heading with its
  // path.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("==> " + pdf + " <==\nTitle:"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("kestrel: " + dir.file("missing.pdf") + ": No such file or directory"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("kestrel: " + dir.file("notes.pdf") + ": cannot be read as a PDF document"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("kestrel: " + dir.path() + ": is a directory"), std::string::npos) << r.err;
}

// Help exits with 0, a malformed command line with 2, and a module that cannot be loaded with 3.
TEST_F(InfoCommandTest, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    // Both expectations are substrings, not whole outputs; an empty one is found in any output and
    // so checks nothing.
    const char *inOut;
    const char *inErr;
  } cases[] = {
      {{"--help"}, 0, "Usage: kestrel", ""},
      {{"-h"}, 0, "info FILE...", ""},
      {{"info", "--help"}, 0, "Usage: kestrel [--module PATH] info FILE...", ""},
      {{}, 2, "", "no command given"},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"--bogus", "info"}, 2, "", "unknown option '--bogus'"},
      {{"info"}, 2, "", "no file given"},
      {{"info", "-x"}, 2, "", "unknown option '-x'"},
      {{"--module"}, 2, "", "--module needs a PATH"},
      {{"--module", "/nonexistent/Kestrel.wdx", "info", "x.pdf"}, 3, "", "cannot load module /nonexistent/Kestrel.wdx"},
      {{"--module", "/etc/hostname", "info", "x.pdf"}, 3, "", "cannot load module"},
  };
  for (const Case &c : cases) {
    Outcome r = kestrel(c.args);
    // The case without arguments needs its own label, since args[0] would read past the end of an
    // empty vector.
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << what << "\n" << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << what << "\n" << r.err;
  }
  // "--" lets a file name start with a dash.
  std::string dashed = dir.file("-dash.pdf");
  ASSERT_TRUE(testing::writeFile(dashed, testing::PdfWriter().build()));
  EXPECT_EQ(kestrel({"info", "--", dashed}).status, 0);
}

TEST_F(InfoCommandTest, ExplicitModuleAndSettingsBesideTheProgram) {
  // A copy of the program and the module in a folder of their own, with an
  // xpdfrc beside them: used when HOME has none, overridden when it has one.
  TempDir install;
  std::string program = install.file("kestrel");
  ASSERT_EQ(std::system(("cp " + shellQuote(KESTREL_HOST_PATH) + " " + shellQuote(program) + " && cp " +
                         shellQuote(KESTREL_MODULE_PATH) + " " + shellQuote(install.file("Kestrel.wdx")))
                            .c_str()),
            0);
  ASSERT_TRUE(testing::writeFile(install.file("xpdfrc"), "textEncoding Latin1\n"));
  // No home is passed, so HOME has no xpdfrc and the one beside the program applies: the accented
  // letter comes out as the single Latin1 byte E9.
  Outcome beside = runProgram(program, {"info", pdf});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.out.substr(0, beside.out.find('\n')), "Title:              R\xE9sum\xE9");

  TempDir home;
  ASSERT_TRUE(testing::writeFile(home.file("xpdfrc"), "textEncoding ASCII7\n"));
  // Both xpdfrc files exist now. The plain "Resume" shows that ASCII7 from HOME wins over Latin1
  // beside the program.
  Outcome fromHome = runProgram(program, {"info", pdf}, home.path());
  EXPECT_EQ(fromHome.out.substr(0, fromHome.out.find('\n')), "Title:              Resume");

  // --module picks the module file explicitly.
  Outcome explicitModule = kestrel({"--module", install.file("Kestrel.wdx"), "info", pdf});
  EXPECT_EQ(explicitModule.status, 0);
  // The title is in UTF-8 although the folder of the chosen module has an xpdfrc asking for
  // Latin1: picking a module by path does not bring in the settings next to it.
  EXPECT_EQ(explicitModule.out.substr(0, explicitModule.out.find('\n')), "Title:              R\xC3\xA9sum\xC3\xA9");
}

}  // namespace
}  // namespace kestrel
