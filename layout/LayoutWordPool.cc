// STUB: to be implemented (word pool).
#include "layout/LayoutWordPool.h"

namespace kestrel {
LayoutWordPool::~LayoutWordPool() {}
int LayoutWordPool::bucketOf(double) { return 0; }
void LayoutWordPool::addWord(LayoutWord *) {}
}  // namespace kestrel
