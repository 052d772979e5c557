// libFuzzer entry for the layout engine; the decoding lives in LayoutFuzzInput.
#include <cstddef>
#include <cstdint>

#include "fuzz/LayoutFuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kestrel::fuzz::layoutFuzzSetUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrel::fuzz::runLayoutFuzzInput(data, size);
  return 0;
}
