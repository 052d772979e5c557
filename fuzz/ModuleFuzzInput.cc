/*
 * Writes the input to disk, because the export takes a file name, then checks each answer as a
 * host would depend on it. The buffer is filled with nonzero bytes before each checked call, so a
 * terminator found there was written by that call. One summary collects the results, and
 * contractKept starts true and can only drop to false.
 */
#include "fuzz/ModuleFuzzInput.h"

#include <cstdio>
#include <cstring>

#include "hostapi/HostInterface.h"
#include "plugin/ContentPlugin.h"

namespace kestrel {
namespace fuzz {

namespace {

constexpr int valueSize = 2049;  // the host's value buffer
constexpr int pieceLimit = 20000;

bool isInfoResult(int r) {
  return r == ft_numeric_32 || r == ft_numeric_floating || r == ft_string || r == ft_datetime ||
         r == ft_fieldempty || r == ft_fileerror || r == ft_nosuchfield;
}

}  // namespace

ModuleRunSummary runModuleFuzzInput(const std::string &path, const uint8_t *data, size_t size) {
  ModuleRunSummary summary;
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return summary;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  char value[valueSize];
  for (int field = 1; field <= 10; ++field) {
    std::memset(value, 0xA5, sizeof value);
    int r = ContentGetValue(path.c_str(), field, 0, value, valueSize, 0);
    summary.fieldResults[field] = r;
    if (!isInfoResult(r)) summary.contractKept = false;
    if (r == ft_string && !std::memchr(value, 0, valueSize)) summary.contractKept = false;
  }

  uint8_t steer = size ? data[size - 1] : 0;
  // An odd last byte picks the stop: 7 gives 7 >> 1 = 3, so the loop ends after three pieces, and
  // 1 ends it before the first call. Even bytes and empty input give -1, which the piece count
  // never equals.
  int abortAfter = steer & 1 ? (steer >> 1) % 8 : -1;
  long offset = 0;
  for (;;) {
    if (summary.pieces == abortAfter || summary.pieces == pieceLimit) break;
    std::memset(value, 0xA5, sizeof value);
    int r = ContentGetValue(path.c_str(), 0, static_cast<int>(offset), value, valueSize, 0);
    summary.textResult = r;
    if (r != ft_fulltext) {
      if (r != ft_fieldempty && r != ft_fileerror) summary.contractKept = false;
      break;
    }
    const void *end = std::memchr(value, 0, valueSize);
    if (!end) {
      summary.contractKept = false;
      break;
    }
    long length = static_cast<const char *>(end) - value;
    if (length == 0) break;  // an empty piece ends the host's loop
    // The running total is also the unit index of the next call.
    offset += length;
    ++summary.pieces;
  }
  summary.textBytes = offset;
  // Abandoned or not, end it, so the next input starts a retrieval of its own
  // (without an open one this does nothing).
  ContentGetValue(path.c_str(), 0, -1, value, valueSize, 0);
  return summary;
}

}  // namespace fuzz
}  // namespace kestrel
