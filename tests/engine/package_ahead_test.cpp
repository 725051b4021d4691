// Fetching the package's start and end ahead of its body from real servers on loopback: the
// reference service and Debian's nginx (with its ranges, with them switched off), and packages
// that cannot be read ahead. What cannot be done ahead falls back, with a reason, to
// download-then-unpack.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "PackageKit.h"
#include "common/WaitUntil.h"
#include "common/TempMachine.h"
#include "engine/PackageAhead.h"
#include "engine/PackageStartHeader.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/NginxProcess.h"
#include "common/RandomBytes.h"

namespace fs = std::filesystem;
using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::NginxProcess;
using qvtest::Make7z;
using qvtest::ReadHostFile;
using qvtest::WriteHostFile;

namespace {

using qvtest::RandomBytes;

class PackageAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = machine_.MakeHostFolder("source");
    served_ = machine_.MakeHostFolder("served");
    for (int i = 0; i < 40; ++i)
      WriteHostFile(source_ + "/dir" + std::to_string(i % 4) + "/file" + std::to_string(i) + ".bin",
                    RandomBytes(20000 + i * 100, i));
    Make7z(served_ + "/packages/client.7z", source_, "-mx1");
    package_ = ReadHostFile(served_ + "/packages/client.7z");
    for (const auto& item : fs::recursive_directory_iterator(source_))
      if (item.is_regular_file()) unpacked_ += item.file_size();
    entries_ = static_cast<size_t>(std::distance(fs::recursive_directory_iterator(source_), {}));
  }

  // Range requests to the server on `port`, one connection each, as the download makes them.
  static RangeFetcher FetcherFor(int port, std::function<void()> afterFirst = nullptr) {
    return [port, afterFirst, calls = 0](uint64_t first, uint64_t last, const httplib::Headers& headers) mutable {
      httplib::ClientImpl client("127.0.0.1", port);
      auto answer = comm::fetch_range(client, "/packages/client.7z", first, last, headers);
      if (++calls == 1 && afterFirst) afterFirst();
      return answer;
    };
  }

  void ExpectReady(const PackageAhead& ahead, int requests) {
    ASSERT_TRUE(ahead.package) << ahead.why;
    EXPECT_EQ(ahead.size, package_.size());
    EXPECT_EQ(ahead.header.entries, entries_);
    EXPECT_EQ(ahead.header.unpackedSize, unpacked_);
    EXPECT_EQ(ahead.rangeRequests, requests);
    // Nothing of the body was fetched: the tail starts at the end header or the slack before it.
    EXPECT_EQ(ahead.package->ArrivedBytes(), 0u);
    EXPECT_GT(ahead.package->TailOffset(), kPackageStartHeaderSize);
  }

  qvtest::TempMachine machine_;
  std::string source_;
  std::string served_;
  std::string package_;
  uint64_t unpacked_ = 0;
  size_t entries_ = 0;
  const std::wstring file_ = L"C:\\pkg\\tmpClient";
};

TEST_F(PackageAheadTest, FetchesTheStartAndTheEndWithOneRangeRequestEach) {
  WriteHostFile(served_ + "/catalogue.json", "{}");
  CloudServiceProcess service({"--root", served_, "--db", machine_.Folder() + "/reports.db"});
  ASSERT_TRUE(service.Ready()) << service.Log();
  NginxProcess nginx(served_);
  ASSERT_TRUE(nginx.Ready()) << nginx.Log();
  auto start = ReadPackageStartHeader(package_.data(), package_.size());
  ASSERT_TRUE(start);

  ExpectReady(FetchPackageAhead(file_, FetcherFor(service.HttpPort())), 2);
  ExpectReady(FetchPackageAhead(file_, FetcherFor(nginx.Port())), 2);
  // The tail is asked for only if it is still the same file as the start (nginx's ETag).
  std::string tail = "\"bytes=" + std::to_string(TailFetchStart(*start, std::min<uint64_t>(kTailSlack, package_.size() / 16))) + "-" +
                     std::to_string(package_.size() - 1) + "\" \"\\x22";
  // nginx writes a request's line once the answer is out, so the last line may come a little
  // after the client has its bytes.
  std::string log;
  qvtest::WaitUntil([&] {
    log = nginx.AccessLog();
    return log.find(tail) != std::string::npos;
  });
  EXPECT_NE(log.find("\"bytes=0-31\" \"-\" 206 32"), std::string::npos) << log;
  EXPECT_NE(log.find(tail), std::string::npos) << log;
}

TEST_F(PackageAheadTest, APackedEndHeaderBeyondTheSlackTakesOneMoreRequest) {
  NginxProcess nginx(served_);
  ASSERT_TRUE(nginx.Ready()) << nginx.Log();
  ExpectReady(FetchPackageAhead(file_, FetcherFor(nginx.Port()), 0), 3);
}

TEST_F(PackageAheadTest, FallsBackWhenThePackageCannotBeReadAhead) {
  auto start = ReadPackageStartHeader(package_.data(), package_.size());
  ASSERT_TRUE(start);
  std::string damagedEnd = package_;
  damagedEnd[package_.size() - 3] ^= 0x5A;
  std::string notA7z = RandomBytes(package_.size(), 99);
  struct Case {
    const char* name;
    std::string served;           // what the server holds
    std::string directives;       // nginx's server block
    std::string replacement;      // written over the package after the first request
    std::string why;              // part of the reason
    bool ignoresRanges;
  } cases[] = {
      {"a server without ranges", package_, "max_ranges 0;", "", "status 200", true},
      {"a damaged end header", damagedEnd, "", "", "end header cannot be read", false},
      {"no 7z package", notA7z, "", "", "does not begin with a 7z start header", false},
      {"a package replaced between the requests", package_, "", notA7z, "status 200", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(served_ + "/packages/client.7z", c.served);
    NginxProcess nginx(served_, c.directives);
    ASSERT_TRUE(nginx.Ready()) << nginx.Log();
    std::function<void()> replace;
    if (!c.replacement.empty())
      replace = [&] { WriteHostFile(served_ + "/packages/client.7z", c.replacement + "more"); };
    PackageAhead ahead = FetchPackageAhead(file_, FetcherFor(nginx.Port(), replace));
    EXPECT_FALSE(ahead.package);
    EXPECT_NE(ahead.why.find(c.why), std::string::npos) << ahead.why;
    EXPECT_EQ(ahead.serverIgnoresRanges, c.ignoresRanges);
  }
}

}  // namespace
