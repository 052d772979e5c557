// kestrel_bench: the full-text path measured against the library's own floor.
//
//   kestrel_bench [--dir DIR] [--repeat N] [--timeout S] [--module PATH]
//                 [--only NAME[,NAME...]] [--no-generated] [--no-corridors] [--reopen N] [file.pdf ...]
//
// Every phase of every document runs in a fresh process (this program run
// again with --phase; the host phase is kestrel_bench_host, which links no
// PDF library), so each peak resident set is the phase's own.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchDocuments.h"
#include "BenchPhases.h"

namespace {

using bench::PhaseResult;

// An empty `only` selects all generated documents, and a `reopen` of 0 leaves that phase out.
struct Options {
  std::string dir = "/tmp/kestrel-bench";
  std::string modulePath = KESTREL_MODULE_PATH;
  int repeat = 3;
  int timeout = 300;
  int reopen = 0;
  bool generated = true;
  bool check = true;
  std::vector<std::string> only;
  std::vector<std::string> files;
};

struct Document {
  std::string name;
  std::string path;
  // Kept per document, because the largest generated ones run once whatever --repeat says.
  int repeat;
};

// `failure` explains a run that is not ok. `r` can still hold parsed numbers then, since a phase
// may print its result and exit with an error.
struct Outcome {
  bool ok = false;
  std::string failure;
  PhaseResult r;
};

// The host phase's program, built next to this one.
std::string hostProgram() {
  char self[4096];
  // readlink adds no terminating zero, so the path is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "kestrel_bench_host";
  std::string path(self, static_cast<size_t>(n));
  // The + 1 keeps the slash: /x/kestrel_bench becomes /x/ and then the program name.
  return path.substr(0, path.rfind('/') + 1) + "kestrel_bench_host";
}

// Runs `self --phase PHASE FILE` (the host phase: kestrel_bench_host FILE
// MODULE) and reads its result line.
Outcome runChild(const Options &options, const std::string &phase, const std::string &file) {
  Outcome out;
  int fds[2];
  if (pipe(fds) != 0) {
    out.failure = "pipe failed";
    return out;
  }
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    out.failure = "fork failed";
    return out;
  }
  if (pid == 0) {
    close(fds[0]);
    // Only stdout goes into the pipe; the child's error messages still appear on the caller's
    // stderr.
    dup2(fds[1], 1);
    close(fds[1]);
    // A pending alarm survives exec, so the limit holds for the program that replaces this child,
    // and SIGALRM's default action ends it.
    alarm(static_cast<unsigned>(options.timeout));
    if (phase == "host") {
      execl(hostProgram().c_str(), "kestrel_bench_host", file.c_str(), options.modulePath.c_str(),
            static_cast<char *>(nullptr));
    } else {
      execl("/proc/self/exe", "kestrel_bench", "--phase", phase.c_str(), file.c_str(), static_cast<char *>(nullptr));
    }
    // Reached only when exec fails. _exit leaves the parent's copied stdio buffers and exit
    // handlers alone, and the 127 shows up in the "no result" message.
    _exit(127);
  }
  // The parent's write end has to be closed, or the read loop below would never see the end of the
  // pipe.
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waits only after the pipe is drained: a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  // Checked before the text is searched, so a child that was killed counts as failed even if it
  // had already printed a result.
  if (WIFSIGNALED(status)) {
    out.failure = WTERMSIG(status) == SIGALRM ? "timed out after " + std::to_string(options.timeout) + " s"
                                              : "killed by signal " + std::to_string(WTERMSIG(status));
    return out;
  }
  // Searching for the marker lets other output come before the result line.
  size_t at = text.find("@result ");
  if (at == std::string::npos) {
    out.failure = "no result (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return out;
  }
  size_t end = text.find('\n', at);
  bench::parseResult(text.substr(at, end == std::string::npos ? std::string::npos : end - at), &out.r);
  // A result line alone is not enough; the phase must also have exited with 0.
  out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!out.ok) out.failure = "phase failed (code " + std::to_string(out.r.code) + ")";
  return out;
}

// Best of the repetitions: least CPU time; the peak is the largest seen.
Outcome best(const std::vector<Outcome> &runs) {
  Outcome b;
  for (const Outcome &o : runs) {
    // One failed repetition fails the whole set, so an unstable phase is not hidden by its good
    // runs.
    if (!o.ok) return o;
    if (!b.ok) {
      b = o;
      continue;
    }
    // Taken before `b` may be replaced. Runs of 1.0 s with peak 900 and 0.8 s with peak 700 give
    // 0.8 s with peak 900, so time and peak can come from different runs.
    long peak = std::max(b.r.peakKb, o.r.peakKb);
    if (o.r.cpu < b.r.cpu) b = o;
    b.r.peakKb = peak;
  }
  return b;
}

// Gives 0 for a span too short to measure, instead of dividing by zero.
double rate(double count, double seconds) { return seconds > 0 ? count / seconds : 0; }

// The character count comes from the caller, so all phases of a document are rated over the same
// text. With `pieces` false the column shows a dash.
void printPhase(const char *name, const Outcome &o, long chars, bool pieces) {
  if (!o.ok) {
    printf("  %-7s %s\n", name, o.failure.c_str());
    return;
  }
  const PhaseResult &r = o.r;
  char pieceRate[32] = "        -";
  if (pieces) snprintf(pieceRate, sizeof pieceRate, "%9.0f", rate(static_cast<double>(r.pieces), r.cpu));
  printf("  %-7s %8.3f %8.3f %9.1f %11.0f %s %9.1f %9.1f\n", name, r.wall, r.cpu,
         rate(static_cast<double>(r.pages), r.cpu), rate(static_cast<double>(chars), r.cpu), pieceRate,
         r.peakKb / 1024.0, (r.peakKb - r.baseKb) / 1024.0);
}

// `check` and `reopened` keep their default, not ok, when the options leave those runs out.
struct Summary {
  std::string name;
  Outcome floor, engine, host, check, reopened;
};

Summary measure(const Options &options, const Document &doc) {
  Summary s;
  s.name = doc.name;
  std::vector<Outcome> floors, engines, hosts;
  // The three phases take turns within each repetition, so a spell of other load on the machine is
  // less likely to fall on one phase alone.
  for (int i = 0; i < doc.repeat; ++i) {
    floors.push_back(runChild(options, "floor", doc.path));
    engines.push_back(runChild(options, "engine", doc.path));
    hosts.push_back(runChild(options, "host", doc.path));
  }
  s.floor = best(floors);
  s.engine = best(engines);
  s.host = best(hosts);
  if (options.check) s.check = runChild(options, "corridors", doc.path);
  // The page interval travels inside the phase name: --reopen 50 runs engine-reopen50.
  if (options.reopen > 0) s.reopened = runChild(options, "engine-reopen" + std::to_string(options.reopen), doc.path);

  // The floor's count is preferred; the engine's stands in when the floor run failed.
  const long chars = s.floor.ok ? s.floor.r.chars : s.engine.r.chars;
  // The host sees no pages; its page rate is over the document's pages.
  s.host.r.pages = s.floor.ok ? s.floor.r.pages : s.engine.r.pages;
  printf("\n%s  (%s)\n", doc.name.c_str(), doc.path.c_str());
  printf("  pages %ld, characters %ld, engine pieces %ld, host values %ld, best of %d\n",
         s.floor.ok ? s.floor.r.pages : 0, chars, s.engine.r.pieces, s.host.r.pieces, doc.repeat);
  printf("  phase       wall s    cpu s   pages/s     chars/s  pieces/s   peak MB  growth MB  (rates per cpu s)\n");
  printPhase("floor", s.floor, chars, false);
  printPhase("engine", s.engine, chars, true);
  printPhase("host", s.host, chars, true);
  if (options.reopen > 0) printPhase("reopen", s.reopened, chars, true);
  if (s.floor.ok && s.engine.ok && s.floor.r.cpu > 0 && s.floor.r.wall > 0) {
    printf("  engine/floor  cpu %.2f  wall %.2f\n", s.engine.r.cpu / s.floor.r.cpu, s.engine.r.wall / s.floor.r.wall);
  }
  if (s.floor.ok && s.host.ok && s.floor.r.cpu > 0 && s.floor.r.wall > 0) {
    printf("  host/floor    cpu %.2f  wall %.2f\n", s.host.r.cpu / s.floor.r.cpu, s.host.r.wall / s.floor.r.wall);
  }
  if (s.engine.ok && s.host.ok) {
    // With no values the divisor becomes 1, which keeps the per-value figures finite.
    double values = s.host.r.pieces > 0 ? static_cast<double>(s.host.r.pieces) : 1;
    // The factor 1e6 turns seconds into microseconds: 0.5 s more over 10000 values is 50 us per
    // value.
    printf("  host - engine: cpu %.3f s, wall %.3f s over %ld values: %.2f us cpu, %.2f us wall per value\n",
           s.host.r.cpu - s.engine.r.cpu, s.host.r.wall - s.engine.r.wall, s.host.r.pieces,
           (s.host.r.cpu - s.engine.r.cpu) / values * 1e6, (s.host.r.wall - s.engine.r.wall) / values * 1e6);
  }
  if (s.host.ok) {
    printf("  host ended with %d; host text %ld bytes, engine text %ld bytes\n", s.host.r.code, s.host.r.bytes,
           s.engine.ok ? s.engine.r.bytes : 0);
  }
  if (s.engine.ok) {
    const PhaseResult &e = s.engine.r;
    printf("  layout: blocks %ld, most on one page %ld, slowest page layout %.3f s cpu\n", e.blocks, e.maxBlocks,
           e.maxBuild);
  }
  if (s.engine.ok && s.floor.ok && s.engine.r.cpu > 0) {
    const PhaseResult &e = s.engine.r;
    // Intake is not timed itself but is what remains: 2.0 s for the engine less 1.2 floor, 0.5
    // layout and 0.1 output leaves 0.2. The floor comes from another process, so noise can make
    // the remainder negative.
    double intake = e.cpu - s.floor.r.cpu - e.build - e.emit;
    printf("  engine cpu split: library (floor) %.3f s %.0f%%, intake %.3f s %.0f%%, layout %.3f s %.0f%%,"
           " output %.3f s %.0f%%\n",
           s.floor.r.cpu, 100 * s.floor.r.cpu / e.cpu, intake, 100 * intake / e.cpu, e.build, 100 * e.build / e.cpu,
           e.emit, 100 * e.emit / e.cpu);
  }
  if (options.check) {
    if (!s.check.ok) {
      printf("  checking run: %s\n", s.check.failure.c_str());
    } else {
      const PhaseResult &p = s.check.r;
      if (s.host.ok) {
        // The host phase reads in another process, so its text is compared by length and hash
        // instead of byte by byte.
        bool same = s.host.r.bytes == p.bytes && s.host.r.textHash == p.textHash;
        printf("  host text and engine text: %s\n", same ? "identical" : "DIFFERENT");
      }
      printf("  engine output digest %016llx (text and piece boundaries; compare across builds)\n",
             static_cast<unsigned long long>(p.pieceHash));
      printf("  corridors: all-pairs loop again %.4f s, all at once %.4f s, corridors differing %ld\n",
             p.corridorPlain, p.corridorIndexed, p.corridorMismatches);
    }
  }
  fflush(stdout);
  return s;
}

bool fileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool wanted(const Options &options, const std::string &name) {
  if (options.only.empty()) return true;
  // Names must match whole: two-column does not select two-column-400.
  return std::find(options.only.begin(), options.only.end(), name) != options.only.end();
}

int usage() {
  fprintf(stderr,
          "usage: kestrel_bench [--dir DIR] [--repeat N] [--timeout S] [--module PATH] [--only NAME,...]\n"
          "                     [--no-generated] [--no-corridors] [--reopen N] [file.pdf ...]\n"
          "generated documents: two-column-400, two-column-5000, scattered-100000, one-word-blocks-20000\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  std::string phase, phaseFile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps `i` past the argument it takes, so the loop does not read it again as an option or
    // file.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--phase") {
      phase = value();
      phaseFile = value();
    } else if (a == "--dir") {
      options.dir = value();
    } else if (a == "--module") {
      options.modulePath = value();
    } else if (a == "--repeat") {
      // atoi gives 0 for text that is not a number; the lower bound of 1 ensures that `best` has a
      // run to choose from.
      options.repeat = std::max(1, atoi(value().c_str()));
    } else if (a == "--reopen") {
      options.reopen = std::max(0, atoi(value().c_str()));
    } else if (a == "--timeout") {
      // At least 1, because alarm(0) would set no time limit at all.
      options.timeout = std::max(1, atoi(value().c_str()));
    } else if (a == "--only") {
      std::string list = value();
      size_t start = 0;
      // Runs once more when `start` equals the size, which ends the loop without adding a name.
      // Empty parts are skipped, so a,,b gives a and b.
      while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) options.only.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (a == "--no-generated") {
      options.generated = false;
    } else if (a == "--no-corridors") {
      options.check = false;
    } else if (a == "-h" || a == "--help") {
      return usage();
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      options.files.push_back(a);
    }
  }
  // A child started by runChild leaves here, before documents are generated or further children
  // started.
  if (!phase.empty()) return bench::runPhase(phase, phaseFile);

  std::vector<Document> docs;
  if (options.generated) {
    // The result is not checked, as the directory may already exist. Any other failure shows when
    // a document cannot be opened for writing.
    mkdir(options.dir.c_str(), 0755);
    struct Generated {
      const char *name;
      bool (*write)(const std::string &, int);
      int count;
      int repeat;
    };
    const Generated generated[] = {
        {"two-column-400", bench::writeTwoColumnDocument, 400, options.repeat},
        {"two-column-5000", bench::writeTwoColumnDocument, 5000, 1},
        {"scattered-100000", bench::writeScatteredWordsPage, 100000, 1},
        {"one-word-blocks-20000", bench::writeOneWordBlocksPage, 20000, options.repeat},
    };
    for (const Generated &g : generated) {
      if (!wanted(options, g.name)) continue;
      std::string path = options.dir + "/" + g.name + ".pdf";
      // Documents are written anew on each run, and one that cannot be written stops the program
      // before anything is measured.
      if (!g.write(path, g.count)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
      docs.push_back(Document{g.name, path, g.repeat});
    }
  }
  // Files named on the command line are measured whatever --only says.
  for (const std::string &f : options.files) {
    if (!fileExists(f)) {
      fprintf(stderr, "no such file: %s\n", f.c_str());
      return 1;
    }
    docs.push_back(Document{f, f, options.repeat});
  }

  printf("kestrel_bench: module %s\n", options.modulePath.c_str());
  printf("wall = elapsed seconds of the page loop (host: first call to the end code); cpu = process CPU seconds\n"
         "over the same span, all threads; rates and target ratios use cpu (a shared machine's wall clock\n"
         "runs slow by its load); peak = the phase process's peak resident set; growth = peak minus the\n"
         "resident set before the loop\n");
  std::vector<Summary> summaries;
  for (const Document &d : docs) summaries.push_back(measure(options, d));

  // The targets.
  auto find = [&](const std::string &name) -> const Summary * {
    // The pointer refers into `summaries`, which is complete by now; adding to it later could
    // leave the pointer dangling.
    for (const Summary &s : summaries)
      if (s.name == name) return &s;
    return nullptr;
  };
  printf("\ntargets\n");
  if (const Summary *s = find("two-column-400")) {
    // A failed phase or a zero time leaves out both ratio lines, since neither ratio could be
    // formed properly.
    if (s->floor.ok && s->engine.ok && s->host.ok && s->floor.r.cpu > 0 && s->floor.r.wall > 0) {
      double ef = s->engine.r.cpu / s->floor.r.cpu, hf = s->host.r.cpu / s->floor.r.cpu;
      // The verdict depends on CPU time alone; the wall ratio is printed beside it for
      // information.
      printf("  engine/floor on two-column-400: %.2f by CPU time, %.2f by wall (target <= 1.5) %s\n", ef,
             s->engine.r.wall / s->floor.r.wall, ef <= 1.5 ? "MET" : "MISSED");
      printf("  host/floor on two-column-400:   %.2f by CPU time, %.2f by wall (target <= 2.0) %s\n", hf,
             s->host.r.wall / s->floor.r.wall, hf <= 2.0 ? "MET" : "MISSED");
    }
  }
  const Summary *small = find("two-column-400");
  const Summary *large = find("two-column-5000");
  if (small && large) {
    const char *names[] = {"floor", "engine", "host"};
    const Outcome *a[] = {&small->floor, &small->engine, &small->host};
    const Outcome *b[] = {&large->floor, &large->engine, &large->host};
    for (int i = 0; i < 3; ++i) {
      // A phase that failed on either document loses its own line, while the others are still
      // compared.
      if (!a[i]->ok || !b[i]->ok) continue;
      // Near 1 means that memory does not grow with the page count: 120 MB against 100 MB is 1.2
      // and still meets the target.
      double ratio = static_cast<double>(b[i]->r.peakKb) / static_cast<double>(a[i]->r.peakKb);
      printf("  peak 5000 / 400 pages, %-6s: %.1f MB / %.1f MB = %.2f%s\n", names[i], b[i]->r.peakKb / 1024.0,
             a[i]->r.peakKb / 1024.0, ratio, i == 0 ? " (library alone)" : ratio <= 1.2 ? " (target <= 1.2) MET" : " (target <= 1.2) MISSED");
    }
  }
  if (small && large && options.reopen > 0 && small->reopened.ok && large->reopened.ok) {
    double ratio = static_cast<double>(large->reopened.r.peakKb) / static_cast<double>(small->reopened.r.peakKb);
    printf("  peak 5000 / 400 pages, engine reopening every %d pages: %.1f MB / %.1f MB = %.2f\n", options.reopen,
           large->reopened.r.peakKb / 1024.0, small->reopened.r.peakKb / 1024.0, ratio);
  }
  if (const Summary *s = find("one-word-blocks-20000")) {
    if (s->engine.ok) {
      // This document has a single page, so its slowest page layout is the layout of the whole
      // document.
      printf("  one-word-blocks-20000 layout: %.3f s for %ld blocks (target < 2 s) %s\n", s->engine.r.maxBuild,
             s->engine.r.maxBlocks, s->engine.r.maxBuild < 2 ? "MET" : "MISSED");
    } else {
      printf("  one-word-blocks-20000 layout: %s\n", s->engine.failure.c_str());
    }
  }
  // Missed targets and failed phases appear in the printed report, not in the exit status.
  return 0;
}
