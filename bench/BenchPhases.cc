#include "BenchPhases.h"

#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <dlfcn.h>
#include <goo/GooString.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <vector>

#include "fulltext/TextExchange.h"
#include "fulltext/TextExtractDev.h"
#include "hostapi/HostInterface.h"
#include "layout/LayoutBlock.h"
#include "layout/LayoutFlowSearch.h"
#include "layout/LayoutPage.h"
#include "plugin/ModuleLifetime.h"

namespace bench {

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Per-thread CPU time: the engine's steps are timed by it, so the split does
// not depend on how busy the machine is.
double threadCpuNow() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double cpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long statusKb(const char *key) {
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long value = 0;
  size_t n = strlen(key);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, key, n) == 0 && line[n] == ':') {
      value = strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  fclose(f);
  return value;
}

bool sameValue(double a, double b) { return a == b || (a != a && b != b); }

// FNV-1a over the text, so two builds (or the engine and the host) can be
// compared byte for byte without keeping the text.
constexpr uint64_t fnvStart = 14695981039346656037ULL;
uint64_t fnv(uint64_t h, const char *bytes, int length) {
  for (int i = 0; i < length; ++i) {
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 1099511628211ULL;
  }
  return h;
}

// (1) The floor: the page loop asking for every character, doing nothing.
class FloorDev : public OutputDev {
 public:
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }
  void startPage(int, GfxState *, XRef *) override { ++pages; }
  void drawChar(GfxState *, double, double, double, double, double, double, CharCode, int, const Unicode *,
                int) override {
    ++chars;
  }
  long pages = 0;
  long chars = 0;
};

// (2) The engine: the extraction device with a sink that only counts.
struct CountingExchange : kestrel::TextExchange {
  long pieces = 0;
  long bytes = 0;
  uint64_t textHash = fnvStart;
  uint64_t pieceHash = fnvStart;
};

void countPiece(void *target, const char *, int length) {
  CountingExchange *counter = static_cast<CountingExchange *>(static_cast<kestrel::TextExchange *>(target));
  ++counter->pieces;
  counter->bytes += length;
}

// The checking run's sink also digests the text (about 1 % of the engine's time).
void digestPiece(void *target, const char *bytes, int length) {
  CountingExchange *counter = static_cast<CountingExchange *>(static_cast<kestrel::TextExchange *>(target));
  ++counter->pieces;
  counter->bytes += length;
  counter->textHash = fnv(counter->textHash, bytes, length);
  char boundary[sizeof length];
  memcpy(boundary, &length, sizeof length);
  counter->pieceHash = fnv(fnv(counter->pieceHash, boundary, sizeof boundary), bytes, length);
}

class BenchExtractDev : public kestrel::TextExtractDev {
 public:
  BenchExtractDev(CountingExchange *counter, bool checkCorridors)
      : TextExtractDev(counter), corridors(checkCorridors) {
    textSink = checkCorridors ? &digestPiece : &countPiece;
  }

  void startPage(int pageNum, GfxState *state, XRef *xref) override {
    ++pages;
    TextExtractDev::startPage(pageNum, state, xref);
  }

  void drawChar(GfxState *state, double x, double y, double dx, double dy, double originX, double originY,
                CharCode code, int nBytes, const Unicode *u, int uLen) override {
    ++chars;
    TextExtractDev::drawChar(state, x, y, dx, dy, originX, originY, code, nBytes, u, uLen);
  }

  // TextExtractDev::endPage's steps, the layout and the output timed by the
  // thread's CPU clock (per page, so the clock costs nothing that matters).
  void endPage() override {
    page->endPage();
    double t1 = threadCpuNow();
    page->buildLayout();
    double t2 = threadCpuNow();
    if (corridors) corridorCheck();
    double t3 = threadCpuNow();
    page->emitText(exchange, textSink, textFormat);
    double t4 = threadCpuNow();
    build += t2 - t1;
    emit += t4 - t3;
    maxBuild = std::max(maxBuild, t2 - t1);
    blocks += page->blockCount;
    maxBlocks = std::max(maxBlocks, static_cast<long>(page->blockCount));
  }

  // The all-pairs corridor loop again on the finished page (it changes
  // nothing the second time), then the module's all-at-once narrowing (at
  // any block count) from reset corridors, compared with what buildLayout
  // left (as comparisons see them: 0 == -0).
  void corridorCheck() {
    int n = page->blockCount;
    if (n == 0) return;
    std::vector<double> built(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      built[2 * static_cast<size_t>(i)] = page->blocks[i]->corridorMin;
      built[2 * static_cast<size_t>(i) + 1] = page->blocks[i]->corridorMax;
    }
    double t0 = threadCpuNow();
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j) page->blocks[i]->narrowCorridor(*page->blocks[j]);
    double t1 = threadCpuNow();
    for (int i = 0; i < n; ++i) {
      page->blocks[i]->corridorMin = 0;
      page->blocks[i]->corridorMax = page->pageWidth;
    }
    double t2 = threadCpuNow();
    kestrel::narrowCorridorsAllAtOnce(page->blocks, n);
    double t3 = threadCpuNow();
    corridorPlain += t1 - t0;
    corridorIndexed += t3 - t2;
    for (int i = 0; i < n; ++i) {
      const kestrel::LayoutBlock &b = *page->blocks[i];
      if (!sameValue(b.corridorMin, built[2 * static_cast<size_t>(i)]) ||
          !sameValue(b.corridorMax, built[2 * static_cast<size_t>(i) + 1]))
        ++corridorMismatches;
      // Whatever the all-at-once form gave, the page goes on with the built values.
      page->blocks[i]->corridorMin = built[2 * static_cast<size_t>(i)];
      page->blocks[i]->corridorMax = built[2 * static_cast<size_t>(i) + 1];
    }
  }

  bool corridors;
  long pages = 0, chars = 0, blocks = 0, maxBlocks = 0, corridorMismatches = 0;
  double build = 0, emit = 0, maxBuild = 0, corridorPlain = 0, corridorIndexed = 0;
};

std::unique_ptr<PDFDoc> openDocument(const std::string &file) {
  auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(file));
  if (!doc->isOk()) return nullptr;
  return doc;
}

int runFloor(const std::string &file, PhaseResult *r) {
  globalParams = std::make_unique<GlobalParams>();
  auto doc = openDocument(file);
  if (!doc) return -1;
  FloorDev dev;
  r->baseKb = statusKb("VmRSS");
  double w0 = now(), c0 = cpuNow();
  doc->displayPages(&dev, 1, doc->getNumPages(), 72, 72, 0, false, true, false);
  r->wall = now() - w0;
  r->cpu = cpuNow() - c0;
  r->pages = dev.pages;
  r->chars = dev.chars;
  doc.reset();
  globalParams.reset();
  return 0;
}

// reopenEvery > 0: the document is opened afresh every that many pages, which
// drops the library's cache of every page object loaded so far.
int runEngine(const std::string &file, bool checkCorridors, int reopenEvery, PhaseResult *r) {
  kestrel::moduleSetUp();
  int result = 0;
  {
    auto doc = openDocument(file);
    if (!doc) {
      result = -1;
    } else {
      CountingExchange counter;
      BenchExtractDev dev(&counter, checkCorridors);
      r->baseKb = statusKb("VmRSS");
      double w0 = now(), c0 = cpuNow();
      if (reopenEvery > 0) {
        int pageCount = doc->getNumPages();
        for (int p = 1; p <= pageCount; ++p) {
          if (p > 1 && (p - 1) % reopenEvery == 0) {
            doc.reset();
            doc = openDocument(file);
            if (!doc) return -1;
          }
          doc->displayPage(&dev, p, 72, 72, 0, false, true, false);
        }
      } else {
        doc->displayPages(&dev, 1, doc->getNumPages(), 72, 72, 0, false, true, false);
      }
      r->wall = now() - w0;
      r->cpu = cpuNow() - c0;
      r->pages = dev.pages;
      r->chars = dev.chars;
      r->pieces = counter.pieces;
      r->bytes = counter.bytes;
      r->textHash = counter.textHash;
      r->pieceHash = counter.pieceHash;
      r->build = dev.build;
      r->emit = dev.emit;
      r->maxBuild = dev.maxBuild;
      r->blocks = dev.blocks;
      r->maxBlocks = dev.maxBlocks;
      r->corridorPlain = dev.corridorPlain;
      r->corridorIndexed = dev.corridorIndexed;
      r->corridorMismatches = dev.corridorMismatches;
    }
  }
  kestrel::moduleTearDown();
  return result;
}

// (3) The host: the module loaded as a file manager loads it, field 0 asked
// for piece after piece with a running offset until the end code.
int runHost(const std::string &file, const std::string &modulePath, PhaseResult *r) {
  void *module = dlopen(modulePath.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "cannot load %s: %s\n", modulePath.c_str(), dlerror());
    return -1;
  }
  using SetDefaultParams = void (*)(ContentDefaultParamStruct *);
  using GetValue = int (*)(const char *, int, int, void *, int, int);
  auto setDefaultParams = reinterpret_cast<SetDefaultParams>(dlsym(module, "ContentSetDefaultParams"));
  auto getValue = reinterpret_cast<GetValue>(dlsym(module, "ContentGetValue"));
  if (!setDefaultParams || !getValue) return -1;

  // A Linux host's record: 4108 bytes, interface 1.50.
  alignas(8) char record[4108] = {};
  ContentDefaultParamStruct *params = reinterpret_cast<ContentDefaultParamStruct *>(record);
  params->size = sizeof record;
  params->PluginInterfaceVersionLow = 50;
  params->PluginInterfaceVersionHi = 1;
  setDefaultParams(params);

  char value[2049];
  r->textHash = fnvStart;
  r->baseKb = statusKb("VmRSS");
  double w0 = now(), c0 = cpuNow();
  int offset = 0;
  int code;
  for (;;) {
    code = getValue(file.c_str(), 0, offset, value, sizeof value, 0);
    if (code != kestrel::ft_fulltext) break;
    int n = static_cast<int>(strlen(value));
    r->textHash = fnv(r->textHash, value, n);
    ++r->pieces;
    r->bytes += n;
    offset += n;
  }
  r->wall = now() - w0;
  r->cpu = cpuNow() - c0;
  r->code = code;
  dlclose(module);
  return 0;
}

}  // namespace

std::string formatResult(const PhaseResult &r) {
  char buffer[1024];
  snprintf(buffer, sizeof buffer,
           "@result wall=%.9g cpu=%.9g pages=%ld chars=%ld pieces=%ld bytes=%ld baseKb=%ld peakKb=%ld "
           "build=%.9g emit=%.9g maxBuild=%.9g blocks=%ld maxBlocks=%ld corridorPlain=%.9g corridorIndexed=%.9g "
           "corridorMismatches=%ld code=%d textHash=%016llx pieceHash=%016llx",
           r.wall, r.cpu, r.pages, r.chars, r.pieces, r.bytes, r.baseKb, r.peakKb, r.build, r.emit,
           r.maxBuild, r.blocks, r.maxBlocks, r.corridorPlain, r.corridorIndexed, r.corridorMismatches, r.code,
           static_cast<unsigned long long>(r.textHash), static_cast<unsigned long long>(r.pieceHash));
  return buffer;
}

bool parseResult(const std::string &line, PhaseResult *r) {
  if (line.compare(0, 8, "@result ") != 0) return false;
  std::istringstream in(line.substr(8));
  std::string item;
  while (in >> item) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string key = item.substr(0, eq);
    double v = strtod(item.c_str() + eq + 1, nullptr);
    long l = strtol(item.c_str() + eq + 1, nullptr, 10);
    if (key == "wall") r->wall = v;
    else if (key == "cpu") r->cpu = v;
    else if (key == "pages") r->pages = l;
    else if (key == "chars") r->chars = l;
    else if (key == "pieces") r->pieces = l;
    else if (key == "bytes") r->bytes = l;
    else if (key == "baseKb") r->baseKb = l;
    else if (key == "peakKb") r->peakKb = l;
    else if (key == "build") r->build = v;
    else if (key == "emit") r->emit = v;
    else if (key == "maxBuild") r->maxBuild = v;
    else if (key == "blocks") r->blocks = l;
    else if (key == "maxBlocks") r->maxBlocks = l;
    else if (key == "corridorPlain") r->corridorPlain = v;
    else if (key == "corridorIndexed") r->corridorIndexed = v;
    else if (key == "corridorMismatches") r->corridorMismatches = l;
    else if (key == "code") r->code = static_cast<int>(l);
    else if (key == "textHash") r->textHash = strtoull(item.c_str() + eq + 1, nullptr, 16);
    else if (key == "pieceHash") r->pieceHash = strtoull(item.c_str() + eq + 1, nullptr, 16);
  }
  return true;
}

int runPhase(const std::string &phase, const std::string &file, const std::string &modulePath) {
  PhaseResult r;
  int status;
  if (phase == "floor") {
    status = runFloor(file, &r);
  } else if (phase == "engine") {
    status = runEngine(file, false, 0, &r);
  } else if (phase == "corridors") {
    status = runEngine(file, true, 0, &r);
  } else if (phase.compare(0, 13, "engine-reopen") == 0) {
    status = runEngine(file, false, atoi(phase.c_str() + 13), &r);
  } else if (phase == "host") {
    status = runHost(file, modulePath, &r);
  } else {
    fprintf(stderr, "unknown phase %s\n", phase.c_str());
    return 2;
  }
  if (status != 0) r.code = status;
  r.peakKb = statusKb("VmHWM");
  printf("%s\n", formatResult(r).c_str());
  fflush(stdout);
  return status == 0 ? 0 : 1;
}

}  // namespace bench
