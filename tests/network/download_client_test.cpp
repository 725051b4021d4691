// The download client against real servers on loopback: verified HTTPS, the fall-back to HTTP
// and its log line, progress as the pipeline sees it, targets that cannot be written, and how
// package addresses are split.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <random>

#include "FaultServer.h"
#include "NetTestKit.h"
#include "http/HttpLibDownLoad.h"
#include "platform/system/Text.h"
#include "platform/window/MessageBox.h"
#include "common/RandomBytes.h"

// Handed to posix_spawn so the child sees this test's environment, QV_* endpoint variables
// included.
extern char** environ;

namespace {

using qvtest::RandomBytes;

using nettest::LoopbackServer;
using nettest::TestPki;

// The exact log text, spacing included; CountLogLines compares the whole message, so a change in
// spacing would stop it matching.
const std::wstring kFallbackLine = L"https down load  turn to http";
const std::wstring kNoBundleLine = L"can not find cacert file";

using Call = std::pair<uint64_t, uint64_t>;  // (total, received)

// Each callback appends its pair; the receiver captures this, so the log must outlive the download
// call, as it does on each test's stack.
struct ProgressLog {
  std::vector<std::pair<uint64_t, uint64_t>> calls;  // (total, received)
  DownloadProgressReceiver Receiver() {
    return [this](uint64_t total, uint64_t received) {
      calls.emplace_back(total, received);
      return 0;
    };
  }
};

class DownloadClientTest : public nettest::NetworkTest {
 protected:
  // HTTPS serves httpsBody at /packages/client.7z (status httpsStatus); HTTP serves "via http".
  void Serve(const nettest::CertFiles& cert, const std::string& httpsBody, int httpsStatus = 200) {
    // Assigning replaces any earlier servers, whose destructors stop and join them; the handlers
    // reach https_ and http_ through this, so Hit counts on the current ones, and httpsBody is
    // captured by value because the handler outlives this call.
    https_ = std::make_unique<LoopbackServer>(cert);
    https_->Http().Get("/packages/client.7z",
                       [this, httpsBody, httpsStatus](const httplib::Request&, httplib::Response& res) {
                         https_->Hit();
                         res.status = httpsStatus;
                         res.set_content(httpsBody, "application/octet-stream");
                       });
    https_->Start();
    http_ = std::make_unique<LoopbackServer>();
    http_->Http().Get("/packages/client.7z", [this](const httplib::Request&, httplib::Response& res) {
      http_->Hit();
      res.set_content("via http", "application/octet-stream");
    });
    http_->Start();
    // Replaces SetUp's closed ports with the two servers' own.
    SetPorts(https_->Port(), http_->Port());
  }

  nettest::CertFiles GoodCert() { return TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1"); }

  std::wstring Target() { return TempFolder() + L"tmpClient"; }
  std::string TargetBytes() { return nettest::ReadFile(Host(Target())); }

  std::unique_ptr<LoopbackServer> https_;
  std::unique_ptr<LoopbackServer> http_;
};

TEST_F(DownloadClientTest, VerifiedHttpsDownloadWritesTheBodyAndReportsProgressTotalFirst) {
  const std::string package = RandomBytes(300000, 7);
  Serve(GoodCert(), package);
  PlaceCaBundleInTemp(TestPki::Get().CaPem());
  ProgressLog progress;

  EXPECT_EQ(httplib_down_muti("127.0.0.1", "/packages/client.7z", Target(), progress.Receiver()), 0);
  EXPECT_EQ(TargetBytes(), package);
  // No HTTP hit and no fall-back line show the download stayed on HTTPS.
  EXPECT_EQ(http_->Hits(), 0);
  EXPECT_EQ(CountLogLines(L"Info", kFallbackLine), 0);
  EXPECT_EQ(CountLogLines(L"Error", kNoBundleLine), 0);

  // 300000 bytes arrive in several reads, so the receiver is called more than once; every call
  // must state the full size and a strictly larger count.
  ASSERT_GT(progress.calls.size(), 1u) << "one call per piece";
  uint64_t previous = 0;
  for (auto [total, received] : progress.calls) {
    EXPECT_EQ(total, package.size());
    EXPECT_GT(received, previous);
    previous = received;
  }
  EXPECT_EQ(progress.calls.back(), Call(300000, 300000));
}

TEST_F(DownloadClientTest, ProgressOfAThousandByteBodyEndsWithTotalAndReceivedEqual) {
  Serve(GoodCert(), std::string(1000, 'p'));
  PlaceCaBundleInTemp(TestPki::Get().CaPem());
  ProgressLog progress;

  ASSERT_EQ(httplib_down_muti("127.0.0.1", "/packages/client.7z", Target(), progress.Receiver()), 0);
  ASSERT_FALSE(progress.calls.empty());
  EXPECT_EQ(progress.calls.back(), Call(1000, 1000));
}

// A server that sends the package in chunks states no length: the receiver still hears of every
// piece, with a total of 0, and of every byte.
TEST_F(DownloadClientTest, ChunkedAnswerStillReportsWhatArrivedWithATotalOfZero) {
  // Each provider call sends min(16384, rest) from the current offset: 200000 bytes go out as 12
  // pieces of 16384 and a last of 3392, after which done ends the stream with no Content-Length.
  const std::string package = RandomBytes(200000, 11);
  https_ = std::make_unique<LoopbackServer>(GoodCert());
  https_->Http().Get("/packages/client.7z", [&package](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&package](size_t offset, httplib::DataSink& sink) {
                                       size_t piece = std::min<size_t>(16384, package.size() - offset);
                                       sink.write(package.data() + offset, piece);
                                       if (offset + piece == package.size()) sink.done();
                                       return true;
                                     });
  });
  https_->Start();
  // HTTP is closed, so a fall-back would fail the download rather than pass it.
  SetPorts(https_->Port(), nettest::ClosedPort());
  PlaceCaBundleInTemp(TestPki::Get().CaPem());
  ProgressLog progress;

  ASSERT_EQ(httplib_down_muti("127.0.0.1", "/packages/client.7z", Target(), progress.Receiver()), 0);
  EXPECT_EQ(TargetBytes(), package);
  ASSERT_GT(progress.calls.size(), 1u);
  for (auto [total, received] : progress.calls) EXPECT_EQ(total, 0u);
  EXPECT_EQ(progress.calls.back(), Call(0, package.size()));
}

// HTTP follows only an HTTPS server that cannot be used at all for want of a CA bundle; a
// certificate that fails verification ends the download without HTTP.
TEST_F(DownloadClientTest, RefusedCertificateFailsWhileAMissingBundleFallsBackToHttp) {
  struct Case {
    const char* what;
    nettest::CertFiles cert;
    bool placeBundle;
    int result;
    std::string file;
    int httpHits;
    int fallbackLines;
    int noBundleLines;
  };
  const Case cases[] = {
      {"certificate for another host name",
       TestPki::Get().Issue("other.example", "DNS:other.example"), true, -2, "", 0, 0, 0},
      {"certificate from a CA outside the bundle", TestPki::Get().IssueUntrusted(), true, -2, "",
       0, 0, 0},
      // The CA path is still handed to the TLS client; it cannot be loaded, so HTTPS refuses.
      {"no CA bundle anywhere", GoodCert(), false, 0, "via http", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a TempMachine of its own and SetUp again, so its log-line counts and bundle
    // placement are not mixed with earlier cases'; Serve then replaces the previous case's
    // servers.
    qvtest::TempMachine machine;
    SetUp();
    Serve(c.cert, "via https");
    if (c.placeBundle) PlaceCaBundleInTemp(TestPki::Get().CaPem());

    EXPECT_EQ(httplib_down_muti("127.0.0.1", "/packages/client.7z", Target()), c.result);
    EXPECT_EQ(TargetBytes(), c.file);
    // In all three cases TLS fails before any request is sent, so the HTTPS handler is never
    // reached.
    EXPECT_EQ(https_->Hits(), 0);
    EXPECT_EQ(http_->Hits(), c.httpHits);
    EXPECT_EQ(CountLogLines(L"Info", kFallbackLine), c.fallbackLines);
    EXPECT_EQ(CountLogLines(L"Error", kNoBundleLine), c.noBundleLines);
  }
}

// An error answer is no package: the download fails (the body is not taken as the package) and
// HTTP is not tried, since the HTTPS server answered.
TEST_F(DownloadClientTest, AnErrorAnswerOverHttpsFailsWithoutFallBack) {
  Serve(GoodCert(), "<html>not found</html>", 404);
  PlaceCaBundleInTemp(TestPki::Get().CaPem());

  EXPECT_EQ(httplib_down_muti("127.0.0.1", "/packages/client.7z", Target()), -2);
  EXPECT_EQ(TargetBytes(), "");
  EXPECT_EQ(https_->Hits(), 1) << "a 404 is not tried again";
  EXPECT_EQ(http_->Hits(), 0);
}

TEST_F(DownloadClientTest, AnExistingTargetIsReplacedNotAppendedTo) {
  Serve(GoodCert(), "new");
  PlaceCaBundleInTemp(TestPki::Get().CaPem());
  // A 5000-byte file is there first; after the download it must hold only the 3 new bytes.
  qvtest::WriteHostFile(Host(Target()), std::string(5000, 'o'));

  ASSERT_EQ(httplib_down_muti("127.0.0.1", "/packages/client.7z", Target()), 0);
  EXPECT_EQ(TargetBytes(), "new");
}

TEST_F(DownloadClientTest, NoAnswerOverEitherSchemeIsAFailedDownload) {
  SetPorts(nettest::ClosedPort(), nettest::ClosedPort());
  PlaceCaBundleInTemp(TestPki::Get().CaPem());

  // Both schemes refused: one fall-back line is logged, and the target is left existing but empty.
  EXPECT_EQ(httplib_down_muti("127.0.0.1", "/packages/client.7z", Target()), -2);
  EXPECT_TRUE(std::filesystem::exists(Host(Target())));
  EXPECT_EQ(TargetBytes(), "");
  EXPECT_EQ(CountLogLines(L"Info", kFallbackLine), 1);
}

TEST_F(DownloadClientTest, UnwritableTargetsShowAMessageBoxAndFailWithoutTryingHttp) {
  struct Case {
    const char* what;
    std::wstring target;
    std::wstring text;
  };
  machine_.MakeHostFolder("drive_c/users/folder-target");
  const Case cases[] = {
      {"folder that does not exist", L"C:\\no such folder\\tmpClient",
       L"open file write failed errno:2 get last err:"},
      {"target that is a folder", L"C:\\users\\folder-target",
       L"open file write failed errno:13 get last err:5"},
      {"empty target", L"", L"open file write failed errno:2 get last err:"},
  };
  Serve(GoodCert(), "package");
  PlaceCaBundleInTemp(TestPki::Get().CaPem());
  // The servers are shared by the cases; the records are cleared per case so each case must show
  // exactly one box.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ClearMessageBoxRecords();

    EXPECT_EQ(httplib_down_muti("127.0.0.1", "/packages/client.7z", c.target), -1);
    auto boxes = platform::testing::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    // The platform's last error follows the open's errno; only its number form is pinned.
    EXPECT_EQ(boxes[0].text.substr(0, c.text.size()), c.text);
    // Some number must follow the prefix: case one's prefix ends in ':' so the box text must be
    // longer, while case two's already ends in its number and passes as is.
    EXPECT_TRUE(boxes[0].text.size() > c.text.size() || c.text.back() != L':');
    EXPECT_EQ(boxes[0].caption, L"错误");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONERROR);
  }
  // None of the -1 failures reached either server or logged a fall-back.
  EXPECT_EQ(https_->Hits(), 0);
  EXPECT_EQ(http_->Hits(), 0);
  EXPECT_EQ(CountLogLines(L"Info", kFallbackLine), 0);
}

TEST_F(DownloadClientTest, PlainHttpDownloadRefusesAnEmptyTargetPath) {
  Serve(GoodCert(), "package");
  // An empty path is refused with a box before any request, as the zero HTTP hits show.
  EXPECT_EQ(httplib_down_http("", "", L""), -1);
  auto boxes = platform::testing::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"path is empty");
  EXPECT_EQ(boxes[0].caption, L"错误");
  EXPECT_EQ(http_->Hits(), 0);
}

TEST_F(DownloadClientTest, PlainHttpDownloadWritesTheBody) {
  Serve(GoodCert(), "package");
  ProgressLog progress;
  EXPECT_EQ(httplib_down_http("127.0.0.1", "/packages/client.7z", Target(), progress.Receiver()), 0);
  EXPECT_EQ(TargetBytes(), "via http");
  ASSERT_FALSE(progress.calls.empty());
  // "via http" is 8 bytes, so the last progress call is (8, 8).
  EXPECT_EQ(progress.calls.back(), Call(8, 8));
}

TEST_F(DownloadClientTest, TheGetCarriesOnlyTheHeadersTheServiceKnows) {
  // The canned answer states a 3-byte body and closes; HTTPS is closed, so only the plain GET
  // reaches the raw server.
  nettest::RawServer http("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\n7z!");
  SetPorts(nettest::ClosedPort(), http.Port());

  EXPECT_EQ(httplib_down_http("127.0.0.1", "/packages/client.7z", Target()), 0);
  EXPECT_EQ(TargetBytes(), "7z!");
  ASSERT_EQ(http.Requests().size(), 1u);
  // The bytes are compared whole, so header order, the port in Host and the empty line that ends
  // the head all count.
  EXPECT_EQ(http.Requests()[0],
            "GET /packages/client.7z HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Connection: close\r\n"
            "Host: 127.0.0.1:" + std::to_string(http.Port()) + "\r\n"
            "User-Agent: cpp-httplib/0.2\r\n"
            "\r\n");
}

// A reset in the middle of a TLS transfer: the process lives on (no SIGPIPE from OpenSSL's next
// write), and the next attempt asks the HTTPS server for the rest.
TEST_F(DownloadClientTest, AnHttpsTransferResetHalfWayIsResumedWithARange) {
  const std::string package = RandomBytes(400000, 23);
  https_ = std::make_unique<LoopbackServer>(GoodCert());
  std::vector<std::string> ranges;
  std::mutex rangesLock;
  // The handler records each Range header and sets the whole package; httplib itself answers a
  // Range request with just the requested part.
  https_->Http().Get("/package", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(rangesLock);
    ranges.push_back(req.get_header_value("Range"));
    res.set_content(package, "application/octet-stream");
  });
  https_->Start();
  nettest::ResettingRelay relay(https_->Port(), 200000);
  PlaceCaBundleInTemp(TestPki::Get().CaPem());
  DownloadRequest request;
  // HTTPS goes through the relay and HTTP to a closed port, so both attempts must be HTTPS.
  request.address = {"127.0.0.1", "/package", relay.Port(), nettest::ClosedPort()};
  request.target = Target();
  request.announcedSize = package.size();
  std::vector<uint32_t> pauses;
  // Records the requested waits instead of sleeping; the one retry must ask for 1000 ms.
  request.pause = [&pauses](uint32_t ms) { pauses.push_back(ms); };

  const DownloadResult result = download_package(request);
  ASSERT_TRUE(result.Succeeded()) << DownloadFailureText(result);
  EXPECT_EQ(TargetBytes(), package);
  EXPECT_EQ(result.crc, nettest::Crc32(package)) << "computed while writing, over both pieces";
  EXPECT_EQ(result.attempts, 2);
  EXPECT_EQ(pauses, std::vector<uint32_t>{1000});
  EXPECT_EQ(relay.Connections(), 2);
  std::lock_guard<std::mutex> guard(rangesLock);
  ASSERT_EQ(ranges.size(), 2u);
  // The first request asks for everything; the second must start past 100000, where substr(6)
  // drops "bytes=" and stoull stops at the '-'.
  EXPECT_EQ(ranges[0], "");
  ASSERT_EQ(ranges[1].rfind("bytes=", 0), 0u);
  EXPECT_GT(std::stoull(ranges[1].substr(6)), 100000u) << ranges[1];
}

// A file of unannounced size with a bound of its own (a package's signature file): past the bound
// the download fails before the excess is written, whether the answer states its length or not.
TEST_F(DownloadClientTest, ABoundOfItsOwnEndsADownloadOfUnannouncedSize) {
  // The bound is inclusive: 4096 bytes pass and 4097 fail; the third case sends 1 MiB (1 << 20) in
  // 1000-byte writes with no Content-Length.
  struct Case {
    const char* name;
    size_t size;
    bool chunked;
    DownloadFailure expected;
  } cases[] = {
      {"at the bound", 4096, false, DownloadFailure::None},
      {"one byte beyond, length stated", 4097, false, DownloadFailure::TooLong},
      {"far beyond, chunked", 1 << 20, true, DownloadFailure::TooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = RandomBytes(c.size, 37);
    LoopbackServer server;
    server.Http().Get("/package.minisig", [&](const httplib::Request&, httplib::Response& res) {
      if (!c.chunked) return res.set_content(body, "application/octet-stream");
      res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
        for (size_t at = 0; at < body.size(); at += 1000) {
          // write returns false once the client stops reading, which ends the provider instead of
          // pushing the rest.
          if (!sink.write(body.data() + at, std::min<size_t>(1000, body.size() - at))) return false;
        }
        sink.done();
        return true;
      });
    });
    server.Start();
    DownloadRequest request;
    request.address = {"127.0.0.1", "/package.minisig", nettest::ClosedPort(), server.Port()};
    // HTTPS is skipped and its port closed, so each case goes straight to the HTTP server.
    request.httpsFirst = false;
    request.target = Target();
    request.maxSize = 4096;
    request.pause = [](uint32_t) {};

    const DownloadResult result = download_package(request);
    EXPECT_EQ(result.failure, c.expected) << DownloadFailureText(result);
    // Whatever the case, no more than the bound lands in the target.
    EXPECT_LE(TargetBytes().size(), 4096u);
    if (c.expected == DownloadFailure::None) {
      EXPECT_EQ(TargetBytes(), body);
    }
  }
}

// The watchers hear of every piece in the file's order, of the file's bytes as they reach the
// system (a reader of the file finds at least that many), and of a start over when the server
// answers the resumed request with the whole package.
TEST_F(DownloadClientTest, WatchersSeeEveryPieceTheFlushedFileAndAStartOver) {
  const std::string package = RandomBytes(400000, 31);
  // Keeps its own copy of the piece bytes to compare with the package, and checks the file itself
  // at every flush announcement.
  struct Watcher : DownloadWatcher {
    std::string target;
    std::string seen;          // the bytes of the pieces, start overs applied
    bool inOrder = true;
    std::vector<uint64_t> flushed;
    bool onDisk = true;        // the file held what OnFileBytes announced
    int startOvers = 0;
    // inOrder holds only while each offset equals the bytes kept so far, so pieces must be
    // contiguous from 0 and, after a start over clears seen, begin again at 0.
    void OnPiece(const char* data, size_t length, uint64_t offset) override {
      inOrder = inOrder && offset == seen.size();
      seen.append(data, length);
    }
    void OnFileBytes(uint64_t bytes) override {
      flushed.push_back(bytes);
      // Reads the file at each announcement, so the check shows the bytes are visible to another
      // reader, not just buffered.
      onDisk = onDisk && nettest::ReadFile(target).size() >= bytes;
    }
    void OnStartOver() override {
      ++startOvers;
      seen.clear();
    }
  };
  // Run once with ranges honoured and once with the resumed request answered in full.
  for (bool honoursRanges : {true, false}) {
    SCOPED_TRACE(honoursRanges ? "resumed" : "started over");
    https_ = std::make_unique<LoopbackServer>(GoodCert());
    https_->Http().Get("/package", [&](const httplib::Request& req, httplib::Response& res) {
      // Clearing the parsed ranges makes httplib answer the resumed request with the whole
      // package, which forces the start over; const_cast is needed because the handler gets a
      // const request.
      if (!honoursRanges) const_cast<httplib::Ranges&>(req.ranges).clear();
      res.set_content(package, "application/octet-stream");
    });
    https_->Start();
    nettest::ResettingRelay relay(https_->Port(), 200000);
    PlaceCaBundleInTemp(TestPki::Get().CaPem());
    Watcher watcher;
    watcher.target = Host(Target());
    DownloadRequest request;
    request.address = {"127.0.0.1", "/package", relay.Port(), nettest::ClosedPort()};
    request.target = Target();
    request.announcedSize = package.size();
    request.pause = [](uint32_t) {};
    request.watchers = {&watcher};
    request.flushEvery = 64 * 1024;

    const DownloadResult result = download_package(request);
    ASSERT_TRUE(result.Succeeded()) << DownloadFailureText(result);
    EXPECT_TRUE(watcher.inOrder);
    EXPECT_TRUE(watcher.seen == package);
    EXPECT_EQ(watcher.startOvers, honoursRanges ? 0 : 1);
    EXPECT_TRUE(watcher.onDisk);
    // 400000 / 65536 is 6 in integer division, so at least 5 flush announcements are required, the
    // last equal to the package size.
    ASSERT_GE(watcher.flushed.size(), 400000u / (64 * 1024) - 1);
    EXPECT_EQ(watcher.flushed.back(), package.size());
  }
}

// The same in a process of its own, as the installer runs it: OpenSSL's write on the reset
// connection must not raise a SIGPIPE that ends the process (this test process's servers have
// set the signal aside, so only a separate process shows it).
TEST_F(DownloadClientTest, AResetTlsConnectionDoesNotEndTheDownloadingProcess) {
  const std::string package = RandomBytes(400000, 29);
  https_ = std::make_unique<LoopbackServer>(GoodCert());
  https_->Http().Get("/package", [&package](const httplib::Request&, httplib::Response& res) {
    res.set_content(package, "application/octet-stream");
  });
  https_->Start();
  nettest::ResettingRelay relay(https_->Port(), 200000);
  PlaceCaBundleInTemp(TestPki::Get().CaPem());

  const std::string target = platform::ToUtf8(Target());
  const std::string port = std::to_string(relay.Port());
  const std::string size = std::to_string(package.size());
  // After the program path come host, relay port, path, target and size, ending with the null that
  // posix_spawn needs.
  const char* argv[] = {QV_DOWNLOAD_CHILD, "127.0.0.1", port.c_str(), "/package", target.c_str(),
                        size.c_str(), nullptr};
  pid_t child = -1;
  // The parent blocks in waitpid until the child ends, so the file is complete when it is read
  // below.
  ASSERT_EQ(posix_spawn(&child, QV_DOWNLOAD_CHILD, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A SIGPIPE would show here as a signalled child; otherwise exit status 0, the full file and two
  // relay connections are required.
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TargetBytes(), package);
  EXPECT_EQ(relay.Connections(), 2);
}

TEST(SplitUrl, SplitsAfterTheFirstSchemeAndKeepsThePortInTheHost) {
  struct Case {
    std::string url;
    bool ok;
    std::string host;
    std::string path;
  };
  const Case cases[] = {
      {"https://127.0.0.1/packages/qvClient-1.2.5.7z", true, "127.0.0.1", "/packages/qvClient-1.2.5.7z"},
      {"http://static.example.com/person/cloud_pc.7z", true, "static.example.com", "/person/cloud_pc.7z"},
      {"https://host:8443/a/b?c=d", true, "host:8443", "/a/b?c=d"},
      {"xx https://a/b https://c/d", true, "a", "/b https://c/d"},
      {"http://a/x https://b/y", true, "b", "/y"},  // "https://" is looked for first
      {"https://host-only", true, "host-only", "/"},
      {"ftp://host/file", false, "untouched", "untouched"},
      {"", false, "untouched", "untouched"},
  };
  for (const Case& c : cases) {
    std::string host = "untouched", path = "untouched";
    EXPECT_EQ(split_url(c.url, host, path), c.ok) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
}

TEST(SplitPackageUrl, APortAfterTheHostIsThePortOfTheSchemeTheAddressNames) {
  struct Case {
    const char* url;
    bool ok;
    std::string host;
    int httpsPort, httpPort;
    std::string path;
  };
  // The port moves into the field of the scheme named, square brackets around an IPv6 host are
  // dropped, and an empty, non-numeric or above-65535 port fails; every failure leaves host empty
  // and path "/".
  const Case cases[] = {
      {"https://host:8443/a/b?c=d", true, "host", 8443, 0, "/a/b?c=d"},
      {"http://127.0.0.1:8080/p.7z", true, "127.0.0.1", 0, 8080, "/p.7z"},
      {"https://host/p.7z", true, "host", 0, 0, "/p.7z"},
      {"https://[::1]:9443/p", true, "::1", 9443, 0, "/p"},
      {"https://[::1]/p", true, "::1", 0, 0, "/p"},
      {"http://a/x https://b:444/y", true, "b", 444, 0, "/y"},
      {"https://host:/p", false, "", 0, 0, "/"},
      {"https://host:70000/p", false, "", 0, 0, "/"},
      {"https://host:8x/p", false, "", 0, 0, "/"},
      {"ftp://host:21/file", false, "", 0, 0, "/"},
  };
  for (const Case& c : cases) {
    // A fresh address per case, so a failed parse shows only what split_package_url leaves in it.
    PackageAddress address;
    EXPECT_EQ(split_package_url(c.url, address), c.ok) << c.url;
    EXPECT_EQ(address.host, c.host) << c.url;
    EXPECT_EQ(address.httpsPort, c.httpsPort) << c.url;
    EXPECT_EQ(address.httpPort, c.httpPort) << c.url;
    EXPECT_EQ(address.path, c.path) << c.url;
  }
}

}  // namespace
