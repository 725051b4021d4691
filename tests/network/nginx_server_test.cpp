// Debian's nginx as the package server a CDN or an operator's own server would be, started by
// the test kit on loopback: the download relies on its byte ranges, its ETag (for If-Range when
// it resumes) and, with ranges switched off, on it answering 200 to a range request.
#include "reference_service/testkit/NginxProcess.h"
#include "reference_service/testkit/TempFolder.h"
#include "common/RandomBytes.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <random>
#include <string>

namespace {

using qvtest::RandomBytes;

using cloudservice::testkit::NginxProcess;
using cloudservice::testkit::TempFolder;
using cloudservice::testkit::WriteFile;

// Each test gets a fresh temporary root holding a package of 1048581 random bytes at
// packages/client.7z, the path every request below asks for.
class NginxServer : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = RandomBytes(1024 * 1024 + 5, 3);
    WriteFile(root_ / "packages/client.7z", package_);
  }

  TempFolder root_;
  std::string package_;
};

TEST_F(NginxServer, AnswersRangesAndIfRangeWithItsETag) {
  NginxProcess nginx(root_.Path());
  // When nginx does not come up, its log goes into the failure message.
  ASSERT_TRUE(nginx.Ready()) << nginx.Log();
  httplib::Client client("127.0.0.1", nginx.Port());
  auto whole = client.Get("/packages/client.7z");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_TRUE(whole->body == package_);
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  // The ETag of the full answer is sent back as If-Range in the fourth case.
  const std::string etag = whole->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_FALSE(whole->get_header_value("Last-Modified").empty());

  const size_t size = package_.size();
  // Each case is one request; a 200 answer is described as the bytes from 0 to size - 1.
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
    size_t first, last;  // the bytes that come back (inclusive)
  } cases[] = {
      {"a range", {{"Range", "bytes=100-199"}}, 206, 100, 199},
      {"the end of the file", {{"Range", "bytes=-64"}}, 206, size - 64, size - 1},
      {"from an offset on", {{"Range", "bytes=1000000-"}}, 206, 1000000, size - 1},
      {"If-Range with its ETag", {{"Range", "bytes=10-19"}, {"If-Range", etag}}, 206, 10, 19},
      {"If-Range with another ETag", {{"Range", "bytes=10-19"}, {"If-Range", "\"0-0\""}}, 200, 0, size - 1},
  };
  // With size 1048581, "bytes=-64" covers bytes 1048517 to 1048580 and "bytes=1000000-" covers the
  // last 48581. An If-Range ETag that does not match makes nginx ignore the Range and send the
  // whole file with 200.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = client.Get("/packages/client.7z", c.headers);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status);
    // The length of last - first + 1 makes the range inclusive: 100-199 is 100 bytes.
    EXPECT_TRUE(got->body == package_.substr(c.first, c.last - c.first + 1));
    // Only partial answers carry Content-Range, in the form "bytes first-last/size".
    if (c.status == 206) {
      EXPECT_EQ(got->get_header_value("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                            std::to_string(c.last) + "/" + std::to_string(size));
    }
  }
  nginx.Stop();  // its log is complete once it has ended
  // The test expects the access log to hold the Range value of the suffix request in quotes.
  EXPECT_NE(nginx.AccessLog().find("\"bytes=-64\""), std::string::npos) << nginx.AccessLog();
}

TEST_F(NginxServer, WithRangesSwitchedOffAnswersTheWholeFile) {
  // The extra directive max_ranges 0 switches byte ranges off, so nginx must answer a range
  // request with the whole file.
  NginxProcess nginx(root_.Path(), "max_ranges 0;");
  ASSERT_TRUE(nginx.Ready()) << nginx.Log();
  httplib::Client client("127.0.0.1", nginx.Port());
  auto got = client.Get("/packages/client.7z", {{"Range", "bytes=100-199"}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_TRUE(got->body == package_);
}

// Checks that ending the NginxProcess scope leaves neither a running master nor a listening port.
TEST_F(NginxServer, IsGoneOnceStopped) {
  int port = 0;
  pid_t master = 0;
  {
    NginxProcess nginx(root_.Path());
    ASSERT_TRUE(nginx.Ready()) << nginx.Log();
    port = nginx.Port();
    // The master's pid is read from nginx.pid while nginx still runs, because it is needed after
    // the object is gone.
    master = std::stoi(cloudservice::testkit::ReadFile(nginx.RuntimeFolder() + "/nginx.pid"));
  }
  // kill with signal 0 sends nothing and only tests whether the process exists; a nonzero result
  // means it no longer does.
  EXPECT_NE(kill(master, 0), 0) << "nginx's master still runs";
  httplib::Client client("127.0.0.1", port);
  // A failed httplib result converts to false, so the request to the old port must not connect.
  EXPECT_FALSE(client.Get("/packages/client.7z"));
}

}  // namespace
