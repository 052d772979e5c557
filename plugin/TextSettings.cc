// STUB: defaults only; file reading and map resolution to be implemented.
#include "plugin/TextSettings.h"

namespace kestrel {

struct TextSettings::UserMaps {};

TextSettings *textSettings = nullptr;

TextSettings::TextSettings()
    : textEncodingName("Latin1"), textEOL(eolDOS), textPageBreaks(true), textKeepTinyChars(false), userMaps(nullptr) {}
TextSettings::~TextSettings() { delete userMaps; }
std::string TextSettings::readConfigFile() { return std::string(); }
void TextSettings::parseConfig(const std::string &, const std::string &) {}
void TextSettings::resolveTextEncoding() {}

const UnicodeMap *textEncodingMap() { return textSettings ? textSettings->getTextEncoding() : nullptr; }

}  // namespace kestrel
