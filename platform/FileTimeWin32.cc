#include "platform/FileTime.h"

#include <windows.h>

namespace kestrel {

namespace {

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The documented limits of SystemTimeToFileTime, checked here as well: some
// implementations of the call (wine's) accept days past the end of a month
// or years outside the range, and the module answers the same everywhere.
bool isValid(const SystemTime *st) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (st->year < 1601 || st->year > 30827 || st->month < 1 || st->month > 12) return false;
  int monthDays = st->month == 2 && isLeapYear(st->year) ? 29 : days[st->month - 1];
  if (st->day < 1 || st->day > monthDays) return false;
  return st->hour <= 23 && st->minute <= 59 && st->second <= 59 && st->milliseconds <= 999;
}

}  // namespace

bool systemTimeToFileTime(const SystemTime *st, FileTime *ft) {
  if (!st || !ft || !isValid(st)) return false;
  SYSTEMTIME in;
  in.wYear = st->year;
  in.wMonth = st->month;
  in.wDayOfWeek = st->dayOfWeek;
  in.wDay = st->day;
  in.wHour = st->hour;
  in.wMinute = st->minute;
  in.wSecond = st->second;
  in.wMilliseconds = st->milliseconds;
  FILETIME out;
  if (!SystemTimeToFileTime(&in, &out)) return false;
  ft->lowDateTime = out.dwLowDateTime;
  ft->highDateTime = out.dwHighDateTime;
  return true;
}

}  // namespace kestrel
