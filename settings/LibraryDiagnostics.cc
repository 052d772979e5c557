#include "settings/LibraryDiagnostics.h"

#include <Error.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ThreadSlot.h"

namespace kestrel {

namespace {

bool shown = false;  // decided at load

// The callback runs on the host's threads (information fields) and on the
// worker at the same time, so every count is the thread's own. Plain values:
// a thread-local object with a destructor would keep the module from
// unloading.
#if defined(_WIN32)
// Each count is held in a slot of the system's thread-local storage
// (platform/ThreadSlot.h says why), as the value itself: nothing to free
// when a thread ends.
class ThreadCount {
 public:
  operator unsigned long() const { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(slot.get())); }
  ThreadCount &operator=(unsigned long value) {
    slot.set(reinterpret_cast<void *>(static_cast<uintptr_t>(value)));
    return *this;
  }
  ThreadCount &operator++() { return *this = *this + 1; }

 private:
  platform::ThreadSlot slot;
};

ThreadCount reportedOnThread;
ThreadCount shownInDocument;
ThreadCount suppressedInDocument;
#else
thread_local unsigned long reportedOnThread = 0;
thread_local int shownInDocument = 0;
thread_local unsigned long suppressedInDocument = 0;
#endif

const char *const categoryNames[] = {"Syntax Warning",    "Syntax Error", "Config Error",
                                     "Command Line Error", "I/O Error",    "Permission Error",
                                     "Unimplemented Feature", "Internal Error"};

void onLibraryDiagnostic(ErrorCategory category, Goffset position, const char *message) {
  ++reportedOnThread;
  if (!shown) return;
  if (shownInDocument >= diagnosticsShownPerDocument) {
    ++suppressedInDocument;
    return;
  }
  ++shownInDocument;
  int index = static_cast<int>(category);
  const char *name = index >= 0 && index < static_cast<int>(sizeof categoryNames / sizeof *categoryNames)
                         ? categoryNames[index]
                         : "Error";
  if (position >= 0)
    fprintf(stderr, "%s (%lld): %s\n", name, static_cast<long long>(position), message ? message : "");
  else
    fprintf(stderr, "%s: %s\n", name, message ? message : "");
  fflush(stderr);
}

}  // namespace

void installDiagnostics() {
  const char *value = getenv(diagnosticsVariable);
  shown = value && *value && strcmp(value, "0") != 0;
  setErrorCallback(onLibraryDiagnostic);
}

void removeDiagnostics() { setErrorCallback(nullptr); }

unsigned long diagnosticsOnThisThread() { return reportedOnThread; }

DiagnosticsScope::DiagnosticsScope(const char *name) : fileName(name) {
  shownInDocument = 0;
  suppressedInDocument = 0;
}

DiagnosticsScope::~DiagnosticsScope() {
  if (suppressedInDocument > 0) {
    fprintf(stderr, "Kestrel: %lu more diagnostics suppressed for %s\n",
            static_cast<unsigned long>(suppressedInDocument),
            fileName ? fileName : "");
    fflush(stderr);
  }
  shownInDocument = 0;
  suppressedInDocument = 0;
}

}  // namespace kestrel
