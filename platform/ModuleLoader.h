// Loading a plug-in module and finding its exports, as a file manager does.
#pragma once

#include <string>

namespace kestrel {
namespace platform {

// Null on failure, with the system's reason in `error`.
void *loadModule(const std::string &path, std::string *error);
// The address of an export, or null.
void *findExport(void *module, const char *name);
void unloadModule(void *module);

}  // namespace platform
}  // namespace kestrel
