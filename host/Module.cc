/*
 * Binds a plug-in's exports at run time and turns the raw values they write into printable text. A
 * successful load leaves the value function, the field list and the detection string in the
 * object; getValue then passes requests on by field index, and unload drops all of it again. The
 * result code of getValue also tells formatValue how to read the buffer, so the two are used as a
 * pair. Codes without a value become words, and dates go through formatFileTime.
 */
#include "host/Module.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/ModuleLoader.h"
#include "platform/ProcessPath.h"

namespace kestrel {
namespace host {

bool Module::load(const std::string &path, std::string *error) {
  // A second load starts from an empty object; otherwise the new fields would be appended to the
  // old ones and shift the indexes.
  unload();
  handle = platform::loadModule(path, error);
  if (!handle) return false;
  auto setDefaultParams = reinterpret_cast<SetDefaultParams>(platform::findExport(handle, "ContentSetDefaultParams"));
  auto getSupportedField =
      reinterpret_cast<GetSupportedField>(platform::findExport(handle, "ContentGetSupportedField"));
  auto getDetectString = reinterpret_cast<GetDetectString>(platform::findExport(handle, "ContentGetDetectString"));
  getValueFunction = reinterpret_cast<GetValue>(platform::findExport(handle, "ContentGetValue"));
  // These two exports are required, while the default parameters and the detection string are
  // skipped if absent. Unloading here returns the object to its empty state before the failure is
  // reported.
  if (!getSupportedField || !getValueFunction) {
    *error = "not a content plug-in (ContentGetSupportedField or ContentGetValue missing)";
    unload();
    return false;
  }

  if (setDefaultParams) {
    // A Linux host states its own record size (a 4096-byte path).
    union {
      // The declared record takes 272 bytes, but the stated size is 4108: 12 bytes of leading
      // fields plus a 4096-byte path. The union provides storage for the full stated size.
      ContentDefaultParamStruct record;
      char bytes[4108];
    } params;
    memset(&params, 0, sizeof params);
    params.record.size = sizeof params;
    params.record.PluginInterfaceVersionLow = 50;
    params.record.PluginInterfaceVersionHi = 1;
    setDefaultParams(&params.record);
  }

  // Fields are stored without gaps until the first type of 0 or below, so a position in fieldList
  // is also the index ContentGetValue expects. Leaving an entry out here would break that match.
  // The units text is received because the call needs a buffer for it, then dropped.
  for (int i = 0;; ++i) {
    char name[256] = {0};
    char units[256] = {0};
    int type = getSupportedField(i, name, units, sizeof name);
    if (type <= 0) break;
    // Ends the name even if the module filled the buffer to its last byte.
    name[sizeof name - 1] = '\0';
    fieldList.push_back(Field{name, type});
  }

  if (getDetectString) {
    char buffer[2048] = {0};
    getDetectString(buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    detect = buffer;
  }
  return true;
}

// The function pointer leads into the module's code, so it must not outlive the handle; once it is
// null, getValue answers by itself.
void Module::unload() {
  platform::unloadModule(handle);
  handle = nullptr;
  getValueFunction = nullptr;
  fieldList.clear();
  detect.clear();
}

// Exact, case-sensitive comparison; with duplicate names the first one wins.
int Module::findField(const std::string &name) const {
  for (size_t i = 0; i < fieldList.size(); ++i)
    if (fieldList[i].name == name) return static_cast<int>(i);
  return -1;
}

// With no module loaded the answer is ft_fileerror, the same as for a file the module cannot read.
int Module::getValue(const std::string &fileName, int fieldIndex, int unitIndex, void *value, int flags) const {
  if (!getValueFunction) return ft_fileerror;
  return getValueFunction(fileName.c_str(), fieldIndex, unitIndex, value, valueBufferSize, flags);
}

// Adds a slash only where the directory lacks a separator: "/opt/k" gives "/opt/k/" plus the file
// name, while "/" gets no second slash.
std::string defaultModulePath() {
  std::string dir = platform::executableDirectory();
  if (dir.empty()) return moduleFileName;
  return dir + (dir.back() == '/' || dir.back() == '\\' ? "" : "/") + moduleFileName;
}

std::string resultWord(int code) {
  switch (code) {
    case ft_fieldempty: return "(empty)";
    case ft_fileerror: return "(file error)";
    case ft_nosuchfield: return "(no such field)";
    case ft_delayed: return "(delayed)";
    default: return "(result " + std::to_string(code) + ")";
  }
}

// Splits the ticks into whole seconds, moved from the 1601 epoch to 1970, and a fraction. Zero
// ticks give day -134774, which comes out as 1601-01-01T00:00:00Z.
std::string formatFileTime(uint64_t ticks) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  int64_t seconds = static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
  int64_t fraction = static_cast<int64_t>(ticks % 10000000ULL);
  int64_t days = seconds / 86400, rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 leave a negative rest. One second before
  // 1970 gives day 0 and rest -1, corrected to day -1 and 86399, or 23:59:59 on 1969-12-31.
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  // Counts days from 0000-03-01, so that a leap day is the last day of its counting year, and
  // splits them into 400-year eras of 146097 days.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are numbered from March as 0, so 10 and 11 are January and February, which belong to
  // the next calendar year; hence the 1 added to the year below.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  char out[64];
  int n = snprintf(out, sizeof out, "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64
                   ":%02" PRId64, year, month, day, rest / 3600, rest / 60 % 60, rest % 60);
  // The fraction appears only when it is not zero, with leading zeros: a remainder of 5000 ticks
  // prints as ".0005000".
  if (fraction) snprintf(out + n, sizeof out - n, ".%07" PRId64, fraction);
  return std::string(out) + "Z";
}

// For a successful call the result is the field type and selects how the bytes are read. Numbers
// and dates are copied out with memcpy because the byte buffer need not be aligned for them.
std::string formatValue(int result, const void *value) {
  const char *bytes = static_cast<const char *>(value);
  switch (result) {
    case ft_string:
    case ft_fulltext:
      // The bound keeps the scan inside the buffer even if the text has no terminating zero.
      return std::string(bytes, strnlen(bytes, valueBufferSize - 1));
    case ft_numeric_32: {
      int32_t number;
      memcpy(&number, value, sizeof number);
      return std::to_string(number);
    }
    case ft_numeric_floating: {
      double number;
      memcpy(&number, value, sizeof number);
      char out[64];
      snprintf(out, sizeof out, "%.10g", number);
      return out;
    }
    case ft_datetime: {
      // The low half comes first: parts of 0 and 1 make 4294967296 ticks, or
      // 1601-01-01T00:07:09.4967296Z.
      uint32_t parts[2];
      memcpy(parts, value, sizeof parts);
      return formatFileTime(static_cast<uint64_t>(parts[1]) << 32 | parts[0]);
    }
    default:
      return resultWord(result);
  }
}

}  // namespace host
}  // namespace kestrel
