// The 32 bytes a 7z package starts with, read before the rest of the package is fetched: they
// say where the end header lies, so that the download can fetch the package's end first with one
// range request, and they give the package's whole size.
//
//   bytes 0-5    signature '7' 'z' BC AF 27 1C
//   bytes 6-7    format version: major 0, minor (any)
//   bytes 8-11   CRC-32 of bytes 12-31 (little-endian, as every number here)
//   bytes 12-19  offset of the end header, counted from byte 32
//   bytes 20-27  size of the end header
//   bytes 28-31  CRC-32 of the end header
//
// A package is refused here (nothing: the caller downloads it whole and unpacks it afterwards)
// when the signature, the version or the CRC-32 of the start header is wrong, or when the end
// header would lie beyond what a file can hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

constexpr size_t kPackageStartHeaderSize = 32;

struct PackageStartHeader {
  uint64_t endHeaderOffset = 0;  // from byte 32
  uint64_t endHeaderSize = 0;    // 0 for a package without entries
  uint32_t endHeaderCrc = 0;

  // Where the end header begins in the file, and the file's size (the end header is its last
  // part).
  uint64_t EndHeaderStart() const { return kPackageStartHeaderSize + endHeaderOffset; }
  uint64_t PackageSize() const { return EndHeaderStart() + endHeaderSize; }
};

// bytes: the package's first `size` bytes (at least 32 for a result).
std::optional<PackageStartHeader> ReadPackageStartHeader(const void* bytes, size_t size);

// Where the range request for the package's end should begin: the end header, and `slack` bytes
// before it. A package whose end header is itself packed keeps the packed bytes just before it
// (in 7-Zip's packages, always); the slack takes them in the same request for all but very large
// headers, and the download asks for the part still missing when it is not enough. Never before
// byte 32, where the body begins.
uint64_t TailFetchStart(const PackageStartHeader& header, uint64_t slack);
