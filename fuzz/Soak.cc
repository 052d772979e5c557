// Long runs through the module's exports, as a file manager makes them, with
// the process's memory sampled along the way. The module is loaded with
// dlopen like the host does.
//
//   kestrel_soak [--module PATH] [PHASE...]
//
// Phases (default: all, in this order):
//   cycles   100 times: load, announce the interface, list the fields, read
//            every field and the full text of a file, unload
//   full     1,000 complete full-text retrievals of a three-page file
//   aborted  10,000 retrievals aborted after 0 to 3 values
//   threads  eight threads reading information fields of many files while
//            a ninth runs full-text retrievals (meant for the thread checker)
//   cached   1,000 complete retrievals of the three-page file, served from
//            the text cache (in the soak's own folder)
//
// The other phases read the PDF every time: the module is loaded with a
// settings file (in a HOME of the soak's own) that turns the text cache off.
//
// Each checkpoint prints the resident size and the heap in use (malloc's own
// count, which a leak raises even when the pages are not yet touched).
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hostapi/HostInterface.h"
#include "support/PdfWriter.h"

using kestrel::testing::PdfWriter;
using kestrel::testing::showText;

namespace {

using GetValue = int (*)(const char *, int, int, void *, int, int);
using GetSupportedField = int (*)(int, char *, char *, int);
using SetDefaultParams = void (*)(ContentDefaultParamStruct *);

constexpr int valueSize = 2049;

struct Module {
  void *handle = nullptr;
  GetValue getValue = nullptr;
  GetSupportedField getSupportedField = nullptr;
  SetDefaultParams setDefaultParams = nullptr;

  bool load(const std::string &path) {
    handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
      return false;
    }
    getValue = reinterpret_cast<GetValue>(dlsym(handle, "ContentGetValue"));
    getSupportedField = reinterpret_cast<GetSupportedField>(dlsym(handle, "ContentGetSupportedField"));
    setDefaultParams = reinterpret_cast<SetDefaultParams>(dlsym(handle, "ContentSetDefaultParams"));
    if (!getValue || !getSupportedField || !setDefaultParams) {
      std::fprintf(stderr, "%s lacks an export\n", path.c_str());
      return false;
    }
    ContentDefaultParamStruct params = {};
    params.size = 4108;  // what a Linux host passes
    params.PluginInterfaceVersionHi = 1;
    params.PluginInterfaceVersionLow = 50;
    setDefaultParams(&params);
    char name[256], units[256];
    for (int i = 0; getSupportedField(i, name, units, sizeof name) > 0; ++i) {
    }
    return true;
  }
  void unload() {
    if (handle) dlclose(handle);
    handle = nullptr;
  }
};

struct Memory {
  double residentMB;
  double heapMB;
};

Memory memoryNow() {
  Memory m = {0, 0};
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    long size = 0, resident = 0;
    if (std::fscanf(f, "%ld %ld", &size, &resident) == 2) m.residentMB = resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
    std::fclose(f);
  }
  struct mallinfo2 info = mallinfo2();
  m.heapMB = (info.uordblks + info.hblkhd) / 1048576.0;
  return m;
}

std::chrono::steady_clock::time_point started;

void checkpoint(const char *phase, long done) {
  Memory m = memoryNow();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%-8s %7ld done %8.1f s  resident %7.1f MB  heap in use %7.2f MB\n", phase, done, seconds, m.residentMB,
              m.heapMB);
  std::fflush(stdout);
}

// Reads the whole text; returns the bytes received, or -1 on a result other
// than pieces followed by the end of the text.
long fullText(const Module &module, const std::string &file, int abortAfter = -1) {
  char value[valueSize];
  long offset = 0;
  for (int pieces = 0;; ++pieces) {
    if (pieces == abortAfter) {
      module.getValue(file.c_str(), 0, -1, value, valueSize, 0);
      return offset;
    }
    int r = module.getValue(file.c_str(), 0, static_cast<int>(offset), value, valueSize, 0);
    if (r == kestrel::ft_fieldempty) return offset;
    if (r != kestrel::ft_fulltext) return -1;
    size_t length = strnlen(value, valueSize);
    if (length == 0) return offset;
    offset += static_cast<long>(length);
  }
}

int readFields(const Module &module, const std::string &file) {
  char value[valueSize];
  int answered = 0;
  for (int field = 1; field <= 10; ++field)
    if (module.getValue(file.c_str(), field, 0, value, valueSize, 0) > 0) ++answered;
  return answered;
}

struct Files {
  kestrel::testing::TempDir dir;
  std::string text;                  // three pages of text
  std::vector<std::string> infos;    // many small files with Info
  Files() {
    PdfWriter pdf;
    pdf.info = "<< /Title (Soak) /Author (Kestrel) /CreationDate (D:20240102030405Z) >>";
    for (int p = 0; p < 3; ++p) {
      std::string content;
      for (int l = 0; l < 45; ++l)
        content += showText("F1", 11, 72, 740 - l * 15, "Page " + std::to_string(p + 1) + " line " +
                                                              std::to_string(l + 1) + ": some words to read again.");
      pdf.addPage().content = content;
    }
    text = dir.file("text.pdf");
    pdf.writeTo(text);
    for (int i = 0; i < 32; ++i) {
      PdfWriter small;
      small.info = "<< /Title (File " + std::to_string(i) + ") /Subject (soak) >>";
      small.addPage().content = showText("F2", 10, 72, 700, "file " + std::to_string(i));
      infos.push_back(dir.file("info" + std::to_string(i) + ".pdf"));
      small.writeTo(infos.back());
    }
  }
};

bool cycles(const std::string &path, const Files &files) {
  for (int i = 1; i <= 100; ++i) {
    Module module;
    if (!module.load(path)) return false;
    if (readFields(module, files.infos[i % files.infos.size()]) == 0 || fullText(module, files.text) <= 0) {
      std::fprintf(stderr, "cycle %d: no answer\n", i);
      return false;
    }
    module.unload();
    if (i == 1 || i == 10 || i == 50 || i == 100) checkpoint("cycles", i);
  }
  return true;
}

bool full(const Module &module, const Files &files, const char *phase = "full") {
  long expected = fullText(module, files.text);
  for (int i = 1; i <= 1000; ++i) {
    long got = fullText(module, files.text);
    if (got != expected || got <= 0) {
      std::fprintf(stderr, "retrieval %d: %ld bytes, expected %ld\n", i, got, expected);
      return false;
    }
    if (i == 1 || i == 100 || i == 500 || i == 1000) checkpoint(phase, i);
  }
  return true;
}

// The settings file the module reads at its next load.
void useSettings(const Files &files, const char *xpdfrc) {
  kestrel::testing::writeFile(files.dir.file("xpdfrc"), xpdfrc);
  setenv("HOME", files.dir.path().c_str(), 1);
}

bool cached(const std::string &path, const Files &files) {
  useSettings(files, "textCacheFolder cache\n");
  Module module;
  bool ok = module.load(path) && full(module, files, "cached");
  module.unload();
  useSettings(files, "textCache no\n");
  return ok;
}

bool aborted(const Module &module, const Files &files) {
  for (int i = 1; i <= 10000; ++i) {
    if (fullText(module, files.text, i % 4) < 0) {
      std::fprintf(stderr, "aborted retrieval %d failed\n", i);
      return false;
    }
    if (i == 1 || i == 1000 || i == 5000 || i == 10000) checkpoint("aborted", i);
  }
  // Still whole after all that.
  return fullText(module, files.text) > 0;
}

bool threads(const Module &module, const Files &files) {
  std::atomic<bool> failed{false};
  std::atomic<bool> readersDone{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        if (readFields(module, files.infos[(t * 7 + i) % files.infos.size()]) == 0) failed = true;
    });
  }
  long retrievals = 0;
  std::thread text([&] {
    while (!readersDone) {
      if (fullText(module, files.text) <= 0) failed = true;
      ++retrievals;
    }
  });
  for (std::thread &r : readers) r.join();
  readersDone = true;
  text.join();
  checkpoint("threads", 8 * 200);
  std::printf("threads  %ld full retrievals alongside\n", retrievals);
  return !failed;
}

}  // namespace

int main(int argc, char **argv) {
  std::string path = KESTREL_MODULE_PATH;
  std::vector<std::string> phases;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else {
      phases.push_back(argv[i]);
    }
  }
  if (phases.empty()) phases = {"cycles", "full", "aborted", "threads", "cached"};

  Files files;
  useSettings(files, "textCache no\n");
  started = std::chrono::steady_clock::now();
  checkpoint("start", 0);
  bool ok = true;
  Module module;
  for (const std::string &phase : phases) {
    if (phase == "cycles") {
      ok = cycles(path, files) && ok;
      continue;
    }
    if (phase == "cached") {
      module.unload();
      ok = cached(path, files) && ok;
      continue;
    }
    if (!module.handle && !module.load(path)) return 3;
    if (phase == "full") {
      ok = full(module, files) && ok;
    } else if (phase == "aborted") {
      ok = aborted(module, files) && ok;
    } else if (phase == "threads") {
      ok = threads(module, files) && ok;
    } else {
      std::fprintf(stderr, "unknown phase %s\n", phase.c_str());
      return 2;
    }
  }
  module.unload();
  checkpoint("end", 0);
  std::printf(ok ? "soak: ok\n" : "soak: FAILED\n");
  return ok ? 0 : 1;
}
