/*
 * Compares file states and flattens one to bytes, using only the first tailLength bytes of the
 * tail in both cases.
 */
#include "platform/FileIdentity.h"

#include <cstring>

namespace kestrel {
namespace platform {

bool FileIdentity::operator==(const FileIdentity &other) const {
  // The lengths are compared before memcmp, so one length bounds both tails.
  return volume == other.volume && index == other.index && size == other.size && modified == other.modified &&
         changed == other.changed && tailLength == other.tailLength &&
         memcmp(tail, other.tail, static_cast<size_t>(tailLength)) == 0;
}

std::string FileIdentity::serialized() const {
  std::string bytes;
  auto put = [&bytes](uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  // Five numbers of eight bytes, highest byte first, so the tail starts at byte 40; a size of 258
  // ends in the bytes 1, 2.
  put(volume);
  put(index);
  put(size);
  put(static_cast<uint64_t>(modified));
  put(static_cast<uint64_t>(changed));
  bytes.append(reinterpret_cast<const char *>(tail), static_cast<size_t>(tailLength));
  return bytes;
}

}  // namespace platform
}  // namespace kestrel
