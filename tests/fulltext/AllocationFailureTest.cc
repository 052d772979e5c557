// Running out of memory on the worker, in the layout engine or in the PDF
// library, while the host's thread waits for the text: the host gets an
// answer, the next file reads normally, the module unloads and loads again,
// and exit() ends the process, called on the worker itself. The host
// (tests/hosts/AllocationHost.cc) makes its allocations fail; it replaces
// malloc, which the sanitizers' builds replace themselves.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using testing::PdfWriter;
using testing::showText;

struct HostRun {
  int status = -1;
  std::string output;
};

#ifdef KESTREL_ALLOCATION_HOST_PATH
// The host's HOME is `home`, whose settings file turns the text cache off:
// every read of a file then runs the worker.
HostRun runHost(const std::string &home, const std::string &arguments) {
  std::string command = "HOME='" + home + "' timeout -s KILL 300 '" + KESTREL_ALLOCATION_HOST_PATH + "' '" +
                        KESTREL_MODULE_PATH + "' " + arguments + " 2>&1";
  HostRun run;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char line[512];
  while (fgets(line, sizeof line, pipe)) run.output += line;
  run.status = pclose(pipe);
  return run;
}
#endif

class AllocationFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef KESTREL_ALLOCATION_HOST_PATH
    GTEST_SKIP() << "the allocation host is not built with a sanitizer";
#endif
    // Two pages, two fonts, a line the engine joins from pieces, and a page
    // the library draws from a form: allocations of every stage.
    PdfWriter w;
    PdfWriter::Page &one = w.addPage();
    one.content = showText("F1", 12, 72, 700, "Alpha beta") + showText("F2", 12, 140, 700, "gamma") +
                  showText("F3", 10, 72, 650, "Second line of the first page");
    int form = w.addStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>",
                           showText("F1", 12, 72, 700, "Form text"));
    PdfWriter::Page &two = w.addPage();
    two.extraResources = "/XObject << /X1 " + std::to_string(form) + " 0 R >>";
    two.content = "q /X1 Do Q\n" + showText("F3", 12, 72, 600, "Page two");
    pdf = dir.file("failing.pdf");
    ASSERT_TRUE(w.writeTo(pdf));

    PdfWriter next;
    next.addPage().content = showText("F1", 12, 72, 700, "The next file");
    nextPdf = dir.file("next.pdf");
    ASSERT_TRUE(next.writeTo(nextPdf));
    ASSERT_TRUE(testing::writeFile(dir.file("xpdfrc"), "textCache no\n"));
  }

  testing::TempDir dir;
  std::string pdf, nextPdf;
};

// Every allocation of the worker in turn is the first to fail, and all after
// it fail too: each read ends with the file's text or ft_fileerror after a
// beginning of it; then the next file reads whole, and after all of them the
// module unloads, loads and reads again, and exit() with it loaded ends the
// process normally.
TEST_F(AllocationFailureTest, TheHostGetsAnAnswerAndTheNextFileReadsNormally) {
#ifndef KESTREL_BUNDLED_POPPLER
  GTEST_SKIP() << "the system's library ends the process when its allocation fails";
#endif
#ifdef KESTREL_ALLOCATION_HOST_PATH
  HostRun run = runHost(dir.path(), "'" + pdf + "' '" + nextPdf + "' sweep 1");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status << "\n" << run.output;
  int failed = 0, reads = 0;
  ASSERT_EQ(sscanf(run.output.c_str(), "failed %d of %d reads", &failed, &reads), 2) << run.output;
  // The last read made fewer allocations than it was allowed: it failed none.
  EXPECT_EQ(failed, reads - 1);
  EXPECT_GT(failed, 100) << "the worker's allocations: the document, its fonts, the pages, the engine";
#endif
}

// exit() called on the worker, in the middle of an allocation, while the
// host's thread holds the module's call lock waiting for it: the process ends
// with that status instead of waiting for the lock for ever.
TEST_F(AllocationFailureTest, ExitOnTheWorkerWhileTheHostWaitsEndsTheProcess) {
#ifdef KESTREL_ALLOCATION_HOST_PATH
  for (int allocation : {1, 40, 400}) {
    HostRun run = runHost(dir.path(), "'" + pdf + "' '" + nextPdf + "' exit " + std::to_string(allocation));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 7)
        << "allocation " << allocation << ": status " << run.status << "\n" << run.output;
  }
#endif
}

}  // namespace
}  // namespace kestrel
