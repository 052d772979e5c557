// kestrel_bench_identity [--rounds N] FILE...: what a cache lookup pays to
// know the file, with and without reading its last bytes. Each round reads
// every file's identity both ways (the order turns with the round); the
// figure is the CPU time per lookup of the best round, page cache hot.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchResult.h"
#include "platform/FileIdentity.h"

namespace {

// The lookup's identity as it would be without the tail: the same open,
// fstat and close on the same handle.
bool readIdentityWithoutTail(const char *path, kestrel::platform::FileIdentity *identity) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    identity->volume = static_cast<uint64_t>(st.st_dev);
    identity->index = static_cast<uint64_t>(st.st_ino);
    identity->size = static_cast<uint64_t>(st.st_size);
    identity->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity->changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  }
  close(fd);
  return ok;
}

using Reader = bool (*)(const char *, kestrel::platform::FileIdentity *);

// CPU seconds for `repeat` lookups of every file.
double timeLookups(Reader reader, const std::vector<std::string> &files, int repeat, long *found) {
  kestrel::platform::FileIdentity identity;
  double c0 = bench::cpuNow();
  for (int i = 0; i < repeat; ++i)
    for (const std::string &file : files) *found += reader(file.c_str(), &identity) ? 1 : 0;
  return bench::cpuNow() - c0;
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 7, repeat = 200;
  int i = 1;
  if (i + 1 < argc && strcmp(argv[i], "--rounds") == 0) {
    rounds = atoi(argv[i + 1]);
    i += 2;
  }
  std::vector<std::string> files(argv + i, argv + argc);
  if (files.empty() || rounds < 1) {
    fprintf(stderr, "usage: kestrel_bench_identity [--rounds N] FILE...\n");
    return 2;
  }
  Reader readers[2] = {readIdentityWithoutTail, kestrel::platform::readFileIdentity};
  const char *names[2] = {"without tail", "with tail"};
  double best[2] = {1e9, 1e9}, worst[2] = {0, 0};
  long found = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      int which = (round + k) % 2;
      double t = timeLookups(readers[which], files, repeat, &found);
      if (t < best[which]) best[which] = t;
      if (t > worst[which]) worst[which] = t;
    }
  }
  double lookups = static_cast<double>(repeat) * static_cast<double>(files.size());
  for (int k = 0; k < 2; ++k)
    printf("%s: %.2f us per lookup (best of %d rounds of %.0f; worst round %.2f us)\n", names[k],
           best[k] / lookups * 1e6, rounds, lookups, worst[k] / lookups * 1e6);
  printf("the tail adds %.2f us per lookup; %ld identities read\n", (best[1] - best[0]) / lookups * 1e6, found);
  return 0;
}
