// The real module file, loaded the way a file manager loads it.
#include <gtest/gtest.h>

#include <GlobalParams.h>

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hostapi/HostInterface.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

// clang defines neither macro; the build says so itself.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(KESTREL_SANITIZED)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#ifdef KESTREL_BUNDLED_POPPLER
constexpr bool moduleSharesLibrary = false;
#else
constexpr bool moduleSharesLibrary = true;
#endif

using GetSupportedField = int (*)(int, char *, char *, int);
using GetValue = int (*)(const char *, int, int, void *, int, int);
using GetDetectString = int (*)(char *, int);
using SetDefaultParams = void (*)(ContentDefaultParamStruct *);

size_t heapInUse() { return mallinfo2().uordblks; }

long residentKilobytes() {
  long pages = 0, resident = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int openDescriptors() {
  int count = 0;
  DIR *d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (readdir(d)) ++count;
  closedir(d);
  return count;
}

// One load-use-unload cycle; returns false (with a failure added) on trouble.
void loadUseUnload(const std::string &pdf) {
  void *handle = dlopen(KESTREL_MODULE_PATH, RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  // With the system's shared library the module's global parameters are this
  // program's; the bundled library keeps its own and leaves this program's alone.
  if (moduleSharesLibrary) {
    EXPECT_NE(globalParams, nullptr) << "set-up did not run at load";
  } else {
    EXPECT_EQ(globalParams, nullptr) << "the module set this program's global parameters";
  }
  auto setDefaultParams = reinterpret_cast<SetDefaultParams>(dlsym(handle, "ContentSetDefaultParams"));
  auto getSupportedField = reinterpret_cast<GetSupportedField>(dlsym(handle, "ContentGetSupportedField"));
  auto getValue = reinterpret_cast<GetValue>(dlsym(handle, "ContentGetValue"));
  auto getDetectString = reinterpret_cast<GetDetectString>(dlsym(handle, "ContentGetDetectString"));
  ASSERT_TRUE(setDefaultParams && getSupportedField && getValue && getDetectString);

  union {
    ContentDefaultParamStruct record;
    char bytes[4108];
  } params = {};
  params.record.size = sizeof params;
  params.record.PluginInterfaceVersionLow = 50;
  params.record.PluginInterfaceVersionHi = 1;
  setDefaultParams(&params.record);
  int fields = 0;
  char name[256], units[256];
  while (getSupportedField(fields, name, units, sizeof name) > 0) ++fields;
  EXPECT_EQ(fields, 11);
  char detect[2048];
  EXPECT_EQ(getDetectString(detect, sizeof detect), 0);

  char value[2049];
  EXPECT_EQ(getValue(pdf.c_str(), 1, 0, value, sizeof value, 0), ft_string);
  EXPECT_STREQ(value, "Load test");
  for (int field = 2; field <= 10; ++field) getValue(pdf.c_str(), field, 0, value, sizeof value, 0);
  // A full-text retrieval left open: unloading has to end it.
  getValue(pdf.c_str(), 0, 0, value, sizeof value, 0);

  EXPECT_EQ(dlclose(handle), 0);
  EXPECT_EQ(dlopen(KESTREL_MODULE_PATH, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "the module stayed loaded";
  EXPECT_EQ(globalParams, nullptr) << "teardown did not run at unload";
}

// Lines of a command's output; fails the test when it cannot run.
std::vector<std::string> commandLines(const std::string &command) {
  std::vector<std::string> lines;
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (!pipe) return lines;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) lines.push_back(line);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

TEST(ModuleLoadTest, LoadUseAndUnloadAHundredTimes) {
  ASSERT_EQ(globalParams, nullptr);
  testing::TempDir dir;
  testing::PdfWriter w;
  w.info = "<< /Title (Load test) /CreationDate (D:20050601193244+02'00') >>";
  w.addPage().content = testing::showText("F1", 12, 72, 720, "Some text to extract on the page.");
  std::string pdf = dir.file("load.pdf");
  ASSERT_TRUE(w.writeTo(pdf));

  for (int i = 0; i < 5; ++i) loadUseUnload(pdf);  // settle the allocator and the library's caches
  long memoryBefore = residentKilobytes();
  size_t heapBefore = heapInUse();
  int descriptorsBefore = openDescriptors();
  for (int i = 0; i < 100 && !HasFatalFailure(); ++i) loadUseUnload(pdf);
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  if (!sanitized) {
    // The loader itself keeps a few bytes per cycle; one leaked settings
    // record (under 100 bytes) per cycle already passes this bound.
    EXPECT_LT(static_cast<long>(heapInUse() - heapBefore), 5000) << "heap bytes grown over 100 cycles";
    EXPECT_LT(residentKilobytes() - memoryBefore, 2048) << "kB of memory grown over 100 cycles";
  }
}

TEST(ModuleLoadTest, ExportsExactlyTheFourHostFunctions) {
  // Any other defined dynamic symbol (the library's, the C++ runtime's) could
  // take the place of the same symbol in a host that loads its own copy.
  std::set<std::string> exported;
  for (const std::string &line : commandLines(std::string("nm -D --defined-only '") + KESTREL_MODULE_PATH + "'")) {
    char address[64], type[8], symbol[900];
    if (sscanf(line.c_str(), "%63s %7s %899s", address, type, symbol) == 3) exported.insert(symbol);
  }
  std::set<std::string> expected = {"ContentGetDetectString", "ContentGetSupportedField", "ContentGetValue",
                                    "ContentSetDefaultParams"};
  EXPECT_EQ(exported, expected);
}

TEST(ModuleLoadTest, NeedsOnlyTheCLibrary) {
  if (moduleSharesLibrary || sanitized)
    GTEST_SKIP() << "only a plain build with the bundled library is self-contained";
  // glibc's parts only: libpthread and libdl live in libc.so.6 since 2.34; the
  // dynamic loader itself (ld-linux-*) gives the thread-local storage and
  // unwinding look-ups of the linked-in C++ runtime.
  const std::set<std::string> allowed = {"libc.so.6", "libm.so.6"};
  int needed = 0;
  for (const std::string &line : commandLines(std::string("readelf -d '") + KESTREL_MODULE_PATH + "'")) {
    size_t open = line.find("(NEEDED)");
    if (open == std::string::npos) continue;
    size_t start = line.find('[', open), end = line.find(']', open);
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << line;
    std::string library = line.substr(start + 1, end - start - 1);
    EXPECT_TRUE(allowed.count(library) == 1 || library.rfind("ld-linux", 0) == 0) << "the module needs " << library;
    ++needed;
  }
  EXPECT_GE(needed, 1);
}

TEST(ModuleLoadTest, HoldsNoTextClassButItsOwn) {
  if (moduleSharesLibrary || sanitized) GTEST_SKIP() << "only a plain build with the bundled library links it in";
  // The module's symbol table (local symbols included): every class named
  // Text... in it is the module's own, so none of the library's text
  // extraction came along with the parts of the library the module uses.
  const std::regex textClass(R"(\b(?:[A-Za-z_][A-Za-z0-9_]*::)*Text[A-Za-z0-9_]*::)");
  std::vector<std::string> found;
  int own = 0;
  for (const std::string &line : commandLines(std::string("nm -C '") + KESTREL_MODULE_PATH + "'")) {
    for (std::sregex_iterator m(line.begin(), line.end(), textClass), end; m != end; ++m) {
      if (m->str().rfind("kestrel::", 0) == 0)
        ++own;
      else
        found.push_back(line);
    }
  }
  EXPECT_GT(own, 0) << "the module's own classes should show";
  EXPECT_TRUE(found.empty()) << found.size() << " symbols, the first: " << found.front();
}

// A host that ends with exit() while the module is still loaded, as many
// programs do: the process ends with the host's own status, whatever the
// module was doing. The host is a program of its own that does not link the
// PDF library, as a file manager does not.
TEST(ModuleLoadTest, ExitWithTheModuleLoadedEndsCleanly) {
  testing::TempDir dir;
  testing::PdfWriter w;
  w.info = "<< /Title (Exit test) >>";
  for (int page = 0; page < 200; ++page)
    w.addPage().content = testing::showText("F1", 12, 72, 720, "Page " + std::to_string(page) + " of the document.");
  std::string pdf = dir.file("exit.pdf");
  ASSERT_TRUE(w.writeTo(pdf));

  const char *modes[] = {"after an information field", "with a retrieval open", "while another thread reads"};
  int modeCount = 3;
#if defined(__SANITIZE_THREAD__)
  modeCount = 2;  // the third host races with its own exit on purpose, which is the thread checker's report
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  modeCount = 2;
#endif
#endif
  for (int mode = 0; mode < modeCount; ++mode) {
    // At the end of the process the module frees nothing, on purpose: no
    // leak report for it.
    std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 timeout -s KILL 120 '") + KESTREL_EXIT_HOST_PATH + "' '" +
                          KESTREL_MODULE_PATH + "' '" + pdf + "' " + std::to_string(mode) + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[512];
    while (fgets(line, sizeof line, pipe)) output += line;
    int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << modes[mode] << ": status " << status << "\n" << output;
  }
}

}  // namespace
}  // namespace kestrel
