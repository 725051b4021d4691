// Package files: the size and CRC-32 the install-info answer names, and streaming a file to a
// client straight from disk, in pieces, with byte ranges.
#pragma once
#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace cloudservice {

struct PackageFacts {
  uint64_t size = 0;
  uint32_t crc = 0;  // zlib's CRC-32, the one the installer checks the download against
};

// Facts of a file, computed once per version of the file (its size and modification time).
class PackageFactsCache {
 public:
  // nullopt with a reason when the file cannot be read.
  std::optional<PackageFacts> Get(const std::filesystem::path& file, std::string& error);

 private:
  struct Entry {
    uint64_t size;
    std::filesystem::file_time_type time;
    uint32_t crc;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// CRC-32 of a whole file read in pieces; nullopt when it cannot be read.
std::optional<uint32_t> FileCrc32(const std::filesystem::path& file);

// The file under `root` that a request path names, when it is a servable regular file
// (see IsServablePath); nullopt otherwise.
std::optional<std::filesystem::path> ResolveServedFile(const std::filesystem::path& root,
                                                       const std::string& requestPath);

// Answers a GET or HEAD for `file`: 200 with Content-Length, or 206 for one satisfiable byte
// range, or 416 with "Content-Range: bytes */size" (several ranges get the whole file). The body is read from disk as it is sent.
void ServeFile(const httplib::Request& request, httplib::Response& response,
               const std::filesystem::path& file);

}  // namespace cloudservice
