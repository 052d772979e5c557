// A small PDF writer for test fixtures: exact control over pages, content
// streams, fonts, the Info dictionary and the file's bytes.
#pragma once

#include <string>
#include <vector>

namespace kestrel {
namespace testing {

class PdfWriter {
 public:
  struct Page {
    double width = 612;
    double height = 792;
    std::string content;          // the page's content stream
    std::string extraResources;   // inserted into /Resources << ... >>, e.g. "/XObject << /X1 7 0 R >>"
    std::string extraFonts;       // inserted into /Font << ... >>, e.g. "/T3 9 0 R"
    std::string extraEntries;     // inserted into the page dictionary, e.g. "/Rotate 90"
    std::string contentEntries;   // inserted into the content stream's dictionary, e.g. "/Filter /FlateDecode"
    // Streams (from addStream) that follow the page's own content stream in
    // a /Contents array.
    std::vector<int> moreContents;
  };

  // Standard fonts in every page's resources: /F1 Helvetica, /F2 Courier,
  // /F3 Times-Roman, all WinAnsiEncoding; built-in metrics apply.
  PdfWriter();

  std::string headerVersion = "1.4";  // "%PDF-<headerVersion>"
  std::string junkBeforeHeader;       // bytes written before the header
  // The Info dictionary's body ("<< /Title (x) >>"); empty means no Info entry.
  std::string info;
  std::string catalogExtra;           // inserted into the catalog, e.g. "/Version /1.7"
  std::string trailerExtra;           // inserted into the trailer, e.g. an /Encrypt entry

  // Adds an indirect object with the given body; returns its number.
  int addObject(const std::string &body);
  // Adds a stream object; `dictEntries` go inside << >> besides /Length.
  int addStream(const std::string &dictEntries, const std::string &data);

  Page &addPage(double width = 612, double height = 792);
  std::vector<Page> pages;

  std::string build() const;
  bool writeTo(const std::string &path) const;

 private:
  std::vector<std::string> objects;  // bodies of objects 3..; 1 catalog, 2 pages
};

// A PDF literal string, "(...)" with \, ( and ) escaped; bytes are kept.
std::string pdfLiteral(const std::string &bytes);
// A PDF hex string "<...>" of the bytes.
std::string pdfHex(const std::string &bytes);
// UTF-16BE with the FE FF mark, from UTF-8 text (BMP and surrogate pairs).
std::string utf16be(const std::string &utf8);

// FlateDecode data (a zlib stream) of `prefix`, `unit` repeated `count`
// times and `suffix`. The repeated bytes are never built in memory: they are
// written as matches of 258 bytes, about 13 bits each, so the data is near a
// 160th of what it decodes to.
std::string flateRepeated(const std::string &prefix, const std::string &unit, size_t count,
                          const std::string &suffix = std::string());
// FlateDecode data of any bytes, with matches found through the last position
// of each three-byte sequence. Over flateRepeated's output it gives a second
// layer ("/Filter [/FlateDecode /FlateDecode]") some 150 times smaller again.
std::string flate(const std::string &data);

// "BT /<font> <size> Tf <x> <y> Td (<text>) Tj ET\n"
std::string showText(const std::string &font, double size, double x, double y, const std::string &text);

// A fresh directory removed with its contents when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return dir; }
  std::string file(const std::string &name) const { return dir + "/" + name; }

 private:
  std::string dir;
};

// A temporary folder that is HOME while it lives: the module then finds no
// settings file but one a test writes there. The previous HOME comes back
// when it goes.
class HomeFolder : public TempDir {
 public:
  HomeFolder();
  ~HomeFolder();

 private:
  bool hadHome = false;
  std::string savedHome;
};

bool writeFile(const std::string &path, const std::string &bytes);

// `word` as one word of a POSIX shell command line, in single quotes.
std::string shellQuote(const std::string &word);

}  // namespace testing
}  // namespace kestrel
