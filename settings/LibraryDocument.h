// Opening a document through the library, the same way for every field.
#pragma once

#include <memory>

class PDFDoc;

namespace kestrel {

// The document in `fileName` (the host's name), without passwords; null when
// it is not a regular file (a FIFO would block the host) or the library
// cannot use it. Diagnostics go to the caller's DiagnosticsScope.
std::unique_ptr<PDFDoc> openDocument(const char *fileName);

}  // namespace kestrel
