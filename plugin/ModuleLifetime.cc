#include "plugin/ModuleLifetime.h"

#include <GlobalParams.h>

#include "base/Memory.h"
#include "fulltext/TextExchange.h"
#include "settings/LibraryDiagnostics.h"
#include "settings/TextSettings.h"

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
  if (!globalParams) {
    globalParams = std::make_unique<GlobalParams>();
    ownsGlobalParams = true;
  }
  textSettings = layoutNew<TextSettings>();
  textSettings->readConfigFile();
  textSettings->resolveTextEncoding();
  allowRetrievals();
}

void moduleTearDown() {
  // A worker still running uses the settings and the global parameters.
  endRetrievals();
  delete textSettings;
  textSettings = nullptr;
  if (ownsGlobalParams) {
    globalParams.reset();
    ownsGlobalParams = false;
  }
  removeDiagnostics();
}

void moduleProcessEnd() { endRetrievals(); }

}  // namespace kestrel
