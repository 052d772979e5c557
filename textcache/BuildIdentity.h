// Which build of the module is running: texts made by another build (other
// code, other libraries) may differ, so the cache keeps them apart.
#pragma once

namespace kestrel {

const char *moduleBuildIdentity();

}  // namespace kestrel
