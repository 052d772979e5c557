// Calendar time to file time, with the behaviour of the platform's
// SystemTimeToFileTime: 100-ns intervals since 1601-01-01 UTC.
#pragma once

#include <cstdint>

namespace kestrel {

struct SystemTime {
  uint16_t year;
  uint16_t month;      // 1..12
  uint16_t dayOfWeek;  // ignored
  uint16_t day;        // 1..days in month
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// Laid out as the host expects it: low 32 bits first.
struct FileTime {
  uint32_t lowDateTime;
  uint32_t highDateTime;
};

// Accepts year 1601..30827, month 1..12, a day within its month (leap years
// counted), hour < 24, minute and second < 60, milliseconds < 1000.
// Writes nothing and returns false for anything else.
bool systemTimeToFileTime(const SystemTime *systemTime, FileTime *fileTime);

}  // namespace kestrel
