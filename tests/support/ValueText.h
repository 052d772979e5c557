// The full text as a host that wants it once puts it together from the
// values of field 0: each value after the first without the start that
// repeats the end of the value before (hostapi/ValueOverlap.h).
#pragma once

#include <cstddef>
#include <string>

#include "hostapi/ValueOverlap.h"

namespace kestrel {
namespace testing {

class ValueText {
 public:
  // `capacity`: the buffer size the values were asked with.
  explicit ValueText(int capacity = 2049) : limit(valueLimit(capacity)) {}

  void add(const char *value, size_t length) {
    size_t repeated =
        started ? static_cast<size_t>(repeatedLength(previous.data(), static_cast<int>(previous.size()), limit)) : 0;
    if (repeated > length) repeated = length;
    joined.append(value + repeated, length - repeated);
    previous.assign(value, length);
    started = true;
  }
  void add(const std::string &value) { add(value.data(), value.size()); }

  const std::string &text() const { return joined; }

 private:
  int limit;
  bool started = false;
  std::string previous;
  std::string joined;
};

}  // namespace testing
}  // namespace kestrel
