/*
 * Checks the fixed 32-byte start of a 7z package and reads where its end header lies. The start is
 * accepted only when the signature, the major version and the CRC-32 of bytes 12 to 31 all match
 * and both end-header numbers stay within the offset limit. TailFetchStart then uses the result to
 * place the range request for the package's end.
 */
#include "engine/PackageStartHeader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// Large enough for any package; small enough that the sums below cannot overflow.
constexpr uint64_t kLargestOffset = uint64_t{1} << 60;

// Reads `bytes` bytes starting from the highest address, so {0x34, 0x12} with 2 gives 0x1234.
uint64_t LittleEndian(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

std::optional<PackageStartHeader> ReadPackageStartHeader(const void* bytes, size_t size) {
  if (!bytes || size < kPackageStartHeaderSize) return std::nullopt;
  const auto* p = static_cast<const unsigned char*>(bytes);
  if (std::memcmp(p, kSignature, sizeof kSignature) != 0 || p[6] != 0) return std::nullopt;
  uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), p + 12, 20));
  if (crc != LittleEndian(p + 8, 4)) return std::nullopt;
  PackageStartHeader header;
  header.endHeaderOffset = LittleEndian(p + 12, 8);
  header.endHeaderSize = LittleEndian(p + 20, 8);
  header.endHeaderCrc = static_cast<uint32_t>(LittleEndian(p + 28, 4));
  // The limit keeps EndHeaderStart and PackageSize below 2^61 + 32, so their sums cannot wrap.
  if (header.endHeaderOffset > kLargestOffset || header.endHeaderSize > kLargestOffset)
    return std::nullopt;
  return header;
}

uint64_t TailFetchStart(const PackageStartHeader& header, uint64_t slack) {
  // The slack is capped at the offset, so the start is never below byte 32: offset 100 with slack
  // 4096 gives 32.
  return header.EndHeaderStart() - std::min(slack, header.endHeaderOffset);
}
