// kestrel_bench_host: the module read as a file manager reads it. It is
// loaded with dlopen and field 0 asked for value after value with a running
// offset until the end code; the text digest takes each value's repeated
// start once. A program of its own that links no PDF library, so that its
// process carries what a host's does: the host's own start and one copy of
// the library, the module's.
//
//   kestrel_bench_host FILE MODULE
//     the host phase of kestrel_bench: one file, one result line on stdout.
//   kestrel_bench_host [options] MODULE FILE...
//     a search of a folder: every file named in turn, in one process, with
//     one module load, as often as --passes says; a line per pass.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchResult.h"
#include "hostapi/HostInterface.h"
#include "hostapi/ValueOverlap.h"

namespace {

using GetValue = int (*)(const char *, int, int, void *, int, int);

// What a search of the files adds up, and what it may write down.
struct Tally {
  long files = 0;
  long values = 0;
  long bytes = 0;          // text bytes, each value's repeated start taken once
  long ended = 0;          // files that ended with ft_fieldempty
  long failed = 0;         // with another code
  uint64_t textHash = bench::fnvStart;
  FILE *dump = nullptr;    // every value whole and every end code, for comparing runs
  std::string textFolder;  // where each file's text goes (the plain baseline's input)
};

std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string textFileName(const std::string &folder, const std::string &file) {
  return folder + "/" + baseName(file) + ".txt";
}

// The host's side of one value: its length, the text it adds to what came
// before, and (when asked) the value written down whole.
struct ValueReader {
  Tally *tally;
  uint64_t *hash;
  int limit;
  char previous[2049];
  int previousLength = 0;
  std::string text;  // kept only when the text is saved

  void take(const char *value, bool first) {
    int n = static_cast<int>(strlen(value));
    int repeated = first ? 0 : kestrel::repeatedLength(previous, previousLength, limit);
    *hash = bench::fnv(*hash, value + repeated, n - repeated);
    ++tally->values;
    tally->bytes += n - repeated;
    if (tally->dump) fprintf(tally->dump, "V %d\n%s\n", n, value);
    if (!tally->textFolder.empty()) text.append(value + repeated, static_cast<size_t>(n - repeated));
    memcpy(previous, value, static_cast<size_t>(n));
    previousLength = n;
  }
};

void endFile(Tally *tally, const std::string &file, int code, const std::string &text) {
  ++tally->files;
  if (code == kestrel::ft_fieldempty)
    ++tally->ended;
  else
    ++tally->failed;
  if (tally->dump) fprintf(tally->dump, "E %d\n", code);
  if (!tally->textFolder.empty() && code == kestrel::ft_fieldempty) {
    FILE *out = fopen(textFileName(tally->textFolder, file).c_str(), "wb");
    if (out) {
      fwrite(text.data(), 1, text.size(), out);
      fclose(out);
    }
  }
}

// Field 0 of `file`, value by value with a running offset, until the end code.
int readField(GetValue getValue, const std::string &file, int bufferSize, Tally *tally, uint64_t *hash) {
  if (tally->dump) fprintf(tally->dump, "F %s\n", file.c_str());
  std::vector<char> value(static_cast<size_t>(bufferSize));
  ValueReader reader{tally, hash, kestrel::valueLimit(bufferSize), {}, 0, {}};
  int offset = 0;
  int code;
  for (;;) {
    code = getValue(file.c_str(), 0, offset, value.data(), bufferSize, 0);
    if (code != kestrel::ft_fulltext) break;
    reader.take(value.data(), offset == 0);
    offset += reader.previousLength;
  }
  endFile(tally, file, code, reader.text);
  return code;
}

// The same text from a plain file: read whole with one read, as the cache
// reads an entry whole, then handed to the same host loop in values of the
// module's length and overlap.
int readPlain(const std::string &file, int bufferSize, Tally *tally) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kestrel::ft_fileerror;
  struct stat st;
  std::string text;
  if (fstat(fd, &st) == 0) {
    text.resize(static_cast<size_t>(st.st_size));
    ssize_t n = read(fd, &text[0], text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  std::vector<char> value(static_cast<size_t>(bufferSize));
  int limit = kestrel::valueLimit(bufferSize);
  ValueReader reader{tally, &tally->textHash, limit, {}, 0, {}};
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    // Back to the start of a character, as the module cuts.
    size_t from = first ? 0 : at - static_cast<size_t>(kestrel::repeatedLength(reader.previous, reader.previousLength, limit));
    size_t end = std::min(text.size(), from + static_cast<size_t>(limit));
    while (end < text.size() && end > from + 1 && kestrel::continuesCharacter(text[end])) --end;
    memcpy(value.data(), text.data() + from, end - from);
    value[end - from] = 0;
    reader.take(value.data(), first);
    first = false;
    at = end;
  }
  endFile(tally, file, kestrel::ft_fieldempty, std::string());
  return kestrel::ft_fieldempty;
}

void *loadModule(const std::string &modulePath, GetValue *getValue) {
  void *module = dlopen(modulePath.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "cannot load %s: %s\n", modulePath.c_str(), dlerror());
    return nullptr;
  }
  using SetDefaultParams = void (*)(ContentDefaultParamStruct *);
  auto setDefaultParams = reinterpret_cast<SetDefaultParams>(dlsym(module, "ContentSetDefaultParams"));
  *getValue = reinterpret_cast<GetValue>(dlsym(module, "ContentGetValue"));
  if (!setDefaultParams || !*getValue) {
    dlclose(module);
    return nullptr;
  }
  // A Linux host's record: 4108 bytes, interface 1.50.
  alignas(8) static char record[4108];
  ContentDefaultParamStruct *params = reinterpret_cast<ContentDefaultParamStruct *>(record);
  params->size = sizeof record;
  params->PluginInterfaceVersionLow = 50;
  params->PluginInterfaceVersionHi = 1;
  setDefaultParams(params);
  return module;
}

int runOneFile(const std::string &file, const std::string &modulePath) {
  bench::PhaseResult r;
  GetValue getValue = nullptr;
  void *module = loadModule(modulePath, &getValue);
  if (module) {
    Tally tally;
    r.textHash = bench::fnvStart;
    r.baseKb = bench::statusKb("VmRSS");
    double w0 = bench::now(), c0 = bench::cpuNow();
    r.code = readField(getValue, file, 2049, &tally, &r.textHash);
    r.wall = bench::now() - w0;
    r.cpu = bench::cpuNow() - c0;
    r.pieces = tally.values;
    r.bytes = tally.bytes;
    dlclose(module);
  } else {
    r.code = -1;
  }
  r.peakKb = bench::statusKb("VmHWM");
  printf("%s\n", bench::formatResult(r).c_str());
  fflush(stdout);
  return module ? 0 : 1;
}

void printPass(const char *what, int pass, const Tally &t, double wall, double cpu) {
  printf("%s %d files %ld ended %ld failed %ld values %ld bytes %ld wall %.6f cpu %.6f hash %016llx\n", what, pass,
         t.files, t.ended, t.failed, t.values, t.bytes, wall, cpu, static_cast<unsigned long long>(t.textHash));
  fflush(stdout);
}

int usage() {
  fprintf(stderr,
          "usage: kestrel_bench_host FILE MODULE\n"
          "       kestrel_bench_host [--passes N] [--buffer BYTES] [--pause MS] [--dump PREFIX]\n"
          "                          [--save-texts DIR] [--plain-texts DIR] MODULE FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && argv[1][0] != '-') return runOneFile(argv[1], argv[2]);

  int passes = 1, bufferSize = 2049, pauseMs = 0;
  std::string dumpPrefix, saveFolder, plainFolder;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    const char *value = argv[++i];
    if (option == "--passes")
      passes = atoi(value);
    else if (option == "--buffer")
      bufferSize = atoi(value);
    else if (option == "--pause")
      pauseMs = atoi(value);
    else if (option == "--dump")
      dumpPrefix = value;
    else if (option == "--save-texts")
      saveFolder = value;
    else if (option == "--plain-texts")
      plainFolder = value;
    else
      return usage();
  }
  if (argc - i < 2 || passes < 1 || bufferSize < 1 || bufferSize > 2049) return usage();
  std::string modulePath = argv[i++];
  std::vector<std::string> files(argv + i, argv + argc);

  GetValue getValue = nullptr;
  void *module = loadModule(modulePath, &getValue);
  if (!module) return 1;
  double passStart = bench::cpuNow();
  for (int pass = 1; pass <= passes; ++pass) {
    Tally tally;
    if (!dumpPrefix.empty()) tally.dump = fopen((dumpPrefix + "." + std::to_string(pass)).c_str(), "wb");
    if (pass == 1) tally.textFolder = saveFolder;
    double w0 = bench::now(), c0 = bench::cpuNow();
    for (const std::string &file : files) {
      uint64_t hash = bench::fnvStart;
      // Only whole texts count, as only they have a plain file to compare with.
      if (readField(getValue, file, bufferSize, &tally, &hash) == kestrel::ft_fieldempty)
        tally.textHash = bench::fnv(tally.textHash, reinterpret_cast<const char *>(&hash), sizeof hash);
    }
    double wall = bench::now() - w0, cpu = bench::cpuNow() - c0;
    if (tally.dump) fclose(tally.dump);
    printPass("pass", pass, tally, wall, cpu);
    // The cache's writer stores the texts after the host has them; the pause
    // lets it finish, and its CPU time is the pass's that gave it the work.
    if (pauseMs > 0) {
      usleep(static_cast<useconds_t>(pauseMs) * 1000);
      printf("pass+writer %d cpu %.6f\n", pass, bench::cpuNow() - passStart);
    }
    passStart = bench::cpuNow();
  }
  if (!plainFolder.empty()) {
    for (int pass = 1; pass <= passes; ++pass) {
      Tally tally;
      double w0 = bench::now(), c0 = bench::cpuNow();
      for (const std::string &file : files) {
        struct stat st;
        std::string text = textFileName(plainFolder, file);
        if (stat(text.c_str(), &st) != 0) continue;  // no text: the module gave none either
        Tally one;
        readPlain(text, bufferSize, &one);
        tally.files += one.files;
        tally.ended += one.ended;
        tally.values += one.values;
        tally.bytes += one.bytes;
        tally.textHash = bench::fnv(tally.textHash, reinterpret_cast<const char *>(&one.textHash), sizeof one.textHash);
      }
      printPass("plain", pass, tally, bench::now() - w0, bench::cpuNow() - c0);
    }
  }
  dlclose(module);
  return 0;
}
