#include "reference_service/PackageFiles.h"

#include "reference_service/Catalogue.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace cloudservice {

namespace {

constexpr size_t kPieceSize = 256 * 1024;

using FilePtr = std::shared_ptr<std::FILE>;

FilePtr OpenForReading(const std::filesystem::path& file) {
  std::FILE* raw = std::fopen(file.c_str(), "rb");
  if (!raw) return nullptr;
  return FilePtr(raw, [](std::FILE* f) { std::fclose(f); });
}

std::string ContentType(const std::filesystem::path& file) {
  return file.extension() == ".7z" ? "application/x-7z-compressed" : "application/octet-stream";
}

// Turns each requested range into absolute first and last offsets inside the file (the HTTP
// library leaves open and over-long ranges to the handler). False when a range lies wholly
// outside the file.
bool NormalizeRanges(httplib::Ranges& ranges, uint64_t size) {
  for (auto& [first, last] : ranges) {
    if (first < 0 && last < 0) return false;
    if (first < 0) {  // the last `last` bytes
      if (last == 0 || size == 0) return false;
      first = static_cast<ssize_t>(size > static_cast<uint64_t>(last) ? size - last : 0);
      last = static_cast<ssize_t>(size - 1);
      continue;
    }
    if (static_cast<uint64_t>(first) >= size) return false;
    if (last < 0 || static_cast<uint64_t>(last) >= size) last = static_cast<ssize_t>(size - 1);
    if (last < first) return false;
  }
  return true;
}

}  // namespace

std::optional<uint32_t> FileCrc32(const std::filesystem::path& file) {
  FilePtr in = OpenForReading(file);
  if (!in) return std::nullopt;
  std::vector<unsigned char> piece(1024 * 1024);
  uLong crc = crc32(0L, Z_NULL, 0);
  size_t got = 0;
  while ((got = std::fread(piece.data(), 1, piece.size(), in.get())) > 0) {
    crc = crc32(crc, piece.data(), static_cast<uInt>(got));
  }
  if (std::ferror(in.get())) return std::nullopt;
  return static_cast<uint32_t>(crc);
}

std::optional<PackageFacts> PackageFactsCache::Get(const std::filesystem::path& file,
                                                   std::string& error) {
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(file, ec);
  auto time = ec ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(file, ec);
  if (ec) {
    error = "cannot read " + file.string() + ": " + ec.message();
    return std::nullopt;
  }
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(file.string());
    if (found != entries_.end() && found->second.size == size && found->second.time == time) {
      return PackageFacts{size, found->second.crc};
    }
  }
  // Outside the lock: a large package takes a while, and other requests need not wait.
  auto crc = FileCrc32(file);
  if (!crc) {
    error = "cannot read " + file.string();
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  entries_[file.string()] = Entry{size, time, *crc};
  return PackageFacts{size, *crc};
}

std::optional<std::filesystem::path> ResolveServedFile(const std::filesystem::path& root,
                                                       const std::string& requestPath) {
  if (requestPath.size() < 2 || requestPath[0] != '/') return std::nullopt;
  std::string relative = requestPath.substr(1);
  if (!IsServablePath(relative)) return std::nullopt;
  std::filesystem::path file = root / relative;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  // A link inside the served folders must not lead out of the root.
  auto real = std::filesystem::canonical(file, ec);
  auto realRoot = std::filesystem::canonical(root, ec);
  if (ec) return std::nullopt;
  auto mismatch = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
  if (mismatch.first != realRoot.end()) return std::nullopt;
  return real;
}

void ServeFile(const httplib::Request& request, httplib::Response& response,
               const std::filesystem::path& file) {
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(file, ec);
  FilePtr in = ec ? nullptr : OpenForReading(file);
  if (!in) {
    response.status = 404;
    response.set_content("not found\n", "text/plain");
    return;
  }
  // The library applies the ranges to what the provider yields; it reads them from the
  // request, so they are put right there (this handler is the request's only user).
  auto& ranges = const_cast<httplib::Ranges&>(request.ranges);
  // Several ranges would go out as multipart parts whose Content-Range the library writes with
  // a total of 0; the whole file is sent instead, which a client asking for ranges must accept.
  if (ranges.size() > 1) ranges.clear();
  if (!ranges.empty() && !NormalizeRanges(ranges, size)) {
    ranges.clear();
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  response.set_header("Accept-Ranges", "bytes");
  if (size == 0) {
    response.set_content("", ContentType(file));
    return;
  }
  auto buffer = std::make_shared<std::vector<char>>(kPieceSize);
  response.set_content_provider(
      size, ContentType(file),
      [in, buffer, at = uint64_t{0}](size_t offset, size_t length,
                                     httplib::DataSink& sink) mutable {
        if (offset != at && std::fseek(in.get(), static_cast<long>(offset), SEEK_SET) != 0) {
          return false;
        }
        size_t want = std::min(length, buffer->size());
        size_t got = std::fread(buffer->data(), 1, want, in.get());
        at = offset + got;
        // A file that shrank while it is sent ends the connection rather than send short.
        return got > 0 && sink.write(buffer->data(), got);
      });
}

}  // namespace cloudservice
