// One text of the cache: the key it is stored under and its stored form,
// packed (zstd, with the frame's checksum of the text) and sealed with a
// checksum over the key and that of the text, so that a damaged entry, or a
// text filed under another key, is never taken for good.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

struct CacheKey {
  std::string name;      // the file's full name
  std::string variant;   // what else the text depends on: the text settings, the module's build
  std::string identity;  // the file's state (platform::FileIdentity::serialized)
};

struct StoredText {
  int form = 0;          // how the text is cut into values (the hand-off's ValueCut)
  uint64_t length = 0;   // of the text
  uint32_t checksum = 0;
  std::string body;      // the packed text: one zstd frame
};

// Texts longer than this are not kept: the reader holds a text whole.
constexpr uint64_t maxCachedTextBytes = 32u << 20;

// Packs `text` for `key`. False when it is too long or memory is short.
bool packText(const CacheKey &key, int form, const std::vector<char> &text, StoredText *stored);

// Unpacks a stored text and checks it against its length and checksums
// under `key`. False for anything damaged; `text` is then left empty.
bool unpackText(const CacheKey &key, const StoredText &stored, std::vector<char> *text);

}  // namespace kestrel
