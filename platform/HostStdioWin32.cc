// The host program prints the module's bytes as they are: the C runtime's
// text mode would put a carriage return before every line feed.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

struct BinaryStandardOutput {
  BinaryStandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
} binaryStandardOutput;

}  // namespace
