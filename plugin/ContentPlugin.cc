// STUB: to be implemented (the four exports).
#include "platform/HostInterface.h"

KESTREL_EXPORT int KESTREL_HOSTCALL ContentGetSupportedField(int, char *, char *, int) { return 0; }
KESTREL_EXPORT int KESTREL_HOSTCALL ContentGetValue(const char *, int, int, void *, int, int) { return -1; }
KESTREL_EXPORT int KESTREL_HOSTCALL ContentGetDetectString(char *, int) { return 0; }
KESTREL_EXPORT void KESTREL_HOSTCALL ContentSetDefaultParams(ContentDefaultParamStruct *) {}
