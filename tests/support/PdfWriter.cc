/*
 * Makes the PDF fixtures and helper data of the tests. PdfWriter collects object bodies and pages,
 * and build turns them into one byte string, numbering the objects by position and recording their
 * offsets for the cross-reference table as it appends; writeTo stores the result. Text and streams
 * come from the string helpers and from a small deflate encoder, whose flate and flateRepeated
 * share BitWriter, the fixed Huffman codes and the Adler checksum. TempDir and HomeFolder undo
 * their changes when destroyed.
 */
#include "support/PdfWriter.h"

#include <cstdint>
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
  // Fixed notation, because PDF numbers have no exponent form. 72 becomes "72.000000" and is cut
  // to "72"; the point stops the loop, so 100 keeps its zeros.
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
  // These three must be added first and in this order, since build's page resources name them as
  // objects 3, 4 and 5.
  addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");    // 3
  addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");      // 4
  addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>");  // 5
}

int PdfWriter::addObject(const std::string &body) {
  objects.push_back(body);
  // Objects 1 and 2 are the catalog and the page tree, so the first added object gets 1 + 2 = 3.
  // Later objects and pages come behind it and do not change its number.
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
  // With the three fonts alone this is 6: page 0 is object 6 with its content in 7, page 1 is
  // object 8 with its content in 9. The pushes below must keep this order, since an object's
  // number is its place in all.
  int firstPageObject = static_cast<int>(objects.size()) + 3;
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(firstPageObject + 2 * i) + " 0 R ";
  all.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (const std::string &o : objects) all.push_back(o);
  for (size_t i = 0; i < pages.size(); ++i) {
    const Page &p = pages[i];
    int contentObject = firstPageObject + 2 * static_cast<int>(i) + 1;
    std::string contents = std::to_string(contentObject) + " 0 R";
    if (!p.moreContents.empty()) {
      contents = "[" + contents;
      for (int more : p.moreContents) contents += " " + std::to_string(more) + " 0 R";
      contents += "]";
    }
    all.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(p.width) + " " + number(p.height) +
                  "] /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R " + p.extraFonts + " >> " +
                  p.extraResources + " >> /Contents " + contents + " " + p.extraEntries + " >>");
    // The content is stored as it is, so with a filter named in contentEntries it has to be
    // encoded already.
    all.push_back("<< " + p.contentEntries + " /Length " + std::to_string(p.content.size()) + " >>\nstream\n" +
                  p.content + "\nendstream");
  }
  int infoObject = 0;
  if (!info.empty()) {
    all.push_back(info);
    // Read after the push, as object numbers start at 1; 0 stands for no Info dictionary.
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
    // A cross-reference entry has to be exactly 20 bytes, line end included, which is why a space
    // stands before the line feed.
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
    // Process id and counter keep equally named fixtures apart, as in 4711-1-fixture.pdf and
    // 4711-2-fixture.pdf.
    writeFile(std::string(keep) + "/" + std::to_string(getpid()) + "-" + std::to_string(++saved) + "-" + name,
              bytes);
  }
  return writeFile(path, bytes);
}

std::string pdfLiteral(const std::string &bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    // A raw carriage return inside a literal string would be read as a line feed.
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
  // The byte order mark tells a PDF reader that the string is UTF-16BE.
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
      // Beyond the BMP a surrogate pair is needed: U+1F600 leaves F600, whose upper bits 3D give
      // D83D and whose lower ten bits 200 give DE00.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

namespace {

// Deflate's bit order: values least significant bit first, Huffman codes
// most significant bit first.
class BitWriter {
 public:
  // value must have no bits set above count, or they would spill into what follows. At most 7 bits
  // wait between calls, so up to 25 more fit in the buffer.
  void bits(uint32_t value, int count) {
    buffer |= value << filled;
    filled += count;
    while (filled >= 8) {
      out += static_cast<char>(buffer & 0xFF);
      buffer >>= 8;
      filled -= 8;
    }
  }
  void code(uint32_t value, int length) {
    uint32_t reversed = 0;
    // Reversed, because bits sends the low end first and a Huffman code has to start with its
    // highest bit: 0x30 in 8 bits becomes 0x0C.
    for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
    bits(reversed, length);
  }
  std::string finish() {
    if (filled > 0) bits(0, 8 - filled);
    return out;
  }

 private:
  std::string out;
  uint32_t buffer = 0;
  int filled = 0;
};

// Symbols in the fixed Huffman codes of a deflate block of type 1.
void fixedSymbol(BitWriter &w, int symbol) {
  // 'A' (65) becomes 0x71 in 8 bits, 200 becomes 0x1C8 in 9, and the end mark 256 becomes 0 in 7.
  if (symbol < 144) w.code(0x30 + symbol, 8);
  else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
  else if (symbol < 280) w.code(symbol - 256, 7);
  else w.code(0xC0 + symbol - 280, 8);
}

// Takes lengths of 3 to 258 and distances of 1 to 32768. Each is sent as the largest base not
// above it, plus the difference in extra bits: length 20 is symbol 269 (base 19) with 1 in two
// bits, distance 100 is code 13 (base 97) with 3 in five bits.
void fixedMatch(BitWriter &w, int length, int distance) {
  static const int lengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const int distanceBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                     193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  int l = 28;
  while (lengthBase[l] > length) --l;
  fixedSymbol(w, 257 + l);
  w.bits(length - lengthBase[l], lengthExtra[l]);
  int d = 29;
  while (distanceBase[d] > distance) --d;
  w.code(d, 5);
  w.bits(distance - distanceBase[d], d < 4 ? 0 : d / 2 - 1);
}

constexpr uint32_t adlerBase = 65521;

uint32_t adler32(uint32_t adler, const std::string &bytes) {
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  for (unsigned char c : bytes) {
    a = (a + c) % adlerBase;
    b = (b + a) % adlerBase;
  }
  return a | (b << 16);
}

// The checksum of two pieces from theirs, as zlib's adler32_combine.
uint32_t adler32Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
  uint64_t rem = secondLength % adlerBase;
  uint64_t a = first & 0xFFFF;
  uint64_t b = (rem * a) % adlerBase;
  // Both checksums started at 1, so one 1 is taken off. b gains the first piece's a, less that 1,
  // for each byte of the second piece. adlerBase is added to keep the unsigned values from going
  // below zero.
  a += (second & 0xFFFF) + adlerBase - 1;
  b += (first >> 16) + (second >> 16) + adlerBase - rem;
  a %= adlerBase;
  b %= adlerBase;
  return static_cast<uint32_t>(a | (b << 16));
}

// The checksum is that of the uncompressed data and goes out highest byte first.
std::string zlibWrap(const std::string &deflated, uint32_t adler) {
  std::string out = "\x78\x01" + deflated;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  return out;
}

}  // namespace

// Encodes prefix, count copies of unit and suffix without building the data. The unit may be at
// most 32768 bytes long, since its length is the match distance.
std::string flateRepeated(const std::string &prefix, const std::string &unit, size_t count,
                          const std::string &suffix) {
  BitWriter w;
  w.bits(1, 1);  // the last block
  w.bits(1, 2);  // fixed codes
  for (unsigned char c : prefix) fixedSymbol(w, c);
  if (count > 0 && !unit.empty()) {
    for (unsigned char c : unit) fixedSymbol(w, c);
    // Every further copy comes from unit.size() bytes back.
    uint64_t rest = static_cast<uint64_t>(count - 1) * unit.size();
    int distance = static_cast<int>(unit.size());
    if (rest < 3) {
      // Too few bytes for a match, as with "a" three times: one copy is out and two bytes remain.
      for (uint64_t i = 0; i < rest; ++i) fixedSymbol(w, static_cast<unsigned char>(unit[i % unit.size()]));
      rest = 0;
    }
    while (rest > 0) {
      uint64_t n = rest > 258 ? 258 : rest;
      // With 260 bytes left, 258 would leave 2; 257 is taken instead and leaves 3.
      if (rest - n > 0 && rest - n < 3) n = rest - 3;  // no match may be shorter than 3
      // A match may run on into bytes it has itself produced: "ab" five times is two literals and
      // one match of length 8 at distance 2.
      fixedMatch(w, static_cast<int>(n), distance);
      rest -= n;
    }
  }
  for (unsigned char c : suffix) fixedSymbol(w, c);
  fixedSymbol(w, 256);

  uint32_t adler = adler32(1, prefix);
  if (count > 0 && !unit.empty()) {
    // The repetition's checksum by doubling, without the bytes themselves.
    uint32_t power = adler32(1, unit);
    uint64_t powerLength = unit.size();
    uint32_t repeated = 1;
    uint64_t repeatedLength = 0;
    // Goes through the bits of count: for 5 (binary 101) it joins the checksums of 1 and of 4
    // copies. The copies are equal, so their order does not matter.
    for (size_t n = count; n > 0; n >>= 1) {
      if (n & 1) {
        repeated = repeatedLength ? adler32Combine(repeated, power, powerLength) : power;
        repeatedLength += powerLength;
      }
      power = adler32Combine(power, power, powerLength);
      powerLength *= 2;
    }
    adler = adler32Combine(adler, repeated, repeatedLength);
  }
  adler = adler32Combine(adler, adler32(1, suffix), suffix.size());
  return zlibWrap(w.finish(), adler);
}

std::string flate(const std::string &data) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  // The latest position of each three-byte hash, -1 for none. Different triples may share a slot;
  // the byte comparison below decides whether there is a match.
  std::vector<int64_t> last(1 << 16, -1);
  auto hashAt = [&data](size_t i) {
    return ((static_cast<unsigned char>(data[i]) << 8) ^ (static_cast<unsigned char>(data[i + 1]) << 4) ^
            static_cast<unsigned char>(data[i + 2])) & 0xFFFF;
  };
  size_t i = 0;
  while (i < data.size()) {
    size_t length = 0;
    size_t from = 0;
    if (i + 3 <= data.size()) {
      int64_t candidate = last[hashAt(i)];
      if (candidate >= 0 && i - static_cast<size_t>(candidate) <= 32768) {
        from = static_cast<size_t>(candidate);
        while (length < 258 && i + length < data.size() && data[from + length] == data[i + length]) ++length;
      }
    }
    if (length >= 3) {
      fixedMatch(w, static_cast<int>(length), static_cast<int>(i - from));
      // Positions inside the match are entered too, so that later data can refer to them; the last
      // two bytes have no full triple to hash.
      for (size_t k = i; k < i + length && k + 3 <= data.size(); ++k) last[hashAt(k)] = static_cast<int64_t>(k);
      i += length;
    } else {
      if (i + 3 <= data.size()) last[hashAt(i)] = static_cast<int64_t>(i);
      fixedSymbol(w, static_cast<unsigned char>(data[i]));
      ++i;
    }
  }
  fixedSymbol(w, 256);
  return zlibWrap(w.finish(), adler32(1, data));
}

std::string showText(const std::string &font, double size, double x, double y, const std::string &text) {
  return "BT /" + font + " " + number(size) + " Tf " + number(x) + " " + number(y) + " Td " + pdfLiteral(text) +
         " Tj ET\n";
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
  // mkdtemp writes the final name over the Xs and needs a writable, null-terminated buffer. On
  // failure dir stays empty and the destructor removes nothing.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) dir = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

HomeFolder::HomeFolder() {
  const char *home = getenv("HOME");
  // Tells an unset HOME from an empty one, so that the destructor can restore either.
  hadHome = home != nullptr;
  if (home) savedHome = home;
  setenv("HOME", path().c_str(), 1);
}

HomeFolder::~HomeFolder() {
  if (hadHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
}

bool writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string shellQuote(const std::string &word) {
  std::string quoted = "'";
  // A single quote cannot be escaped within single quotes, so the quoting is closed, an escaped
  // quote added and the quoting reopened: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace testing
}  // namespace kestrel
