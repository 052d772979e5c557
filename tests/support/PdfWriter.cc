#include "support/PdfWriter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace kestrel {
namespace testing {

namespace {

std::string number(double v) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%.6f", v);
  std::string s = buffer;
  // Trim trailing zeros so the content reads naturally.
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

}  // namespace

PdfWriter::PdfWriter() {
  addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");    // 3
  addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");      // 4
  addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>");  // 5
}

int PdfWriter::addObject(const std::string &body) {
  objects.push_back(body);
  return static_cast<int>(objects.size()) + 2;
}

int PdfWriter::addStream(const std::string &dictEntries, const std::string &data) {
  std::string body = "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                     "\nendstream";
  return addObject(body);
}

PdfWriter::Page &PdfWriter::addPage(double width, double height) {
  pages.emplace_back();
  pages.back().width = width;
  pages.back().height = height;
  return pages.back();
}

std::string PdfWriter::build() const {
  // Object numbers: 1 catalog, 2 page tree, 3.. added objects, then per page
  // a page object and a content stream, then the Info dictionary.
  std::vector<std::string> all;
  all.push_back("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  int firstPageObject = static_cast<int>(objects.size()) + 3;
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(firstPageObject + 2 * i) + " 0 R ";
  all.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (const std::string &o : objects) all.push_back(o);
  for (size_t i = 0; i < pages.size(); ++i) {
    const Page &p = pages[i];
    int contentObject = firstPageObject + 2 * static_cast<int>(i) + 1;
    all.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(p.width) + " " + number(p.height) +
                  "] /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R " + p.extraFonts + " >> " +
                  p.extraResources + " >> /Contents " + std::to_string(contentObject) + " 0 R " + p.extraEntries +
                  " >>");
    all.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "\nendstream");
  }
  int infoObject = 0;
  if (!info.empty()) {
    all.push_back(info);
    infoObject = static_cast<int>(all.size());
  }

  std::string out = junkBeforeHeader + "%PDF-" + headerVersion + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < all.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + all[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(all.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(all.size() + 1) + " /Root 1 0 R ";
  if (infoObject) out += "/Info " + std::to_string(infoObject) + " 0 R ";
  out += trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

bool PdfWriter::writeTo(const std::string &path) const {
  std::string bytes = build();
  // With KESTREL_SAVE_TEST_PDFS=DIR every fixture is also kept in DIR, so
  // that bench/compare-builds.sh can compare two builds on them.
  if (const char *keep = getenv("KESTREL_SAVE_TEST_PDFS")) {
    static int saved = 0;
    std::string name = std::filesystem::path(path).filename().string();
    writeFile(std::string(keep) + "/" + std::to_string(getpid()) + "-" + std::to_string(++saved) + "-" + name,
              bytes);
  }
  return writeFile(path, bytes);
}

std::string pdfLiteral(const std::string &bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += static_cast<char>(c);
  }
  return out + ")";
}

std::string pdfHex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

std::string utf16be(const std::string &utf8) {
  std::string out = "\xFE\xFF";
  auto put = [&out](unsigned v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
  };
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    unsigned cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
    else { cp = c & 0x07; n = 4; }
    for (int k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::string showText(const std::string &font, double size, double x, double y, const std::string &text) {
  return "BT /" + font + " " + number(size) + " Tf " + number(x) + " " + number(y) + " Td " + pdfLiteral(text) +
         " Tj ET\n";
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) dir = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

bool writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace testing
}  // namespace kestrel
