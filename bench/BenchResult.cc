/*
 * Takes the measurements of a bench process and carries them between processes as one line of
 * text. The clocks, the memory figure and the running digest supply values for a PhaseResult;
 * formatResult writes it as name=value items behind a tag, and parseResult reads such a line back.
 * The two must agree on every name and number base, since a name the parser does not know is
 * dropped without an error.
 */
#include "BenchResult.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace bench {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double cpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Returns 0 both when the file cannot be opened and when no line has the key.
long statusKb(const char *key) {
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long value = 0;
  size_t n = strlen(key);
  while (fgets(line, sizeof line, f)) {
    // The colon test keeps a key from matching a longer name that begins with it.
    if (strncmp(line, key, n) == 0 && line[n] == ':') {
      value = strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  fclose(f);
  return value;
}

// Passing the last result back in as h chains calls: two pieces hashed in turn give the same value
// as their joined bytes.
uint64_t fnv(uint64_t h, const char *bytes, int length) {
  for (int i = 0; i < length; ++i) {
    // Where char is signed, a byte of 0x80 or more would sign-extend without the cast and flip the
    // high bits of h too.
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 1099511628211ULL;
  }
  return h;
}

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

// Fields the line does not name keep what *r held before.
bool parseResult(const std::string &line, PhaseResult *r) {
  if (line.compare(0, 8, "@result ") != 0) return false;
  std::istringstream in(line.substr(8));
  std::string item;
  while (in >> item) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string key = item.substr(0, eq);
    double v = strtod(item.c_str() + eq + 1, nullptr);
    // Neither reading suits the hashes, which are written in hexadecimal, so their branches
    // convert the text again in base 16.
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

}  // namespace bench
