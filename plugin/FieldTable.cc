/*
 * Defines the detection expression, the date gate and the bounded copy.
 */
#include "plugin/FieldTable.h"

namespace kestrel {

const char detectString[] = "EXT=\"PDF\"";

std::atomic<bool> dateFieldsOffered{false};

void boundedCopy(const char *source, char *destination, int size) {
  if (size <= 0 || !destination) return;
  int i = 0;
  if (source) {
    // Stops one short for the zero: size 4 turns "Title" into "Tit".
    for (; i < size - 1 && source[i] != '\0'; ++i) destination[i] = source[i];
  }
  destination[i] = '\0';
}

}  // namespace kestrel
