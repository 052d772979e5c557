/*
 * Wraps the dynamic linker's calls; a null module finds nothing and unloads nothing.
 */
#include "platform/ModuleLoader.h"

#include <dlfcn.h>

namespace kestrel {
namespace platform {

void *loadModule(const std::string &path, std::string *error) {
  // RTLD_LOCAL keeps the module's symbols out of the lookups of modules loaded later.
  void *module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!module) {
    const char *why = dlerror();
    *error = why ? why : "cannot load";
  }
  return module;
}

void *findExport(void *module, const char *name) { return module ? dlsym(module, name) : nullptr; }

void unloadModule(void *module) {
  if (module) dlclose(module);
}

}  // namespace platform
}  // namespace kestrel
