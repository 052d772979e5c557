// The shared object's load and unload notifications: the counterpart of the
// process attach and detach calls a Windows module entry point receives.
#include "plugin/ModuleLifetime.h"

namespace {

__attribute__((constructor)) void onProcessAttach() { kestrel::moduleSetUp(); }

__attribute__((destructor)) void onProcessDetach() { kestrel::moduleTearDown(); }

}  // namespace
