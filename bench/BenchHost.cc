// kestrel_bench_host FILE MODULE: the host phase of the benchmark. The module
// is loaded as a file manager loads it and field 0 asked for value after
// value with a running offset until the end code; the text digest takes each
// value's repeated start once. The result line goes to stdout. A program of its own that links no PDF library, so that its
// process carries what a host's does: the host's own start and one copy of
// the library, the module's.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BenchResult.h"
#include "hostapi/HostInterface.h"
#include "hostapi/ValueOverlap.h"

namespace {

int runHost(const std::string &file, const std::string &modulePath, bench::PhaseResult *r) {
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

  char value[2049], previous[2049];
  int previousLength = 0;
  r->textHash = bench::fnvStart;
  r->baseKb = bench::statusKb("VmRSS");
  double w0 = bench::now(), c0 = bench::cpuNow();
  int offset = 0;
  int code;
  for (;;) {
    code = getValue(file.c_str(), 0, offset, value, sizeof value, 0);
    if (code != kestrel::ft_fulltext) break;
    int n = static_cast<int>(strlen(value));
    int repeated =
        offset == 0 ? 0 : kestrel::repeatedLength(previous, previousLength, kestrel::valueLimit(sizeof value));
    r->textHash = bench::fnv(r->textHash, value + repeated, n - repeated);
    ++r->pieces;
    r->bytes += n - repeated;
    offset += n;
    memcpy(previous, value, static_cast<size_t>(n));
    previousLength = n;
  }
  r->wall = bench::now() - w0;
  r->cpu = bench::cpuNow() - c0;
  r->code = code;
  dlclose(module);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: kestrel_bench_host FILE MODULE\n");
    return 2;
  }
  bench::PhaseResult r;
  int status = runHost(argv[1], argv[2], &r);
  if (status != 0) r.code = status;
  r.peakKb = bench::statusKb("VmHWM");
  printf("%s\n", bench::formatResult(r).c_str());
  fflush(stdout);
  return status == 0 ? 0 : 1;
}
