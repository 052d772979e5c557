// The library's diagnostics as the module passes them on: none unless asked
// for, then the first few of each document on each thread and one count of
// the rest.
#include <gtest/gtest.h>

#include <Error.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/LibraryDiagnostics.h"

namespace kestrel {
namespace {

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two documents read at once on two threads, 1000 diagnostics each.
TEST(LibraryDiagnosticsTest, NoneUnlessAskedThenAFewPerDocumentOnEachThread) {
  struct Case {
    const char *variable;  // null: not set
    bool shown;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}};
  for (const Case &c : cases) {
    if (c.variable) setenv(diagnosticsVariable, c.variable, 1);
    else unsetenv(diagnosticsVariable);
    installDiagnostics();
    ::testing::internal::CaptureStderr();
    auto document = [](const char *name) {
      DiagnosticsScope scope(name);
      for (int i = 0; i < 1000; ++i) error(errSyntaxError, 100 + i, "Unknown operator '{0:s}'", name);
    };
    std::thread first(document, "first.pdf");
    std::thread second(document, "second.pdf");
    first.join();
    second.join();
    std::string shown = ::testing::internal::GetCapturedStderr();
    removeDiagnostics();
    unsetenv(diagnosticsVariable);

    const char *name = c.variable ? c.variable : "(not set)";
    if (!c.shown) {
      EXPECT_EQ(shown, "") << name;
      continue;
    }
    for (const char *file : {"first.pdf", "second.pdf"}) {
      int lines = 0, counts = 0;
      for (const std::string &line : linesOf(shown)) {
        if (line.find(file) == std::string::npos) continue;
        if (line == "Kestrel: 990 more diagnostics suppressed for " + std::string(file)) ++counts;
        else if (line.rfind("Syntax Error (1", 0) == 0 && line.find("): Unknown operator '") != std::string::npos) ++lines;
        else ADD_FAILURE() << line;
      }
      EXPECT_EQ(lines, diagnosticsShownPerDocument) << file;
      EXPECT_EQ(counts, 1) << file;
    }
    EXPECT_EQ(linesOf(shown).size(), 2u * diagnosticsShownPerDocument + 2);
  }
}

}  // namespace
}  // namespace kestrel
