#include "engine/PackageAhead.h"

#include <algorithm>

#include "engine/ArchiveErrors.h"
#include "engine/PackageStartHeader.h"

namespace {

using comm::RangeAnswer;

PackageAhead FallBack(PackageAhead ahead, std::string why) {
  ahead.package.reset();
  ahead.why = std::move(why);
  return ahead;
}

// One range request; false (with the reason in `ahead`) unless it brought the bytes.
bool Fetch(PackageAhead& ahead, const RangeFetcher& fetch, uint64_t first, uint64_t last,
           const httplib::Headers& headers, RangeAnswer& answer) {
  ++ahead.rangeRequests;
  answer = fetch(first, last, headers);
  if (answer.kind == RangeAnswer::Kind::Piece) return true;
  ahead.serverIgnoresRanges = answer.kind == RangeAnswer::Kind::NoRanges;
  ahead.why = ahead.serverIgnoresRanges
                  ? "the server answered a range request with the whole package (status 200)"
                  : "a range request failed: " + answer.detail;
  return false;
}

// The end header read from what is in hand; the part before the tail that it reaches into is
// fetched once. False with the reason in `ahead`.
bool ReadEndHeader(PackageAhead& ahead, const RangeFetcher& fetch, const httplib::Headers& sameFile) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int err = ReadPackageHeaderAhead(*ahead.package, ahead.header);
    if (err == SZ_OK) return true;
    int64_t missing = ahead.header.missingOffset;
    uint64_t tail = ahead.package->TailOffset();
    if (attempt > 0 || missing < static_cast<int64_t>(kPackageStartHeaderSize) ||
        static_cast<uint64_t>(missing) >= tail) {
      ahead.why = "the end header cannot be read ahead (error " + std::to_string(err) + ")";
      return false;
    }
    if (ahead.size - static_cast<uint64_t>(missing) > kTailLimit) {
      ahead.why = "the end header is too large to be held ahead";
      return false;
    }
    RangeAnswer more;
    if (!Fetch(ahead, fetch, static_cast<uint64_t>(missing), tail - 1, sameFile, more)) return false;
    ahead.package->AddTail(static_cast<uint64_t>(missing), std::move(more.bytes));
  }
  return false;
}

}  // namespace

PackageAhead FetchPackageAhead(const std::wstring& packageFile, const RangeFetcher& fetch, uint64_t slack) {
  PackageAhead ahead;
  RangeAnswer head;
  if (!Fetch(ahead, fetch, 0, kPackageStartHeaderSize - 1, {}, head)) return ahead;
  auto start = ReadPackageStartHeader(head.bytes.data(), head.bytes.size());
  if (!start) return FallBack(std::move(ahead), "the package does not begin with a 7z start header");
  if (start->PackageSize() != head.total)
    return FallBack(std::move(ahead), "the start header does not match the package's size");
  if (start->endHeaderSize == 0) return FallBack(std::move(ahead), "the package holds no entries");
  ahead.size = head.total;
  // A small package would otherwise come almost whole with its end: the slack is held to a
  // sixteenth of it (one more request fetches what a packed end header still lacks).
  uint64_t from = TailFetchStart(*start, std::min(slack, ahead.size / 16));
  if (ahead.size - from > kTailLimit)
    return FallBack(std::move(ahead), "the end header is too large to be held ahead");

  // The tail must come from the same file as the start: a package replaced in between answers
  // 200 to If-Range, which ends the attempt as a server without ranges would.
  httplib::Headers sameFile;
  if (!head.validator.empty()) sameFile.emplace("If-Range", head.validator);
  RangeAnswer tail;
  if (!Fetch(ahead, fetch, from, ahead.size - 1, sameFile, tail)) return ahead;
  ahead.package = std::make_unique<GrowingPackage>(packageFile, ahead.size);
  ahead.package->AddHead(std::move(head.bytes));
  ahead.package->AddTail(from, std::move(tail.bytes));
  if (!ReadEndHeader(ahead, fetch, sameFile)) ahead.package.reset();
  return ahead;
}
