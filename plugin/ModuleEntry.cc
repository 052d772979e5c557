// The shared object's load and unload notifications: the counterpart of the
// process attach and detach calls a Windows module entry point receives.
#include <cstdlib>
#include <mutex>

#include "plugin/ModuleLifetime.h"

extern "C" void *__dso_handle;

#ifdef KESTREL_STATIC_CXX_RUNTIME
namespace __gnu_cxx {
void __freeres() noexcept;  // libstdc++: frees its reserve for exceptions
}
#endif

namespace {

bool processEnding = false;

#ifdef KESTREL_OWN_STATIC_DESTRUCTORS
// With the library linked in, the destructors of its static objects would be
// registered with the C library as they are created, many of them lazily,
// after the module's own handler below: at exit() they would run first,
// while the worker may still be inside the library. The link sends every
// registration of the module to this list instead: the module runs it at
// unload, after its teardown, and never at the end of the process, when the
// system takes the memory back.
struct StaticDestructor {
  void (*function)(void *);
  void *argument;
};
constexpr int staticDestructorCapacity = 4096;
StaticDestructor staticDestructors[staticDestructorCapacity];
int staticDestructorCount = 0;

void runStaticDestructors() {
  while (staticDestructorCount > 0) {
    const StaticDestructor &d = staticDestructors[--staticDestructorCount];
    d.function(d.argument);
  }
}
#endif

}  // namespace

#ifdef KESTREL_OWN_STATIC_DESTRUCTORS
extern "C" int __real___cxa_atexit(void (*function)(void *), void *argument, void *dso);

// Registrations run on whatever thread first creates a static object.
extern "C" int __wrap___cxa_atexit(void (*function)(void *), void *argument, void *dso) {
  static std::mutex lock;  // trivially destructible: registers nothing itself
  std::lock_guard<std::mutex> guard(lock);
  if (staticDestructorCount == staticDestructorCapacity) return __real___cxa_atexit(function, argument, dso);
  staticDestructors[staticDestructorCount++] = {function, argument};
  return 0;
}
#endif

namespace {

void onProcessEnd() {
  processEnding = true;
  kestrel::moduleProcessEnd();
}

void registerProcessEnd() {
#ifdef KESTREL_OWN_STATIC_DESTRUCTORS
  __real___cxa_atexit(reinterpret_cast<void (*)(void *)>(onProcessEnd), nullptr, &__dso_handle);
#else
  atexit(onProcessEnd);
#endif
}

// At exit() the handlers registered with atexit run first, the destructors of
// static objects among them; the shared objects' destructors run only after
// them. So the end of the process is noticed by a handler registered at load:
// the open retrieval is stopped while the library is still whole, and the
// destructor below then frees nothing, as on Windows at process detach. At
// dlclose the destructor runs first and the handler after it, with nothing
// left to stop.
__attribute__((constructor)) void onProcessAttach() {
  kestrel::moduleSetUp();
  registerProcessEnd();
}

__attribute__((destructor)) void onProcessDetach() {
  if (processEnding) return;
  kestrel::moduleTearDown();
#ifdef KESTREL_OWN_STATIC_DESTRUCTORS
  runStaticDestructors();
#endif
#ifdef KESTREL_STATIC_CXX_RUNTIME
  // The C++ runtime linked into the module sets aside memory for throwing
  // exceptions when memory is short (about 70 kB) at load and keeps it for
  // good: every load would leak it. Nothing of the module runs after this.
  __gnu_cxx::__freeres();
#endif
}

}  // namespace
