// Fields 1 to 10: the document information dictionary's text entries, the
// page count, the header version and the two dates. Every request opens the
// file anew; nothing is kept between requests.
#pragma once

#include <cstdint>

class Dict;

namespace kestrel {

// Writes the value of field 1..10 of `fileName` into `value`, which holds
// `capacity` bytes, and returns its host type, or ft_fileerror /
// ft_fieldempty. Text is cut to fit; a number or date that does not fit is
// not written and the field answers ft_fieldempty.
int getInfoField(const char *fileName, int fieldIndex, void *value, int capacity);

// Converts the text entry `key` of `info` through textEncodingMap into at
// most 259 bytes and a zero, and at most `capacity` bytes in all, never
// cutting a character in two. False (and nothing written) when the entry is
// not a string, no map is configured or capacity is below 1.
bool getInfoString(Dict *info, const char *key, char *destination, int capacity);

// Converts a PDF date ("D:YYYYMMDDHHmmSSOHH'mm'", every part after the year
// optional) to a FILETIME in UTC at `fileTime`. Returns ft_datetime, or
// ft_fieldempty without writing when the string is not a valid date.
int convertPdfDate(const char *date, int length, void *fileTime);

// The number after the first "%PDF-" in the file's first 1024 bytes; 0 when
// there is none or the file cannot be read.
double readHeaderVersion(const char *fileName);

// The code point a byte of PDFDocEncoding stands for.
uint32_t pdfDocEncodingToUnicode(unsigned char byte);

}  // namespace kestrel
