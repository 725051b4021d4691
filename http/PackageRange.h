// One range of the package fetched into memory: the start header and the end of the package,
// which the installer reads before the rest of the package arrives (the download streams the
// body afterwards).
//
// The answer counts only as a 206 whose Content-Range names exactly the bytes asked for and the
// package's whole size. A server that ignores ranges answers 200 with the whole package: that
// is told apart (NoRanges) and its body is not read (the connection is dropped after the head),
// so nothing large is ever held in memory. Any other answer, a body of another length, or no
// answer at all is Failed.
//
// fetch_package_range chooses the scheme as the download does (HttpLibDownLoad.h): HTTPS first;
// plain HTTP only when HTTPS could not be reached at all, never for a host whose certificate
// failed verification in this run (a failure here is remembered for the download too); the
// proxies of the environment. A range request ends within the download's stall window (30 s):
// the range is small, and a server that cannot send it in that time leaves the download to its
// own retries.
#pragma once
#include <httplib.h>

#include <cstdint>
#include <string>

#include "http/HttpLibDownLoad.h"

namespace comm {

struct RangeAnswer {
  enum class Kind { Piece, NoRanges, Failed };
  Kind kind = Kind::Failed;
  std::string bytes;       // Piece: the bytes first..last
  uint64_t total = 0;      // Piece: the package's size, from Content-Range
  std::string validator;   // the ETag, else the Last-Modified (for If-Range later); may be empty
  int status = 0;          // the answer's status; 0 without an answer
  std::string detail;      // for the log when it failed
  httplib::Error error = httplib::Error::Success;
};

// GETs bytes first..last (inclusive, first <= last) of `path` with `headers` added (the
// User-Agent the service knows goes with them). The client is set up by the caller (scheme,
// port, certificate, proxy, time-outs).
RangeAnswer fetch_range(httplib::ClientImpl& client, const std::string& path, uint64_t first,
                        uint64_t last, const httplib::Headers& headers = {});

// The same at the package's address, with the download's choice of scheme (above).
RangeAnswer fetch_package_range(const PackageAddress& address, bool httpsFirst, uint64_t first,
                                uint64_t last, const httplib::Headers& headers = {});

}  // namespace comm
