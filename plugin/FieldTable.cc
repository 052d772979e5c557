#include "plugin/FieldTable.h"

#include "hostapi/HostInterface.h"

namespace kestrel {

const char *const fieldNames[fieldCount] = {
    "Text",        "Title",        "Subject",         "Keywords",    "Author",           "Application",
    "PDF Producer", "Number of Pages", "PDF Version", "Creation Date", "Last Modified Date",
};

const int fieldTypes[fieldCount] = {
    ft_fulltext, ft_string,     ft_string,           ft_string,   ft_string,   ft_string,
    ft_string,   ft_numeric_32, ft_numeric_floating, ft_datetime, ft_datetime,
};

const char detectString[] = "EXT=\"PDF\"";

std::atomic<bool> dateFieldsOffered{false};

void boundedCopy(const char *source, char *destination, int size) {
  if (size <= 0 || !destination) return;
  int i = 0;
  if (source) {
    for (; i < size - 1 && source[i] != '\0'; ++i) destination[i] = source[i];
  }
  destination[i] = '\0';
}

}  // namespace kestrel
