/*
 * Builds PDF files from seeded pseudo-random words and writes them object by object through stdio.
 * Each public function composes content streams as strings of text operators and passes
 * writeDocument a callback that returns the content for a page index. writeDocument notes the file
 * offset of each object just before writing it, since the cross-reference table at the end is made
 * from those offsets. The generators are seeded from constants or the page index, so equal
 * arguments give equal text and positions.
 */
#include "BenchDocuments.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

namespace {

// Small deterministic generator; the documents must not change between runs.
class Random {
 public:
  // One step is run on the seed, so neighbouring seeds such as page numbers do not start from
  // neighbouring states.
  explicit Random(uint64_t seed) : state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the upper 31 bits: with a modulus of 2^64 the low bits of such a generator repeat
    // after short periods.
    return static_cast<uint32_t>(state >> 33);
  }
  // Gives 0 to n - 1; n must be positive, as zero would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

 private:
  uint64_t state;
};

const char *const syllables[] = {"ka", "re", "to", "mi", "sa", "lu", "ne", "po", "di", "va", "ther", "con",
                                 "pre", "ing", "al", "men", "st", "or", "ex", "qu", "ab", "tion", "el", "ur"};
constexpr int syllableCount = sizeof syllables / sizeof syllables[0];

std::string word(Random &random) {
  std::string w;
  int n = 1 + random.below(3);
  for (int i = 0; i < n; ++i) w += syllables[random.below(syllableCount)];
  return w;
}

// A line of words up to `limit` characters.
std::string textLine(Random &random, size_t limit) {
  // The first word is taken without a check against the limit. At most three syllables of four
  // letters make 12 characters, which fits the smallest limit used here, 20.
  std::string line = word(random);
  for (;;) {
    std::string w = word(random);
    if (line.size() + 1 + w.size() > limit) break;
    line += ' ';
    line += w;
    if (random.below(12) == 0 && line.size() + 1 < limit) line += ',';
  }
  return line;
}

std::string num(double v) {
  // Fixed notation, because PDF numbers have no exponent form.
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

// Objects 1 catalog, 2 page tree, 3 font; then per page a page object and its
// content stream. Pages are written as they are made, so a long document is
// never held in memory.
struct PageContent {
  double width = 612, height = 792;
  std::string content;
};

bool writeDocument(const std::string &path, int pageCount, const std::function<PageContent(int)> &makePage) {
  FILE *file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool failed = false;
  // Page objects start at 4 and take two numbers each, so three pages use 4 to 9 and the table has
  // 10 entries. Entry 0 stays unused.
  std::vector<long> offsets(4 + 2 * static_cast<size_t>(pageCount), 0);
  auto put = [&](const std::string &s) {
    if (fwrite(s.data(), 1, s.size(), file) != s.size()) failed = true;
  };
  auto object = [&](int number, const std::string &body) {
    // Must be read before the put: the table has to point at the object's number, not past its
    // body.
    offsets[static_cast<size_t>(number)] = ftell(file);
    put(std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
  };

  put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // The numbers are fixed in advance, so the page tree can name pages that are not yet written:
  // index 2 is object 8, its stream object 9.
  for (int i = 0; i < pageCount; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
  object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (int i = 0; i < pageCount; ++i) {
    PageContent p = makePage(i);
    int pageObject = 4 + 2 * i;
    object(pageObject, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(p.width) + " " + num(p.height) +
                           "] /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(pageObject + 1) +
                           " 0 R >>");
    object(pageObject + 1,
           "<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "\nendstream");
  }
  long xref = ftell(file);
  const int objectCount = 4 + 2 * pageCount;
  put("xref\n0 " + std::to_string(objectCount) + "\n0000000000 65535 f \n");
  for (int i = 1; i < objectCount; ++i) {
    char entry[32];
    // Each entry must be exactly 20 bytes, including the space before the newline, because readers
    // find entries by multiplication.
    snprintf(entry, sizeof entry, "%010ld 00000 n \n", offsets[static_cast<size_t>(i)]);
    put(entry);
  }
  put("trailer\n<< /Size " + std::to_string(objectCount) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
      "\n%%EOF\n");
  // Closing flushes the last buffered bytes, so a full disk may show up only here.
  if (fclose(file) != 0) failed = true;
  return !failed;
}

std::string pdfString(const std::string &s) {
  std::string out = "(";
  for (char c : s) {
    // An unescaped parenthesis or backslash would change where the string ends or what it says:
    // a(b is written as (a\(b).
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// 612 x 792: heading, two columns of 58 lines at 12-point leading with a
// blank line between paragraphs, page number.
std::string twoColumnPage(int pageIndex) {
  // Seeded by page alone, so a page has the same text whatever the page count.
  Random random(static_cast<uint64_t>(pageIndex) + 17);
  std::string c;
  c += "BT /F1 14 Tf 56 756 Td " + pdfString("Section " + std::to_string(pageIndex + 1) + ": " + textLine(random, 40)) +
       " Tj ET\n";
  const double columnX[2] = {56, 326};
  for (double x : columnX) {
    c += "BT /F1 10 Tf 12 TL " + num(x) + " 730 Td\n";
    int paragraphLeft = 6 + random.below(8);
    for (int line = 0; line < 56; ++line) {
      // The blank line uses up one turn of the loop, so it counts towards the column's 56 lines.
      if (paragraphLeft == 0) {
        c += "T*\n";
        paragraphLeft = 6 + random.below(8);
        continue;
      }
      --paragraphLeft;
      // The last line of a paragraph is short; a few lines end in a hyphen.
      std::string text = textLine(random, paragraphLeft == 0 ? 20 : 44);
      if (paragraphLeft > 0 && random.below(15) == 0) text += " hy-";
      c += pdfString(text) + " Tj T*\n";
    }
    c += "ET\n";
  }
  c += "BT /F1 9 Tf 300 40 Td " + pdfString(std::to_string(pageIndex + 1)) + " Tj ET\n";
  return c;
}

}  // namespace

bool writeTwoColumnDocument(const std::string &path, int pageCount) {
  return writeDocument(path, pageCount, [](int i) { return PageContent{612, 792, twoColumnPage(i)}; });
}

bool writeScatteredWordsPage(const std::string &path, int wordCount) {
  // Density about that of a dense printed page, at 8 points.
  const double side = std::ceil(std::sqrt(static_cast<double>(wordCount)) * 11);
  Random random(4711);
  std::string c = "BT /F1 8 Tf\n";
  c.reserve(static_cast<size_t>(wordCount) * 40);
  for (int i = 0; i < wordCount; ++i) {
    double x = random.below(static_cast<int>(side) * 10) / 10.0;
    double y = random.below(static_cast<int>(side) * 10) / 10.0;
    c += "1 0 0 1 " + num(x) + " " + num(y) + " Tm " + pdfString(word(random)) + " Tj\n";
  }
  c += "ET\n";
  return writeDocument(path, 1, [&](int) { return PageContent{side, side, c}; });
}

bool writeOneWordBlocksPage(const std::string &path, int wordCount) {
  // 10-point words 72 apart in rows 30 apart: farther than any block reach.
  const int columns = 100;
  // Rounds up, so 101 words take two rows.
  const int rows = (wordCount + columns - 1) / columns;
  const double width = columns * 72 + 72;
  const double height = rows * 30 + 72;
  Random random(99);
  std::string c = "BT /F1 10 Tf\n";
  c.reserve(static_cast<size_t>(wordCount) * 40);
  for (int i = 0; i < wordCount; ++i) {
    int row = i / columns;
    int column = i % columns;
    std::string w = syllables[random.below(syllableCount)];
    w += syllables[random.below(syllableCount)];
    // PDF y grows upwards, so row 0 is placed 36 points below the top edge and later rows go down
    // from there.
    c += "1 0 0 1 " + num(36 + column * 72.0) + " " + num(height - 36 - row * 30.0) + " Tm " + pdfString(w) + " Tj\n";
  }
  c += "ET\n";
  return writeDocument(path, 1, [&](int) { return PageContent{width, height, c}; });
}

}  // namespace bench
