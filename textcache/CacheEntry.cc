#include "textcache/CacheEntry.h"

#include <zlib.h>

#include <climits>
#include <new>

namespace kestrel {

namespace {

uint32_t addBytes(uint32_t crc, const void *bytes, size_t length) {
  const Bytef *p = static_cast<const Bytef *>(bytes);
  while (length > 0) {
    uInt n = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
    crc = static_cast<uint32_t>(crc32(crc, p, n));
    p += n;
    length -= n;
  }
  return crc;
}

// Each field with its length first, so no two keys run together alike.
uint32_t addField(uint32_t crc, const std::string &field) {
  unsigned char length[4];
  uint32_t n = static_cast<uint32_t>(field.size());
  for (int i = 0; i < 4; ++i) length[i] = static_cast<unsigned char>(n >> (24 - 8 * i));
  crc = addBytes(crc, length, 4);
  return addBytes(crc, field.data(), field.size());
}

uint32_t entryChecksum(const CacheKey &key, int form, const char *text, uint64_t length) {
  uint32_t crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
  crc = addField(crc, key.name);
  crc = addField(crc, key.variant);
  crc = addField(crc, key.identity);
  crc = addField(crc, std::to_string(form) + ":" + std::to_string(length));
  return addBytes(crc, text, static_cast<size_t>(length));
}

}  // namespace

bool packText(const CacheKey &key, int form, const std::vector<char> &text, StoredText *stored) {
  if (text.size() > maxCachedTextBytes) return false;
  uLong bound = compressBound(static_cast<uLong>(text.size()));
  std::string body;
  try {
    body.resize(bound);
  } catch (const std::bad_alloc &) {
    return false;
  }
  uLongf bodyLength = bound;
  // The fastest level: the text is packed beside the next file's reading, and
  // text packs nearly as well there as at the slower ones.
  if (compress2(reinterpret_cast<Bytef *>(&body[0]), &bodyLength, reinterpret_cast<const Bytef *>(text.data()),
                static_cast<uLong>(text.size()), Z_BEST_SPEED) != Z_OK)
    return false;
  body.resize(bodyLength);
  body.shrink_to_fit();
  stored->form = form;
  stored->length = text.size();
  stored->checksum = entryChecksum(key, form, text.data(), text.size());
  stored->body.swap(body);
  return true;
}

bool unpackText(const CacheKey &key, const StoredText &stored, std::vector<char> *text) {
  text->clear();
  if (stored.length > maxCachedTextBytes || stored.body.size() > UINT_MAX) return false;
  std::vector<char> out;
  try {
    out.resize(static_cast<size_t>(stored.length));
  } catch (const std::bad_alloc &) {
    return false;
  }
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stored.body.data()));
  stream.avail_in = static_cast<uInt>(stored.body.size());
  Bytef none = 0;  // zlib takes no null output even for no output
  stream.next_out = out.empty() ? &none : reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // One call: the whole body is in hand and the text has its length; a body
  // that is longer, shorter or does not end its stream there is damaged.
  int status = inflate(&stream, Z_FINISH);
  bool whole = status == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole || entryChecksum(key, stored.form, out.data(), out.size()) != stored.checksum) return false;
  text->swap(out);
  return true;
}

}  // namespace kestrel
