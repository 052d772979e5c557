/*
 * Checks a calendar time field by field, then counts whole days since 1601 and turns them into
 * seconds and 100-ns ticks.
 */
#include "platform/FileTime.h"

namespace kestrel {

namespace {

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1601-01-01 to the first day of the given year.
int64_t daysBeforeYear(int year) {
  // 1601 opens a 400-year leap cycle, so plain divisions count the leap days passed: for 1605, y
  // is 4 and the result 1460 + 1 days, the extra one from 1604.
  int64_t y = year - 1601;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

}  // namespace

bool systemTimeToFileTime(const SystemTime *st, FileTime *ft) {
  if (!st || !ft) return false;
  if (st->year < 1601 || st->year > 30827) return false;
  if (st->month < 1 || st->month > 12) return false;
  // The month must have passed its check first, as daysInMonth uses it to index its table.
  if (st->day < 1 || st->day > daysInMonth(st->year, st->month)) return false;
  if (st->hour > 23 || st->minute > 59 || st->second > 59 || st->milliseconds > 999) return false;

  int64_t days = daysBeforeYear(st->year);
  for (int m = 1; m < st->month; ++m) days += daysInMonth(st->year, m);
  days += st->day - 1;
  int64_t seconds = ((days * 24 + st->hour) * 60 + st->minute) * 60 + st->second;
  uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000ULL + static_cast<uint64_t>(st->milliseconds) * 10000ULL;
  ft->lowDateTime = static_cast<uint32_t>(ticks);
  ft->highDateTime = static_cast<uint32_t>(ticks >> 32);
  return true;
}

}  // namespace kestrel
