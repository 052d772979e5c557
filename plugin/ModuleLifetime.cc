#include "plugin/ModuleLifetime.h"

#include <GlobalParams.h>

#include "base/Memory.h"
#include "fulltext/TextExchange.h"
#include "settings/LibraryDiagnostics.h"
#include "settings/TextSettings.h"
#include "textcache/TextCache.h"

namespace kestrel {

namespace {

// Whether set-up created the library's global parameters. The module links
// its own copy of the library, whose parameters nobody else sees; built
// against the system's shared library, the module shares them with a host
// process that uses the library itself and may have made them before us:
// those stay.
bool ownsGlobalParams = false;

}  // namespace

void moduleSetUp() {
  if (textSettings) return;  // already set up
  installDiagnostics();
  // Loading never ends the host: without the memory for the set-up, the
  // module loads with the full text refused (ft_fileerror), and the
  // information fields answer what they can.
  try {
    if (!globalParams) {
      globalParams = std::make_unique<GlobalParams>();
      ownsGlobalParams = true;
    }
    TextSettings *settings = layoutNew<TextSettings>();
    try {
      settings->readConfigFile();
      settings->resolveTextEncoding();
    } catch (const std::bad_alloc &) {
      delete settings;
      throw;
    }
    textSettings = settings;
    textCache = new TextCache(settings->getCacheSettings());
    allowRetrievals();
  } catch (const std::bad_alloc &) {
    endRetrievals();
  }
}

void moduleTearDown() {
  // A worker still running uses the settings and the global parameters.
  endRetrievals();
  // The cache's writer finishes what it is storing.
  delete textCache;
  textCache = nullptr;
  delete textSettings;
  textSettings = nullptr;
  if (ownsGlobalParams) {
    globalParams.reset();
    ownsGlobalParams = false;
  }
  removeDiagnostics();
}

void moduleProcessEnd() {
  endRetrievalsAtProcessEnd();
  // Nobody waits for the writer: a store cut short leaves the database as
  // it was before it.
  if (textCache) textCache->stopAtProcessEnd();
}

}  // namespace kestrel
