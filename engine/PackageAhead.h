// Fetching the package's start and end ahead of its body, so that it can be unpacked while the
// body arrives. A 7z package is read start header first, end header second, then from byte 32
// to the end in order; with the two headers in hand, the extractor can follow the download.
//
//   1. one range request for the 32-byte start header: where the end header lies, and (from the
//      answer's Content-Range) the package's size;
//   2. one range request for the end of the package: the end header and a slack before it (256
//      KiB, at most a sixteenth of the package), where 7-Zip puts the packed bytes of a packed
//      end header;
//   3. the end header is read from what is in hand (entries, unpacked size); when it reaches
//      before the tail (a packed header larger than the slack), one more range request fetches
//      the part missing, and it is read again.
//
// Any step that does not go as planned makes the install fall back to downloading the whole
// package and unpacking it afterwards, as before, with the reason for the log: a server that
// ignores ranges (a 200 to a range request; its body is not read), a range request that fails,
// a start header that is no 7z start header or that disagrees with the package's size, a package
// without entries, an end header that cannot be read or that is damaged, a package replaced on
// the server between the requests (the tail is asked for with If-Range), and an end of the
// package larger than kTailLimit (it is held in memory while the package is unpacked).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Extract7zPackage.h"
#include "engine/GrowingPackage.h"
#include "http/PackageRange.h"

// Bytes first..last of the package with these headers added; the caller's scheme, port,
// certificate and proxy policy applies.
using RangeFetcher =
    std::function<comm::RangeAnswer(uint64_t first, uint64_t last, const httplib::Headers& headers)>;

struct PackageAhead {
  // Null when the install falls back to download-then-unpack (`why` says why). Otherwise the
  // package, its head and tail in hand, ready for the body download and the extractor.
  std::unique_ptr<GrowingPackage> package;
  PackageHeaderAhead header;  // entries and unpacked size, when package is set
  uint64_t size = 0;          // the package's size, when known
  int rangeRequests = 0;
  bool serverIgnoresRanges = false;
  std::string why;
};

constexpr uint64_t kTailSlack = 256 * 1024;
constexpr uint64_t kTailLimit = 16 * 1024 * 1024;

// packageFile: the file the body download will write (a Windows path); slack: the bytes asked for
// before the end header.
PackageAhead FetchPackageAhead(const std::wstring& packageFile, const RangeFetcher& fetch,
                               uint64_t slack = kTailSlack);
