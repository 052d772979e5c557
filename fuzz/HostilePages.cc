// Hostile pages against the layout engine, each case in a child process so
// its time and peak memory are its own. Prints one line per case:
//   name  chars-drawn  blocks  seconds  peak-MB  output-bytes
//
//   kestrel_hostile [CASE...]      (no argument: every case)
#include <GfxState.h>
#include <Page.h>
#include <GlobalParams.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "layout/LayoutBlock.h"
#include "layout/LayoutFlow.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWordPool.h"
#include "settings/TextSettings.h"

using namespace kestrel;

namespace {

struct Stats {
  long long chars = 0;
  long long bytesOut = 0;
  int blocks = 0;
};

void countBytes(void *target, const char *, int length) { static_cast<Stats *>(target)->bytesOut += length; }

// UTF-8 with unix line ends and page breaks; the map is set in each case's process.
LayoutTextFormat outputFormat;

// A page of the given size, upside down like the extraction device's.
struct Canvas {
  Canvas(double width, double height) : box(0, 0, width, height), state(72, 72, &box, 0, true) {
    page.startPage(&state);
  }
  void font(double size) {
    state.setFont(nullptr, size);
    page.updateFont(&state);
  }
  void draw(double x, double y, double advance, Unicode u) {
    page.addChar(&state, x, y, advance, 0, u, &u, 1);
    ++stats.chars;
  }
  // A line of `count` characters, words of five letters.
  void line(double x, double y, double advance, int count) {
    for (int i = 0; i < count; ++i) draw(x + i * advance, y, advance, i % 6 == 5 ? 0x20 : 'a' + i % 26);
  }
  void finish() {
    page.endPage();
    page.buildLayout();
    page.emitText(&stats, countBytes, outputFormat);
    stats.blocks = page.blockCount;
  }

  PDFRectangle box;
  GfxState state;
  LayoutPage page;
  Stats stats;
};

// Deterministic pseudo-random numbers in [0, 1).
struct Random {
  unsigned long long s = 88172645463325252ULL;
  double next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (s >> 11) * (1.0 / 9007199254740992.0);
  }
};

Stats millionsOverprinted() {
  // Two million characters on a Letter page: 10,000 lines of 200, packed
  // 0.08 units apart, so a few dozen buckets hold 330,000 words.
  Canvas c(612, 792);
  c.font(3);
  for (int l = 0; l < 10000; ++l) c.line(6, 790 - l * 0.079, 3, 200);
  c.finish();
  return c.stats;
}

// Ordinary lines, 200 characters each, 12 units apart on a very tall page:
// one block of `lines` lines.
Stats readable(int lines) {
  Canvas c(700, 200000);
  c.font(10);
  for (int l = 0; l < lines; ++l) c.line(20, 199990 - l * 12, 3, 200);
  c.finish();
  return c.stats;
}

Stats millionsReadable() { return readable(10000); }
Stats readable1000() { return readable(1000); }
Stats readable2000() { return readable(2000); }

Stats hugePageBox() {
  // 20,000 words scattered over a page box of 1e9 units: beyond +-4.2 million
  // units every baseline shares the outermost bucket.
  Canvas c(1e9, 1e9);
  c.font(12);
  Random r;
  for (int w = 0; w < 20000; ++w) c.line(r.next() * 1e9, r.next() * 1e9, 6, 5);
  c.finish();
  return c.stats;
}

Stats farOutside() {
  // A million characters far outside the page: all dropped.
  Canvas c(612, 792);
  c.font(12);
  for (int l = 0; l < 5000; ++l) c.line(1e12, -1e12 + l, 6, 200);
  c.finish();
  return c.stats;
}

Stats fontSizeZero() {
  Canvas c(612, 792);
  c.font(0);
  for (int l = 0; l < 500; ++l) c.line(6, 790 - l * 1.5, 3, 200);
  c.finish();
  return c.stats;
}

Stats fontSizeHuge() {
  // Size 1e30 on ordinary lines: every reach spans the whole page.
  Canvas c(612, 792);
  c.font(1e30);
  for (int l = 0; l < 500; ++l) c.line(6, 790 - l * 1.5, 3, 200);
  c.finish();
  return c.stats;
}

Stats hugeFontsSpread() {
  // 5000 one-word lines of size 1e300, baselines spread over 4,000,000 units.
  Canvas c(1000, 4000000);
  c.font(1e300);
  for (int w = 0; w < 5000; ++w) c.line(10 + (w % 7) * 50, 3999990 - w * 800.0, 6, 5);
  c.finish();
  return c.stats;
}

Stats hugeFontsFinite() {
  // Size 1e150 squares to 1e300 and stays a number: every reach spans the
  // page, so the 5000 words grow into one block.
  Canvas c(1000, 4000000);
  c.font(1e150);
  for (int w = 0; w < 5000; ++w) c.line(10 + (w % 7) * 50, 3999990 - w * 800.0, 6, 5);
  c.finish();
  return c.stats;
}

Stats hugeFontsScattered() {
  // The same words in random order over the same span.
  Canvas c(1000, 4000000);
  c.font(1e300);
  Random r;
  for (int w = 0; w < 5000; ++w) c.line(r.next() * 900, r.next() * 4000000, 6, 5);
  c.finish();
  return c.stats;
}

Stats poolGrowthDown(double spacing) {
  // One-word lines drawn from the bottom of a 4,200,000-unit page upwards,
  // each just beyond the pool's headroom: every word grows the bucket array
  // downwards.
  Canvas c(1000, 4200000);
  c.font(10);
  int words = static_cast<int>(4190000 / spacing);
  for (int w = 0; w < words; ++w) c.line(10, 10 + w * spacing, 6, 5);
  c.finish();
  return c.stats;
}

Stats poolGrowthDownAtHeadroom() { return poolGrowthDown(520); }
Stats poolGrowthDownSparse() { return poolGrowthDown(5200); }

Stats oneLongLine() {
  // 200,000 characters on one line of a wide page: one block of 33,000
  // words in one bucket, the alphabet repeating every 78 characters, so
  // the words of each kind recur all along the line.
  Canvas c(700000, 792);
  c.font(10);
  c.line(10, 400, 3, 200000);
  c.finish();
  return c.stats;
}

Stats manyColumns() {
  // 2000 narrow columns of 50 short lines: a hundred thousand blocks of one
  // size to sort, pair up and stack into flows.
  Canvas c(200000, 792);
  c.font(10);
  for (int col = 0; col < 2000; ++col)
    for (int l = 0; l < 50; ++l) c.line(col * 100.0, 780 - l * 12, 6, 5);
  c.finish();
  return c.stats;
}

// One row of one-word blocks: words of one size on one baseline, 20 units
// apart (beyond the side reach), so every word is a block and every block
// shares the row with all the others.
// With `jitter`, every other word sits 0.1 lower: still one row, but two
// tops, so half the blocks lie further on than the other half.
Stats oneRowOfBlocks(int words, double jitter) {
  Canvas c(words * 40.0 + 100, 792);
  c.font(10);
  for (int w = 0; w < words; ++w) c.line(10 + w * 40.0, 400 + (w % 2) * jitter, 4, 5);
  c.finish();
  return c.stats;
}

Stats oneRow5000() { return oneRowOfBlocks(5000, 0); }
Stats oneRow20000() { return oneRowOfBlocks(20000, 0); }
Stats jitteredRow20000() { return oneRowOfBlocks(20000, 0.1); }

struct Case {
  const char *name;
  Stats (*run)();
};

const Case cases[] = {{"millions-overprinted", millionsOverprinted}, {"millions-readable", millionsReadable},
                      {"readable-1000-lines", readable1000},         {"readable-2000-lines", readable2000},
                      {"page-box-1e9", hugePageBox},                 {"far-outside", farOutside},
                      {"font-size-0", fontSizeZero},                 {"font-size-1e30", fontSizeHuge},
                      {"font-1e300-spread", hugeFontsSpread},        {"font-1e300-scattered", hugeFontsScattered},
                      {"font-1e150-spread", hugeFontsFinite},
                      {"pool-growth-520", poolGrowthDownAtHeadroom}, {"pool-growth-5200", poolGrowthDownSparse},
                      {"many-columns", manyColumns},                 {"one-long-line", oneLongLine},
                      {"one-row-5000-blocks", oneRow5000},           {"one-row-20000-blocks", oneRow20000},
                      {"jittered-row-20000", jitteredRow20000}};

void runCase(const Case &c) {
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    globalParams = std::make_unique<GlobalParams>();
    TextSettings *settings = new TextSettings;
    settings->setTextEncodingName("UTF-8");
    settings->resolveTextEncoding();
    outputFormat.encoding = settings->getTextEncoding();
    auto start = std::chrono::steady_clock::now();
    Stats s = c.run();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-22s %9lld chars %7d blocks %8.2f s %7.1f MB %10lld bytes out\n", c.name, s.chars, s.blocks, seconds,
                usage.ru_maxrss / 1024.0, s.bytesOut);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%-22s FAILED (status %d)\n", c.name, status);
}

}  // namespace

int main(int argc, char **argv) {
  for (const Case &c : cases) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], c.name) == 0;
    if (wanted) runCase(c);
  }
  return 0;
}
