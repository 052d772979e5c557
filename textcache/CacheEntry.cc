#include "textcache/CacheEntry.h"

#include <zlib.h>
#include <zstd.h>

#include <climits>
#include <memory>
#include <new>

namespace kestrel {

namespace {

// zstd at its fastest level packs text smaller than zlib's fastest and
// unpacks it three times as fast: unpacking is most of what a text served
// from the cache costs (bench/README.md, "Text cache").
constexpr int packingLevel = 1;

// The frame's content checksum (the low 32 bits of XXH64 of the text) is its
// last four bytes.
constexpr size_t frameChecksumBytes = 4;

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

// The entry's seal: its key, cut and length, and the frame's checksum of the
// text, which zstd checks when it unpacks. A text under another key, or a
// body of another entry, does not match it.
uint32_t entryChecksum(const CacheKey &key, int form, uint64_t length, const std::string &body) {
  uint32_t crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
  crc = addField(crc, key.name);
  crc = addField(crc, key.variant);
  crc = addField(crc, key.identity);
  crc = addField(crc, std::to_string(form) + ":" + std::to_string(length));
  size_t tail = body.size() < frameChecksumBytes ? body.size() : frameChecksumBytes;
  return addBytes(crc, body.data() + body.size() - tail, tail);
}

struct CompressionContextFree {
  void operator()(ZSTD_CCtx *context) const { ZSTD_freeCCtx(context); }
};

}  // namespace

bool packText(const CacheKey &key, int form, const std::vector<char> &text, StoredText *stored) {
  if (text.size() > maxCachedTextBytes) return false;
  std::unique_ptr<ZSTD_CCtx, CompressionContextFree> context(ZSTD_createCCtx());
  if (!context || ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, packingLevel)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1)))
    return false;
  std::string body;
  try {
    body.resize(ZSTD_compressBound(text.size()));
  } catch (const std::bad_alloc &) {
    return false;
  }
  // An empty text has no bytes but must still be named by a pointer.
  const char none = 0;
  size_t packed =
      ZSTD_compress2(context.get(), &body[0], body.size(), text.empty() ? &none : text.data(), text.size());
  if (ZSTD_isError(packed)) return false;
  body.resize(packed);
  body.shrink_to_fit();
  stored->form = form;
  stored->length = text.size();
  stored->checksum = entryChecksum(key, form, text.size(), body);
  stored->body.swap(body);
  return true;
}

bool unpackText(const CacheKey &key, const StoredText &stored, std::vector<char> *text) {
  text->clear();
  const std::string &body = stored.body;
  // One frame, the whole body, of the stated length, sealed for this key.
  if (stored.length > maxCachedTextBytes || body.size() < frameChecksumBytes ||
      ZSTD_findFrameCompressedSize(body.data(), body.size()) != body.size() ||
      ZSTD_getFrameContentSize(body.data(), body.size()) != stored.length ||
      entryChecksum(key, stored.form, stored.length, body) != stored.checksum)
    return false;
  std::vector<char> out;
  try {
    out.resize(static_cast<size_t>(stored.length));
  } catch (const std::bad_alloc &) {
    return false;
  }
  // zstd checks the text against the frame's checksum as it unpacks.
  char none = 0;  // no text, no bytes, but still a pointer
  size_t unpacked = ZSTD_decompress(out.empty() ? &none : out.data(), out.size(), body.data(), body.size());
  if (ZSTD_isError(unpacked) || unpacked != out.size()) return false;
  text->swap(out);
  return true;
}

}  // namespace kestrel
