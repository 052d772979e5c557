// The fields the module offers: one row per field, in the host's order, with
// its name, host type and how its value is read. The exports list and
// dispatch the fields from it; the information fields read their rows.
#pragma once

#include "hostapi/HostInterface.h"

namespace kestrel {

enum class FieldReader {
  fullText,       // the document's text, value by value (fulltext/)
  infoText,       // a text entry of the information dictionary
  pageCount,      // the number of pages
  headerVersion,  // the number in the %PDF- header
  infoDate,       // a date entry of the information dictionary, as a file time
};

struct FieldSpec {
  int index;  // the host's field index: the row's position
  const char *name;
  int type;
  FieldReader reader;
  const char *infoKey;  // the entry of the information dictionary, if any
};

constexpr FieldSpec fieldTable[] = {
    {0, "Text", ft_fulltext, FieldReader::fullText, nullptr},
    {1, "Title", ft_string, FieldReader::infoText, "Title"},
    {2, "Subject", ft_string, FieldReader::infoText, "Subject"},
    {3, "Keywords", ft_string, FieldReader::infoText, "Keywords"},
    {4, "Author", ft_string, FieldReader::infoText, "Author"},
    {5, "Application", ft_string, FieldReader::infoText, "Creator"},
    {6, "PDF Producer", ft_string, FieldReader::infoText, "Producer"},
    {7, "Number of Pages", ft_numeric_32, FieldReader::pageCount, nullptr},
    {8, "PDF Version", ft_numeric_floating, FieldReader::headerVersion, nullptr},
    {9, "Creation Date", ft_datetime, FieldReader::infoDate, "CreationDate"},
    {10, "Last Modified Date", ft_datetime, FieldReader::infoDate, "ModDate"},
};
constexpr int fieldCount = sizeof fieldTable / sizeof fieldTable[0];

constexpr bool indexesArePositions() {
  for (int i = 0; i < fieldCount; ++i)
    if (fieldTable[i].index != i) return false;
  return true;
}
static_assert(indexesArePositions(), "a field's index is its row");

// The row of a field index, or null.
constexpr const FieldSpec *findField(int index) {
  return index >= 0 && index < fieldCount ? &fieldTable[index] : nullptr;
}

}  // namespace kestrel
