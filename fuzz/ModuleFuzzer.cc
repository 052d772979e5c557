// libFuzzer entry for the whole module: each input is written to a file and
// read through the exports; the decoding lives in ModuleFuzzInput.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/ModuleFuzzInput.h"
#include "hostapi/HostInterface.h"
#include "plugin/ContentPlugin.h"
#include "plugin/ModuleLifetime.h"

namespace {

std::string path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  path = "/tmp/kestrel-module-fuzz-" + std::to_string(getpid()) + ".pdf";
  kestrel::moduleSetUp();
  ContentDefaultParamStruct params = {};
  params.size = sizeof params;
  params.PluginInterfaceVersionHi = 1;
  params.PluginInterfaceVersionLow = 50;
  ContentSetDefaultParams(&params);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrel::fuzz::ModuleRunSummary summary = kestrel::fuzz::runModuleFuzzInput(path, data, size);
  if (!summary.contractKept) __builtin_trap();
  return 0;
}
