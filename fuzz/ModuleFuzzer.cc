// libFuzzer entry for the whole module: each input is written to a file and
// read through the exports; the decoding lives in ModuleFuzzInput.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
  // The PDF path is this target's: every input is read, none served from the
  // text cache (which has a target of its own). The settings file that says
  // so is the only one in its HOME.
  std::string home = "/tmp/kestrel-module-fuzz-home-" + std::to_string(getpid());
  mkdir(home.c_str(), 0700);
  FILE *settings = fopen((home + "/xpdfrc").c_str(), "w");
  if (settings) {
    fputs("textCache no\n", settings);
    fclose(settings);
  }
  setenv("HOME", home.c_str(), 1);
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
