#include "BenchPhases.h"

#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <goo/GooString.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "fulltext/TextExtractDev.h"
#include "layout/LayoutBlock.h"
#include "layout/LayoutFlowSearch.h"
#include "layout/LayoutPage.h"
#include "plugin/ModuleLifetime.h"

namespace bench {

namespace {

// Per-thread CPU time: the engine's steps are timed by it, so the split does
// not depend on how busy the machine is.
double threadCpuNow() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool sameValue(double a, double b) { return a == b || (a != a && b != b); }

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
struct CountingExchange {
  long pieces = 0;
  long bytes = 0;
  uint64_t textHash = fnvStart;
  uint64_t pieceHash = fnvStart;
};

void countPiece(void *target, const char *, int length) {
  CountingExchange *counter = static_cast<CountingExchange *>(target);
  ++counter->pieces;
  counter->bytes += length;
}

// The checking run's sink also digests the text (about 1 % of the engine's time).
void digestPiece(void *target, const char *bytes, int length) {
  CountingExchange *counter = static_cast<CountingExchange *>(target);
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
      : TextExtractDev(nullptr), counter(counter), corridors(checkCorridors) {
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
    page->emitText(counter, textSink, textFormat);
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

  CountingExchange *counter;
  kestrel::TextSink textSink;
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

}  // namespace

int runPhase(const std::string &phase, const std::string &file) {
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
