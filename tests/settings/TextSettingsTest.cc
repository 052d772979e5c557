/*
 * Tests how text settings are read, resolved and shared with the loaded module. Some tests pass
 * command text straight to a TextSettings through parseConfig; others put an xpdfrc file in a
 * temporary HOME and go through moduleSetUp and moduleTearDown, which fill and clear the shared
 * textSettings, textEncodingMap and globalParams. An encoding is at first only a name and becomes
 * a UnicodeMap in resolveTextEncoding. HOME, the current directory and globalParams belong to the
 * whole process, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <GlobalParams.h>
#include <UnicodeMap.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "plugin/ModuleLifetime.h"
#include "settings/TextSettings.h"
#include "support/PdfWriter.h"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::writeFile;

// An unmapped character gives an empty string. The length is passed explicitly because UCS-2 bytes
// hold NULs: 'A' is 00 41.
std::string mapped(const UnicodeMap *map, Unicode u) {
  char buffer[8];
  int n = map->mapUnicode(u, buffer, sizeof buffer);
  return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

// HOME (and optionally the current directory) pointed elsewhere for one test.
class ScopedHome {
 public:
  // A null home removes the variable. The current directory is only recorded here; a test may
  // chdir afterwards and the destructor goes back.
  explicit ScopedHome(const char *home) {
    const char *old = getenv("HOME");
    hadHome = old != nullptr;
    // Copied, because the setenv or unsetenv below may invalidate what getenv returned.
    if (old) oldHome = old;
    if (home) setenv("HOME", home, 1);
    else unsetenv("HOME");
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) oldCwd = cwd;
  }
  // Declare a ScopedHome after the TempDir it points to: it is then destroyed first, so the
  // process has left the folder before that is deleted.
  ~ScopedHome() {
    if (hadHome) setenv("HOME", oldHome.c_str(), 1);
    else unsetenv("HOME");
    if (!oldCwd.empty() && chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldCwd;
  }

 private:
  bool hadHome;
  std::string oldHome, oldCwd;
};

TEST(TextSettingsTest, DefaultsWithoutASettingsFile) {
  TempDir home;
  ScopedHome scope(home.path().c_str());
  // HOME must already point at the empty folder, because the settings file is read during this
  // call.
  moduleSetUp();
  ASSERT_NE(textSettings, nullptr);
  // What the platform's hosts read: UTF-8 and line feeds on Linux, the ANSI
  // code page and CR LF on Windows.
#if defined(_WIN32)
  EXPECT_EQ(textSettings->getTextEncodingName(), "Latin1");
  EXPECT_EQ(textSettings->getTextEOL(), eolDOS);
  const char *eAcute = "\xE9";
#else
  EXPECT_EQ(textSettings->getTextEncodingName(), "UTF-8");
  EXPECT_EQ(textSettings->getTextEOL(), eolUnix);
  const char *eAcute = "\xC3\xA9";
#endif
  EXPECT_TRUE(textSettings->getTextPageBreaks());
  EXPECT_FALSE(textSettings->getTextKeepTinyChars());
  ASSERT_NE(textEncodingMap(), nullptr);
  EXPECT_EQ(mapped(textEncodingMap(), 0xE9), eAcute);
  moduleTearDown();
  EXPECT_EQ(textSettings, nullptr);
  EXPECT_EQ(textEncodingMap(), nullptr);
  // The module made these parameters itself, as none existed, so it also removes them;
  // ExistingGlobalParamsAreLeftToTheirOwner covers the other case.
  EXPECT_EQ(globalParams, nullptr);
}

TEST(TextSettingsTest, ParsesCommandsAndSkipsEverythingElse) {
  // A row's text and the settings expected after it. Rows that expect the defaults show that a bad
  // line leaves its setting alone; others show that CR LF ends, quoted values and a last line
  // without a line feed are accepted.
  struct Case {
    const char *text;
    const char *encoding;
    TextEOL eol;
    bool pageBreaks, keepTiny;
  } cases[] = {
      {"", defaultTextEncoding, defaultTextEOL, true, false},
      {"textEncoding UTF-8\ntextEOL unix\ntextPageBreaks no\ntextKeepTinyChars yes\n", "UTF-8", eolUnix, false, true},
      {"textEOL mac\r\ntextEncoding \"UCS-2\"\r\n", "UCS-2", eolMac, true, false},
      {"  # textEncoding UTF-8\n#textEOL unix\n\n\t\n", defaultTextEncoding, defaultTextEOL, true, false},
      // malformed: wrong argument counts, bad values, unterminated quote, unknown commands, binary junk
      {"textEncoding\ntextEncoding A B\ntextEOL cr\ntextPageBreaks off\ntextKeepTinyChars 1\n"
       "textEncoding \"UTF-8\ntextEOL\ttextEOL unix\nfontFile x y\nTEXTEOL unix\n\x01\xFF\xFE garbage\n",
       defaultTextEncoding, defaultTextEOL, true, false},
      {"garbage line\ntextEOL unix\nmore garbage here and there\ntextEncoding ASCII7", "ASCII7", eolUnix, true, false},
      {"textEncoding UTF-8\ntextEncoding Latin2\n", "Latin2", defaultTextEOL, true, false},  // the last one wins
  };
  for (const Case &c : cases) {
    TextSettings settings;
    settings.parseConfig(c.text, "/");
    EXPECT_EQ(settings.getTextEncodingName(), c.encoding) << c.text;
    EXPECT_EQ(settings.getTextEOL(), c.eol) << c.text;
    EXPECT_EQ(settings.getTextPageBreaks(), c.pageBreaks) << c.text;
    EXPECT_EQ(settings.getTextKeepTinyChars(), c.keepTiny) << c.text;
  }
}

TEST(TextSettingsTest, CacheCommandsAndTheirMalformedValues) {
  struct Case {
    const char *text;
    bool enabled;
    // Megabytes as written in the file, while the setting is in bytes: 64 is compared as 64 << 20
    // = 67108864. 16777216 is accepted and 99999999999 is not, so the upper bound lies between
    // them.
    uint64_t megabytes;
    const char *folder;
  } cases[] = {
      {"", true, 512, ""},
      {"textCache no\ntextCacheSize 64\ntextCacheFolder /var/tmp/texts\n", false, 64, "/var/tmp/texts"},
      {"textCacheFolder texts\n", true, 512, "/etc/kestrel/texts"},  // from the settings file's folder
      {"textCacheFolder \"my texts\"\ntextCache yes\n", true, 512, "/etc/kestrel/my texts"},
      // malformed: ignored, the defaults stay
      {"textCache off\ntextCacheSize 0\ntextCacheSize -5\ntextCacheSize 12MB\ntextCacheSize 99999999999\n"
       "textCacheSize\ntextCacheFolder\ntextCacheFolder a b\ntextCacheSize +7\n",
       true, 512, ""},
      {"textCacheSize 1\ntextCacheSize 16777216\n", true, 16777216, ""},  // the last one wins
  };
  for (const Case &c : cases) {
    TextSettings settings;
    // The second argument is the base for relative cache folders: "texts" becomes
    // /etc/kestrel/texts, while the absolute /var/tmp/texts stays as it is.
    settings.parseConfig(c.text, "/etc/kestrel");
    const CacheSettings &cache = settings.getCacheSettings();
    EXPECT_EQ(cache.enabled, c.enabled) << c.text;
    EXPECT_EQ(cache.sizeLimit, c.megabytes << 20) << c.text;
    EXPECT_EQ(cache.folder, c.folder) << c.text;
  }
  // The text settings' fingerprint, part of every cached text's key, tells
  // every setting the text depends on apart, and nothing else.
  TextSettings a, b;
  EXPECT_EQ(a.textFingerprint(), b.textFingerprint());
  b.parseConfig("textCache no\ntextCacheFolder /x\n", "/");
  EXPECT_EQ(a.textFingerprint(), b.textFingerprint());
  for (const char *change : {"textEncoding Latin1", "textEOL mac", "textPageBreaks no", "textKeepTinyChars yes"}) {
    // One command per object, so a setting missing from the fingerprint cannot hide behind
    // another.
    TextSettings other;
    other.parseConfig(change, "/");
    EXPECT_NE(other.textFingerprint(), a.textFingerprint()) << change;
  }
}

TEST(TextSettingsTest, ResidentAndPopplerDataEncodingsResolve) {
  globalParams = std::make_unique<GlobalParams>();
  struct Case {
    const char *name;
    Unicode u;
    // A std::string rather than a char pointer, since the UCS-2 bytes of 'A' begin with a NUL that
    // would end a C string.
    std::string bytes;
  } cases[] = {
      {"Latin1", 0xE9, "\xE9"},
      {"ASCII7", 'A', "A"},
      {"Symbol", 0x03B1, "a"},  // Greek alpha
      {"ZapfDingbats", 0x2701, "!"},
      {"UTF-8", 0x20AC, "\xE2\x82\xAC"},
      {"UCS-2", 'A', std::string("\0A", 2)},
      {"UCS-2", 0x1F600, ""},  // outside the BMP: no bytes
      {"Latin2", 0x0141, "\xA3"},
      {"KOI8-R", 0x0416, "\xF6"},
  };
  for (const Case &c : cases) {
    TextSettings settings;
    settings.setTextEncodingName(c.name);
    settings.resolveTextEncoding();
    ASSERT_NE(settings.getTextEncoding(), nullptr) << c.name;
    EXPECT_EQ(mapped(settings.getTextEncoding(), c.u), c.bytes) << c.name;
  }
  TextSettings unknown;
  // An unknown name yields a null map, not a fallback encoding, so users of the map have to check
  // for null.
  unknown.setTextEncodingName("NoSuchEncoding");
  unknown.resolveTextEncoding();
  EXPECT_EQ(unknown.getTextEncoding(), nullptr);
  // Left in place, the parameters would be taken for a host's by a later moduleSetUp and would
  // outlive its moduleTearDown.
  globalParams.reset();
}

TEST(TextSettingsTest, UnicodeMapCommandLoadsAMapFile) {
  globalParams = std::make_unique<GlobalParams>();
  TempDir dir;
  // Unsorted on purpose; a junk line and a code longer than 4 bytes are skipped.
  writeFile(dir.file("my.map"),
            "20ac a4\n0020 007e 20\nnot a map line\n00e9 82\n4e00 4e01 b0a1\n00fc 0102030405\n");
  TextSettings settings;
  settings.parseConfig("unicodeMap MyEncoding my.map\ntextEncoding MyEncoding\n", dir.path());
  settings.resolveTextEncoding();
  const UnicodeMap *map = settings.getTextEncoding();
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->isUnicode());
  EXPECT_EQ(mapped(map, 'A'), "A");
  EXPECT_EQ(mapped(map, 0xE9), "\x82");
  EXPECT_EQ(mapped(map, 0x20AC), "\xA4");
  // The second character of the range 4E00 to 4E01 gets the range's first code plus one: B0A1 + 1
  // = B0A2.
  EXPECT_EQ(mapped(map, 0x4E01), "\xB0\xA2");
  EXPECT_EQ(mapped(map, 0xFC), "");

  // The map is part of what the text depends on: an edited file under the
  // same name makes other texts.
  std::string before = settings.textFingerprint();
  // E9 now maps to 83 instead of 82, while the command text and the encoding's name stay the same.
  writeFile(dir.file("my.map"), "20ac a4\n0020 007e 20\n00e9 83\n");
  TextSettings edited;
  edited.parseConfig("unicodeMap MyEncoding my.map\ntextEncoding MyEncoding\n", dir.path());
  edited.resolveTextEncoding();
  EXPECT_NE(edited.textFingerprint(), before);

  TextSettings missingFile;
  missingFile.parseConfig("unicodeMap Other nowhere.map\ntextEncoding Other\n", dir.path());
  missingFile.resolveTextEncoding();
  EXPECT_EQ(missingFile.getTextEncoding(), nullptr);
  globalParams.reset();
}

TEST(TextSettingsTest, SettingsFileIsLookedUpInHomeThenTheCurrentDirectory) {
  TempDir home, cwd;
  writeFile(home.file("xpdfrc"), "textEncoding Latin2\ntextEOL mac\n");
  writeFile(cwd.file("xpdfrc"), "textEncoding ASCII7\n");
  {
    ScopedHome scope(home.path().c_str());
    moduleSetUp();
    EXPECT_EQ(textSettings->getTextEncodingName(), "Latin2");
    EXPECT_EQ(textSettings->getTextEOL(), eolMac);
    ASSERT_NE(textEncodingMap(), nullptr);
    EXPECT_EQ(mapped(textEncodingMap(), 0x0159), "\xF8");  // r with caron
    moduleTearDown();
  }
  {
    ScopedHome scope(nullptr);
    // With HOME unset the file comes from the current directory. readConfigFile returns the path
    // of the file it read, or an empty string when there was none.
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    TextSettings settings;
    EXPECT_EQ(settings.readConfigFile(), cwd.file("xpdfrc"));
    EXPECT_EQ(settings.getTextEncodingName(), "ASCII7");
  }
  {
    // A directory named xpdfrc is not a settings file.
    TempDir other;
    ASSERT_EQ(mkdir(other.file("xpdfrc").c_str(), 0700), 0);
    ScopedHome scope(other.path().c_str());
    TextSettings settings;
    EXPECT_EQ(settings.readConfigFile(), "");
    EXPECT_EQ(settings.getTextEncodingName(), defaultTextEncoding);
  }
}

TEST(TextSettingsTest, UnknownEncodingStillLoadsAndUnloads) {
  TempDir home;
  writeFile(home.file("xpdfrc"), "textEncoding NoSuchEncoding\ntextPageBreaks no\n");
  ScopedHome scope(home.path().c_str());
  // Several rounds in one process show that a teardown leaves nothing that would upset the next
  // setup. The page break setting shows that the rest of the file still counts when the encoding
  // cannot be resolved.
  for (int round = 0; round < 3; ++round) {
    moduleSetUp();
    EXPECT_EQ(textEncodingMap(), nullptr);
    EXPECT_FALSE(textSettings->getTextPageBreaks());
    moduleTearDown();
  }
}

TEST(TextSettingsTest, ExistingGlobalParamsAreLeftToTheirOwner) {
  TempDir home;
  ScopedHome scope(home.path().c_str());
  globalParams = std::make_unique<GlobalParams>();
  // Kept as a raw pointer to compare identity: setup must not replace the host's object, nor
  // teardown free it.
  GlobalParams *hostParams = globalParams.get();
  moduleSetUp();
  EXPECT_EQ(globalParams.get(), hostParams);
  EXPECT_NE(textEncodingMap(), nullptr);
  moduleTearDown();
  EXPECT_EQ(globalParams.get(), hostParams);
  globalParams.reset();
}

}  // namespace
}  // namespace kestrel
