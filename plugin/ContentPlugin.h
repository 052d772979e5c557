// The four functions the module exports to the host, with the host's calling
// convention. Tests and tools that link the module's code call them directly.
#pragma once

#include "hostapi/HostInterface.h"

KESTREL_EXPORT int KESTREL_HOSTCALL ContentGetSupportedField(int fieldIndex, char *fieldName, char *units,
                                                             int maxLength);
KESTREL_EXPORT int KESTREL_HOSTCALL ContentGetValue(const char *fileName, int fieldIndex, int unitIndex,
                                                    void *fieldValue, int maxLength, int flags);
KESTREL_EXPORT int KESTREL_HOSTCALL ContentGetDetectString(char *detect, int maxLength);
KESTREL_EXPORT void KESTREL_HOSTCALL ContentSetDefaultParams(ContentDefaultParamStruct *params);
