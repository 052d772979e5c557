// The shared object's load and unload notifications: the counterpart of the
// process attach and detach calls a Windows module entry point receives.
#include <cstdlib>

#include "plugin/ModuleLifetime.h"

#ifdef KESTREL_STATIC_CXX_RUNTIME
namespace __gnu_cxx {
void __freeres() noexcept;  // libstdc++: frees its reserve for exceptions
}
#endif

namespace {

bool processEnding = false;

// At exit() the handlers registered with atexit run first, among them the
// destructors of the library's static objects; the shared objects'
// destructors run only after them. So the end of the process is noticed
// here, registered at load: the open retrieval is stopped while the library
// is still whole, and the destructor below then frees nothing, as on Windows
// at process detach. At dlclose the destructor runs first and this handler
// after it, with nothing left to stop.
void onProcessEnd() {
  processEnding = true;
  kestrel::moduleProcessEnd();
}

__attribute__((constructor)) void onProcessAttach() {
  kestrel::moduleSetUp();
  atexit(onProcessEnd);
}

__attribute__((destructor)) void onProcessDetach() {
  if (processEnding) return;
  kestrel::moduleTearDown();
#ifdef KESTREL_STATIC_CXX_RUNTIME
  // The C++ runtime linked into the module sets aside memory for throwing
  // exceptions when memory is short (about 70 kB) at load and keeps it for
  // good: every load would leak it. Nothing of the module runs after this.
  __gnu_cxx::__freeres();
#endif
}

}  // namespace
