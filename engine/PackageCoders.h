// What a client package (a 7z archive) needs of the extractor, read from its header before
// anything is unpacked: the coder chain of each of its folders and the bytes they unpack to.
//
// The extractor (libarchive 3.6) decodes only some of the chains 7-Zip writes. It reads Copy,
// LZMA, LZMA2, PPMd, Deflate and BZip2 alone; BCJ over LZMA, LZMA2, Copy, Deflate or BZip2; PPC
// and Delta over LZMA2; and BCJ2 with LZMA streams. It does not read any filter over PPMd, ARM,
// ARMT, SPARC or IA64 over LZMA, Delta or ARM over Copy, the ARM64 and RISC-V filters, encrypted
// folders, or an archive whose header carries archive properties; other chains are taken as
// unreadable until seen to work. A package like that would fail at the user's machine half-way
// through unpacking; the installer refuses it before anything is staged, and the reference
// service refuses to offer it.
//
// A chain is named in decoding order, coders joined by "+": "LZMA2", "LZMA+BCJ", "PPMd+BCJ".
// A coder without a name here shows as its method id in hex ("id:0A").
//
// The header is usually compressed itself (LZMA, sometimes LZMA2): it is decoded with liblzma's
// raw decoder, a dependency, never with code of our own.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct PackageCoders {
  std::vector<std::string> chains;  // one per folder of the archive
  uint64_t unpackedSize = 0;        // what all folders unpack to
  bool archiveProperties = false;   // the header carries archive properties
};

// Reads `size` bytes at `offset` of the package into `out`; false when it cannot.
using PackageReader = std::function<bool(uint64_t offset, size_t size, std::string& out)>;

// Nothing, with `error` saying why, when the header cannot be read: not a 7z archive, damaged,
// cut short, or compressed with a coder this reader does not decode.
std::optional<PackageCoders> ReadPackageCoders(const PackageReader& read, std::string& error);
std::optional<PackageCoders> ReadPackageCoders(const std::wstring& packagePath, std::string& error);

// Why the extractor cannot unpack the package ("coder chain PPMd+BCJ", "archive properties in
// the header"), or nothing when it can.
std::optional<std::string> UndecodableReason(const PackageCoders& coders);
