// The four functions the host calls. Fields 1 to 10 go to the information
// fields, field 0 to the full-text retrieval.
#include <new>

#include "docinfo/Fields.h"
#include "docinfo/InfoFields.h"
#include "fulltext/TextExchange.h"
#include "hostapi/HostInterface.h"
#include "plugin/ContentPlugin.h"
#include "plugin/FieldTable.h"

using namespace kestrel;

KESTREL_EXPORT int KESTREL_HOSTCALL ContentGetSupportedField(int fieldIndex, char *fieldName, char *units,
                                                             int maxLength) {
  const FieldSpec *field = findField(fieldIndex);
  if (!field) return ft_nomorefields;
  if (field->type == ft_datetime && !dateFieldsOffered.load(std::memory_order_relaxed)) return ft_nomorefields;
  if (maxLength >= 0) boundedCopy(field->name, fieldName, maxLength);
  if (units) units[0] = '\0';
  return field->type;
}

// No exception leaves the module: a field whose reading ran out of memory
// (in the library or the module) is a file error, and the host goes on.
KESTREL_EXPORT int KESTREL_HOSTCALL ContentGetValue(const char *fileName, int fieldIndex, int unitIndex,
                                                    void *fieldValue, int maxLength, int flags) {
  try {
    const FieldSpec *field = findField(fieldIndex);
    if (!field) return ft_nosuchfield;
    if (field->reader == FieldReader::fullText)
      return getFullTextChunk(fileName, unitIndex, static_cast<char *>(fieldValue), maxLength);
    if (flags & CONTENT_DELAYIFSLOW) return ft_delayed;
    return getInfoField(fileName, fieldIndex, fieldValue, maxLength);
  } catch (const std::bad_alloc &) {
    return ft_fileerror;
  }
}

KESTREL_EXPORT int KESTREL_HOSTCALL ContentGetDetectString(char *detect, int maxLength) {
  if (maxLength >= 0) boundedCopy(detectString, detect, maxLength);
  return 0;
}

KESTREL_EXPORT void KESTREL_HOSTCALL ContentSetDefaultParams(ContentDefaultParamStruct *params) {
  if (!params) return;
  uint32_t hi = params->PluginInterfaceVersionHi;
  uint32_t low = params->PluginInterfaceVersionLow;
  dateFieldsOffered.store(hi > 1 || (hi == 1 && low >= 5), std::memory_order_relaxed);
}
