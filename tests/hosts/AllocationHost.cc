// A host in whose process allocations can be made to fail, as when the
// process runs out of memory while the module's worker reads a document: from
// the Nth allocation of a thread other than the host's own on, every one
// fails (or the Nth calls exit()). The host's thread meanwhile waits in
// ContentGetValue. Like a file manager it links neither the module's code nor
// the PDF library.
//   allocation_host MODULE PDF NEXT_PDF sweep STEP
//     For N = 1, 1 + STEP, ... until the worker makes fewer than N
//     allocations: reads PDF's text with failures from the Nth on, then
//     NEXT_PDF's without; then unloads, loads again, reads NEXT_PDF and calls
//     exit() with the module loaded. Prints "failed F of R reads" and exits 0
//     when every read of PDF ended with its text (or ft_fileerror after a
//     beginning of it) and every read of NEXT_PDF gave its whole text.
//   allocation_host MODULE PDF NEXT_PDF exit N
//     The worker's Nth allocation calls exit(7) while the host waits.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

using GetValue = int (*)(const char *, int, int, void *, int, int);

constexpr int ft_fulltext = 9;
constexpr int ft_fileerror = -2;
constexpr int ft_fieldempty = -3;

pthread_t hostThread;
std::atomic<bool> armed{false};
std::atomic<bool> exitInstead{false};
std::atomic<long> untilFailure{0};
std::atomic<bool> failed{false};

// Whether this allocation fails: counted on other threads only while armed.
bool failHere() {
  if (!armed.load(std::memory_order_relaxed) || pthread_equal(pthread_self(), hostThread)) return false;
  if (untilFailure.fetch_sub(1, std::memory_order_relaxed) > 1) return false;
  if (exitInstead.load(std::memory_order_relaxed)) exit(7);
  failed.store(true, std::memory_order_relaxed);
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" void *malloc(size_t size) { return failHere() ? nullptr : __libc_malloc(size); }
extern "C" void *calloc(size_t count, size_t size) { return failHere() ? nullptr : __libc_calloc(count, size); }
extern "C" void *realloc(void *pointer, size_t size) {
  return failHere() ? nullptr : __libc_realloc(pointer, size);
}
extern "C" void *memalign(size_t alignment, size_t size) {
  return failHere() ? nullptr : __libc_memalign(alignment, size);
}
extern "C" void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
extern "C" int posix_memalign(void **result, size_t alignment, size_t size) {
  void *p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *result = p;
  return 0;
}

namespace {

GetValue load(const char *module, void **handle) {
  *handle = dlopen(module, RTLD_LAZY | RTLD_LOCAL);
  return *handle ? reinterpret_cast<GetValue>(dlsym(*handle, "ContentGetValue")) : nullptr;
}

// Reads a file's text to its end; returns the code that ended it.
int readText(GetValue getValue, const char *pdf, std::string *text) {
  static char value[2049];
  text->clear();
  for (int i = 0; i < 1000000; ++i) {
    int result = getValue(pdf, 0, static_cast<int>(text->size()), value, sizeof value, 0);
    if (result != ft_fulltext) return result;
    *text += value;
  }
  return ft_fulltext;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 6) return 2;
  hostThread = pthread_self();
  const char *pdf = argv[2];
  const char *nextPdf = argv[3];
  std::string mode = argv[4];
  long n = atol(argv[5]);
  void *handle = nullptr;
  GetValue getValue = load(argv[1], &handle);
  if (!getValue) return 3;

  std::string text, whole, nextWhole;
  if (readText(getValue, pdf, &whole) != ft_fieldempty || readText(getValue, nextPdf, &nextWhole) != ft_fieldempty)
    return 4;

  if (mode == "exit") {
    exitInstead = true;
    untilFailure = n;
    armed = true;
    readText(getValue, pdf, &text);
    return 5;  // the worker made fewer than n allocations
  }
  if (mode != "sweep" || n < 1) return 2;

  int reads = 0, failures = 0, wrong = 0;
  for (long first = 1;; first += n) {
    failed = false;
    untilFailure = first;
    armed = true;
    int end = readText(getValue, pdf, &text);
    armed = false;
    ++reads;
    if (!failed) {
      if (end != ft_fieldempty || text != whole) ++wrong;
      break;
    }
    ++failures;
    bool answered = (end == ft_fieldempty && text == whole) || (end == ft_fileerror && whole.compare(0, text.size(), text) == 0);
    if (!answered) {
      ++wrong;
      fprintf(stderr, "allocation %ld: ended with %d after %zu bytes\n", first, end, text.size());
    }
    if (readText(getValue, nextPdf, &text) != ft_fieldempty || text != nextWhole) {
      ++wrong;
      fprintf(stderr, "allocation %ld: the next file read wrong\n", first);
    }
  }
  printf("failed %d of %d reads\n", failures, reads);

  if (dlclose(handle) != 0) return 6;
  getValue = load(argv[1], &handle);
  if (!getValue) return 3;
  if (readText(getValue, nextPdf, &text) != ft_fieldempty || text != nextWhole) return 7;
  if (wrong) return 1;
  exit(0);
}
