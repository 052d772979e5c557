// The benchmark's generated documents, written by a minimal PDF writer of its
// own so page count and content are under exact control.
#pragma once

#include <string>

namespace bench {

// A two-column journal page per page: heading, paragraphs of 10-point
// Helvetica in two columns, page number. Deterministic for a given count.
bool writeTwoColumnDocument(const std::string &path, int pageCount);

// One large page with `wordCount` words at pseudo-random positions.
bool writeScatteredWordsPage(const std::string &path, int wordCount);

// One large page with `wordCount` words in a grid, spaced so that every word
// forms a block of its own.
bool writeOneWordBlocksPage(const std::string &path, int wordCount);

}  // namespace bench
