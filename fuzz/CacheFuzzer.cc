// libFuzzer entry for the text cache's reader: each input is a database file,
// damaged pages and entries of a sound one (the seeds); the decoding lives in
// CacheFuzzInput.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/CacheFuzzInput.h"

namespace {

std::string folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char pattern[] = "/tmp/kestrel-cache-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) abort();
  folder = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!kestrel::fuzz::runCacheFuzzInput(folder, data, size).contractKept) __builtin_trap();
  return 0;
}
