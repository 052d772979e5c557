// Loads Kestrel.wdx / Kestrel.wdx64 the way the file manager does and checks
// what only a Windows process shows: the export names, unloading while a
// full-text retrieval is open, several threads at once, the end of the
// process with a retrieval open, whether the process's private memory
// stays flat over many calls and many loads, and texts served by the text
// cache. Built and run by scripts/test-windows.sh.
//
//   ModuleCheck.exe MODULE FOLDER [exit-open | exit-busy | growth | cache]
// FOLDER holds three-pages.pdf, no-info.pdf, big.pdf and many-pages.pdf. Prints one line per failure
// and exits with 1 if there was any; growth and cache also print what they measured. Every mode but
// cache runs with the text cache off (the settings file in the current folder says so); cache runs
// with an empty cache folder of its own.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hostapi/HostInterface.h"

namespace {

using GetSupportedField = int(KESTREL_HOSTCALL *)(int, char *, char *, int);
using GetValue = int(KESTREL_HOSTCALL *)(const char *, int, int, void *, int, int);
using SetDefaultParams = void(KESTREL_HOSTCALL *)(ContentDefaultParamStruct *);

int failures = 0;

void check(bool ok, const std::string &what) {
  if (!ok) {
    printf("FAIL: %s\n", what.c_str());
    ++failures;
  }
}

struct Module {
  HMODULE handle = nullptr;
  GetValue getValue = nullptr;
  GetSupportedField getSupportedField = nullptr;
  SetDefaultParams setDefaultParams = nullptr;

  bool load(const char *path) {
    handle = LoadLibraryA(path);
    if (!handle) return false;
    getValue = reinterpret_cast<GetValue>(GetProcAddress(handle, "ContentGetValue"));
    getSupportedField = reinterpret_cast<GetSupportedField>(GetProcAddress(handle, "ContentGetSupportedField"));
    setDefaultParams = reinterpret_cast<SetDefaultParams>(GetProcAddress(handle, "ContentSetDefaultParams"));
    return getValue && getSupportedField && setDefaultParams;
  }
  bool loadWithParams(const char *path) {
    if (!load(path)) return false;
    ContentDefaultParamStruct params{};
    params.size = sizeof params;
    params.PluginInterfaceVersionHi = 1;
    params.PluginInterfaceVersionLow = 50;
    setDefaultParams(&params);
    return true;
  }
  std::string text(const std::string &file, int unit, int *result) const {
    char value[2048];
    value[0] = 0;
    *result = getValue(file.c_str(), 0, unit, value, sizeof value, 0);
    return value;
  }
};

// The process's private memory in bytes. PagefileUsage is the private commit
// on Windows (the same figure as PrivateUsage); wine leaves PrivateUsage at 0
// and reports the process's resident anonymous memory there instead.
double privateBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<double>(counters.PagefileUsage);
}

// Thread-local storage indexes the process has left (at most 1,088 in all):
// takes them all and gives them back.
int freeStorageIndexes() {
  static DWORD taken[2048];
  int count = 0;
  while (count < 2048) {
    DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) break;
    taken[count++] = index;
  }
  for (int i = 0; i < count; ++i) TlsFree(taken[i]);
  return count;
}

// Reads the whole text of a file; false unless it ends with -3.
bool readAll(const Module &module, const std::string &file) {
  for (int unit = 0;; ++unit) {
    int result;
    module.text(file, unit, &result);
    if (result != kestrel::ft_fulltext) return result == kestrel::ft_fieldempty;
  }
}

// The whole text of a file and the code that ended it.
std::string wholeText(const Module &module, const std::string &file, int *result) {
  std::string all;
  for (int unit = 0;; ++unit) {
    std::string piece = module.text(file, unit, result);
    if (*result != kestrel::ft_fulltext) return all;
    all += piece;
  }
}

// Every information field once; false when one has no value.
bool readFields(const Module &module, const std::string &file) {
  char value[2048];
  bool ok = true;
  for (int field = 1; field <= 10; ++field)
    ok = module.getValue(file.c_str(), field, 0, value, sizeof value, 0) > 0 && ok;
  return ok;
}

// What the module keeps of each call, retrieval or load: a host that reads
// thousands of files, or loads the module again and again, must not grow.
// Each step runs a while first, so that the heaps have reached their working
// size, then in four stretches of equal length. A leak shows in every
// stretch, while the heap also grows now and then by a large step of its own
// (a new region, kept for later), which shows in one: the least growth per
// round of the four must stay far below one document's worth of library
// objects. The figures go to the output so that a run shows how close they
// came.
constexpr int stretches = 4;

struct GrowthStep {
  const char *what;
  int warmUp;
  int rounds;    // per stretch
  double limit;  // bytes per round
};

template <typename Step>
void checkGrowth(const GrowthStep &step, Step run) {
  bool ok = true;
  for (int i = 0; i < step.warmUp; ++i) ok = run() && ok;
  double least = 0;
  std::string all;
  for (int s = 0; s < stretches; ++s) {
    double before = privateBytes();
    for (int i = 0; i < step.rounds; ++i) ok = run() && ok;
    double perRound = (privateBytes() - before) / step.rounds;
    if (s == 0 || perRound < least) least = perRound;
    all += (s ? " " : "") + std::to_string(static_cast<long>(perRound));
    check(before > 0, "the process's private memory can be read");
  }
  printf("%s: %.0f bytes per round (least of %d stretches of %d rounds: %s; limit %.0f)\n", step.what, least,
         stretches, step.rounds, all.c_str(), step.limit);
  check(ok, std::string(step.what) + ": every round answers");
  check(least < step.limit, std::string(step.what) + ": private memory grows");
}

int growth(const char *path, const std::string &folder) {
  std::string three = folder + "\\three-pages.pdf";
  std::string many = folder + "\\many-pages.pdf";

  Module module;
  if (!module.loadWithParams(path)) {
    printf("FAIL: cannot load %s (error %lu)\n", path, GetLastError());
    return 1;
  }
  checkGrowth({"information fields (10 calls)", 20, 50, 240}, [&] { return readFields(module, three); });
  checkGrowth({"retrievals of a 3-page file", 20, 50, 240}, [&] { return readAll(module, three); });
  checkGrowth({"retrievals of a 200-page file", 2, 3, 2048}, [&] { return readAll(module, many); });
  FreeLibrary(module.handle);

  // A load with a little work in it, so that the library's process-wide
  // objects are used as well as made. What a load took must all come back,
  // the thread-local storage indexes too: a process that runs out of them
  // is ended by the runtime.
  const GrowthStep loads{"loads and unloads", 20, 50, 512};
  int indexesBefore = freeStorageIndexes();
  checkGrowth(loads, [&] {
    if (!module.loadWithParams(path)) return false;
    bool ok = readFields(module, three) && readAll(module, three);
    return FreeLibrary(module.handle) != 0 && ok;
  });
  int indexesTaken = indexesBefore - freeStorageIndexes();
  printf("loads and unloads: %d thread-local storage indexes kept over %d loads\n", indexesTaken,
         loads.warmUp + stretches * loads.rounds);
  check(indexesTaken <= 0, "loads and unloads: thread-local storage indexes are kept");
  printf("%s\n", failures ? "failed" : "ok");
  return failures ? 1 : 0;
}

// Holds a file open with delete access, as an indexer or a virus scanner
// may. The library opens a PDF without sharing delete access, so it cannot
// open the file while the hold lasts; the module still reads the file's
// identity (size, times, last bytes), which shares everything, and the
// identity stays as it was. A text that comes whole under the hold comes
// from the cache.
struct FileHold {
  HANDLE handle;
  explicit FileHold(const std::string &file)
      : handle(CreateFileA(file.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    check(handle != INVALID_HANDLE_VALUE, "hold " + file);
  }
  ~FileHold() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Texts served by the text cache, which starts empty: the same text as from
// the PDF, whole while the PDF cannot be opened, and memory that stays flat
// over many cache-served retrievals and loads (a connection to the database
// is opened and closed at every lookup).
int cacheServed(const char *path, const std::string &folder) {
  std::string three = folder + "\\three-pages.pdf";
  std::string other = folder + "\\no-info.pdf";
  Module module;
  if (!module.loadWithParams(path)) {
    printf("FAIL: cannot load %s (error %lu)\n", path, GetLastError());
    return 1;
  }
  int result;
  std::string first = wholeText(module, three, &result);
  check(result == kestrel::ft_fieldempty && first.find("Third page words") != std::string::npos,
        "the text from the PDF: " + first);
  // The cache keeps the text on a thread of its own, which holds the module
  // until it has stored it: the unload returns at once, and the module's
  // teardown runs when that thread ends.
  check(FreeLibrary(module.handle) != 0, "FreeLibrary after the first retrieval");
  // Until it has, the next load would only take another reference.
  for (int i = 0; i < 500 && GetModuleHandleA(path); ++i) Sleep(10);
  check(GetModuleHandleA(path) == nullptr, "the module is unloaded once the text is stored");
  if (!module.loadWithParams(path)) {
    printf("FAIL: cannot load again\n");
    return 1;
  }
  {
    // Shows that the hold keeps the library out: a file the cache does
    // not hold cannot be read.
    FileHold hold(other);
    module.text(other, 0, &result);
    check(result == kestrel::ft_fileerror, "a held file not in the cache: " + std::to_string(result));
  }
  FileHold hold(three);
  std::string again = wholeText(module, three, &result);
  check(result == kestrel::ft_fieldempty && again == first, "the text from the cache: " + again);

  checkGrowth({"cache-served retrievals of a 3-page file", 20, 50, 240}, [&] { return readAll(module, three); });
  FreeLibrary(module.handle);
  checkGrowth({"loads and unloads, cache-served", 20, 50, 512}, [&] {
    if (!module.loadWithParams(path)) return false;
    bool ok = readAll(module, three);
    return FreeLibrary(module.handle) != 0 && ok;
  });
  printf("%s\n", failures ? "failed" : "ok");
  return failures ? 1 : 0;
}

struct InfoJob {
  const Module *module;
  std::string file;
  int rounds;
  int wrong;
};

DWORD WINAPI infoThread(LPVOID parameter) {
  InfoJob *job = static_cast<InfoJob *>(parameter);
  for (int i = 0; i < job->rounds; ++i) {
    int32_t pages = 0;
    char title[2048];
    if (job->module->getValue(job->file.c_str(), 7, 0, &pages, sizeof title, 0) != kestrel::ft_numeric_32 ||
        pages != 3)
      ++job->wrong;
    if (job->module->getValue(job->file.c_str(), 1, 0, title, sizeof title, 0) != kestrel::ft_string ||
        strcmp(title, "R\xe9sum\xe9") != 0)
      ++job->wrong;
  }
  return 0;
}

struct BusyJob {
  const Module *module;
  std::string file;
  volatile long calls;
};

DWORD WINAPI busyThread(LPVOID parameter) {
  BusyJob *job = static_cast<BusyJob *>(parameter);
  for (;;) {
    int result;
    job->module->text(job->file, 0, &result);
    InterlockedIncrement(&job->calls);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ModuleCheck MODULE FOLDER [exit-open | exit-busy | growth | cache]\n");
    return 2;
  }
  const char *path = argv[1];
  std::string folder = argv[2];
  if (argc > 3 && strcmp(argv[3], "growth") == 0) return growth(path, folder);
  if (argc > 3 && strcmp(argv[3], "cache") == 0) return cacheServed(path, folder);
  std::string three = folder + "\\three-pages.pdf";
  std::string other = folder + "\\no-info.pdf";

  Module module;
  if (!module.load(path)) {
    printf("FAIL: cannot load %s (error %lu)\n", path, GetLastError());
    return 1;
  }
  for (const char *name : {"ContentGetDetectString", "ContentGetSupportedField", "ContentGetValue",
                           "ContentSetDefaultParams"})
    check(GetProcAddress(module.handle, name) != nullptr, std::string("export ") + name);
  for (const char *name : {"ContentGetValue@24", "_ContentGetValue@24", "DllMain", "DllMain@12"})
    check(GetProcAddress(module.handle, name) == nullptr, std::string("no export ") + name);

  int result;
  std::string piece = module.text(three, 0, &result);
  check(result == kestrel::ft_fulltext && piece.rfind("First page line", 0) == 0, "first value: " + piece);

  if (argc > 3 && strcmp(argv[3], "exit-busy") == 0) {
    // Another thread is inside a field-0 call when the process ends.
    BusyJob job{&module, folder + "\\big.pdf", 0};
    HANDLE thread = CreateThread(nullptr, 0, busyThread, &job, 0, nullptr);
    while (job.calls < 50) Sleep(1);
    fflush(stdout);
    ExitProcess(thread ? 0 : 1);
  }
  if (argc > 3 && strcmp(argv[3], "exit-open") == 0) {
    // The process ends with the worker waiting for the host; the module's
    // teardown must neither hang nor crash.
    fflush(stdout);
    ExitProcess(failures ? 1 : 0);
  }

  // Unloading with the retrieval open must come back at once; the module
  // stays mapped until its worker has ended.
  DWORD start = GetTickCount();
  check(FreeLibrary(module.handle) != 0, "FreeLibrary with a retrieval open");
  check(GetTickCount() - start < 5000, "FreeLibrary returned in time");
  if (!module.load(path)) {
    printf("FAIL: cannot load again\n");
    return 1;
  }
  piece = module.text(other, 0, &result);
  check(result == kestrel::ft_fulltext && piece.rfind("No information dictionary", 0) == 0,
        "after reloading, another file starts from its beginning: " + piece);
  module.text(other, -1, &result);
  check(result == kestrel::ft_fieldempty, "abort yields -3");
  module.text(other, -1, &result);
  check(result == kestrel::ft_fieldempty, "abort with nothing open yields -3");

  // Information fields on four threads while this thread reads the text.
  const int threadCount = 4;
  InfoJob jobs[threadCount];
  HANDLE threads[threadCount];
  for (int i = 0; i < threadCount; ++i) {
    jobs[i] = InfoJob{&module, three, 25, 0};
    threads[i] = CreateThread(nullptr, 0, infoThread, &jobs[i], 0, nullptr);
    check(threads[i] != nullptr, "CreateThread");
  }
  std::string all;
  int pieces = 0;
  for (;;) {
    piece = module.text(three, pieces, &result);
    if (result != kestrel::ft_fulltext) break;
    all += piece;
    ++pieces;
  }
  check(result == kestrel::ft_fieldempty, "the text ends with -3, got " + std::to_string(result));
  check(all.find("First page line") == 0 && all.find("Third page words") != std::string::npos,
        "whole text: " + all);
  WaitForMultipleObjects(threadCount, threads, TRUE, INFINITE);
  for (int i = 0; i < threadCount; ++i) {
    check(jobs[i].wrong == 0, "information fields on thread " + std::to_string(i));
    CloseHandle(threads[i]);
  }

  // Unload with nothing open: the detach runs the teardown.
  check(FreeLibrary(module.handle) != 0, "final FreeLibrary");
  printf("%s\n", failures ? "failed" : "ok");
  return failures ? 1 : 0;
}
