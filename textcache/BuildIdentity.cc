/*
 * Hands out this build's identity, a string fixed at compile time.
 */
#include "textcache/BuildIdentity.h"

#include "BuildIdentityDigest.h"

namespace kestrel {

const char *moduleBuildIdentity() { return KESTREL_BUILD_IDENTITY; }

}  // namespace kestrel
