// Field 0: the document's full text, handed to the host piece by piece by a
// worker thread in lock-step with the host's calls.
#pragma once

#include <cstdint>

namespace kestrel {

// The handler of field 0 in ContentGetValue. Unit index -1 aborts.
int getFullTextChunk(const char *fileName, int unitIndex, char *value);

// Ends an open retrieval (abort and wait for the worker); used at unload.
void endOpenRetrieval();

}  // namespace kestrel
