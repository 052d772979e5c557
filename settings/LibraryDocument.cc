/*
 * Opens a document through the library; the regular-file check comes before the library is given
 * the name, and a document that is not usable is freed here.
 */
#include "settings/LibraryDocument.h"

#include <PDFDoc.h>
#include <goo/GooString.h>

#include <new>

#include "platform/FileAccess.h"

namespace kestrel {

std::unique_ptr<PDFDoc> openDocument(const char *fileName) {
  if (!fileName || !platform::isRegularFile(fileName)) return nullptr;
  std::unique_ptr<PDFDoc> document(
      new (std::nothrow) PDFDoc(std::make_unique<GooString>(platform::libraryFileName(fileName))));
  if (!document || !document->isOk()) return nullptr;
  return document;
}

}  // namespace kestrel
