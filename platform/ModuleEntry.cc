// The shared object's load and unload notifications: the counterpart of the
// process attach and detach calls a Windows module entry point receives.
#include "plugin/ModuleLifetime.h"

#ifdef KESTREL_STATIC_CXX_RUNTIME
namespace __gnu_cxx {
void __freeres() noexcept;  // libstdc++: frees its reserve for exceptions
}
#endif

namespace {

__attribute__((constructor)) void onProcessAttach() { kestrel::moduleSetUp(); }

__attribute__((destructor)) void onProcessDetach() {
  kestrel::moduleTearDown();
#ifdef KESTREL_STATIC_CXX_RUNTIME
  // The C++ runtime linked into the module sets aside memory for throwing
  // exceptions when memory is short (about 70 kB) at load and keeps it for
  // good: every load would leak it. Nothing of the module runs after this.
  __gnu_cxx::__freeres();
#endif
}

}  // namespace
