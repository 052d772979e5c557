// STUB: to be implemented (full-text retrieval).
#include "fulltext/TextExchange.h"

#include "platform/HostInterface.h"

namespace kestrel {
int getFullTextChunk(const char *, int, char *) { return ft_fieldempty; }
void endOpenRetrieval() {}
}  // namespace kestrel
