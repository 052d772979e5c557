// The real module file, loaded the way a file manager loads it.
#include <gtest/gtest.h>

#include <GlobalParams.h>

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform/HostInterface.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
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
  EXPECT_NE(globalParams, nullptr) << "set-up did not run at load";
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
  std::string command = std::string("nm -D --defined-only '") + KESTREL_MODULE_PATH + "' 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    char address[64], type[8], symbol[900];
    if (sscanf(line, "%63s %7s %899s", address, type, symbol) == 3) exported.insert(symbol);
  }
  ASSERT_EQ(pclose(pipe), 0);
  std::set<std::string> expected = {"ContentGetDetectString", "ContentGetSupportedField", "ContentGetValue",
                                    "ContentSetDefaultParams"};
  EXPECT_EQ(exported, expected);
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
  for (int mode = 0; mode < 3; ++mode) {
    std::string command = std::string("timeout -s KILL 120 '") + KESTREL_EXIT_HOST_PATH + "' '" +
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
