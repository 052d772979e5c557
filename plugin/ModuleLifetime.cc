// STUB: to be implemented (set-up and teardown).
#include "plugin/ModuleLifetime.h"

namespace kestrel {
void moduleSetUp() {}
void moduleTearDown() {}
}  // namespace kestrel
