// One range of the package fetched into memory, from the reference service and from Debian's
// nginx on loopback: the bytes asked for with the package's size, a server that ignores ranges
// told apart without reading its body, and the answers that are no such range.
#include "NetTestKit.h"
#include "http/HttpClientSettings.h"
#include "http/PackageRange.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/NginxProcess.h"
#include "reference_service/testkit/TempFolder.h"
#include "common/RandomBytes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

using qvtest::RandomBytes;

using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::NginxProcess;
using cloudservice::testkit::TempFolder;
using cloudservice::testkit::WriteFile;
using Kind = comm::RangeAnswer::Kind;

TEST(PackageRange, BringsTheBytesAskedForWithThePackageSize) {
  TempFolder root;
  const std::string package = RandomBytes(300000, 5);
  WriteFile(root / "packages/client.7z", package);
  WriteFile(root / "catalogue.json", "{}");
  CloudServiceProcess service({"--root", root.Path()});
  ASSERT_TRUE(service.Ready()) << service.Log();
  NginxProcess nginx(root.Path());
  ASSERT_TRUE(nginx.Ready()) << nginx.Log();
  struct Case {
    const char* name;
    int port;
    uint64_t first, last;
    Kind kind;
    bool validator;  // an ETag to ask If-Range with later
  } cases[] = {
      {"cloud-service, the start header", service.HttpPort(), 0, 31, Kind::Piece, false},
      {"cloud-service, the end", service.HttpPort(), 250000, 299999, Kind::Piece, false},
      {"cloud-service, past the end", service.HttpPort(), 300000, 300100, Kind::Failed, false},
      {"nginx, the start header", nginx.Port(), 0, 31, Kind::Piece, true},
      {"nginx, the end", nginx.Port(), 123456, 299999, Kind::Piece, true},
      {"nginx, running past the end", nginx.Port(), 299990, 300009, Kind::Failed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::ClientImpl client("127.0.0.1", c.port);
    comm::RangeAnswer answer = comm::fetch_range(client, "/packages/client.7z", c.first, c.last);
    EXPECT_EQ(answer.kind, c.kind) << answer.detail;
    if (c.kind != Kind::Piece) {
      EXPECT_TRUE(answer.bytes.empty());
      EXPECT_FALSE(answer.detail.empty());
      continue;
    }
    EXPECT_TRUE(answer.bytes == package.substr(c.first, c.last - c.first + 1));
    EXPECT_EQ(answer.total, package.size());
    EXPECT_EQ(!answer.validator.empty(), c.validator) << answer.validator;
  }

  httplib::ClientImpl nobody("127.0.0.1", 1);
  comm::RangeAnswer none = comm::fetch_range(nobody, "/packages/client.7z", 0, 31);
  EXPECT_EQ(none.kind, Kind::Failed);
  EXPECT_EQ(none.status, 0);
}

// A server without ranges answers with the whole package; the client drops the connection after
// the head, so a server sending 1 GiB gets rid of no more than what the system's buffers take.
TEST(PackageRange, TellsAServerWithoutRangesApartWithoutReadingItsBody) {
  TempFolder root;
  constexpr uint64_t kSize = 1ull << 30;
  WriteFile(root / "packages/client.7z", "");
  std::filesystem::resize_file(root / "packages/client.7z", kSize);  // sparse: no disk used
  NginxProcess nginx(root.Path(), "max_ranges 0;");
  ASSERT_TRUE(nginx.Ready()) << nginx.Log();
  httplib::ClientImpl client("127.0.0.1", nginx.Port());
  comm::RangeAnswer answer = comm::fetch_range(client, "/packages/client.7z", 0, 31);
  EXPECT_EQ(answer.kind, Kind::NoRanges);
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.bytes.empty());
  nginx.Stop();  // its log is complete once it has ended
  std::string log = nginx.AccessLog();
  size_t status = log.find("\" 200 ");
  ASSERT_NE(status, std::string::npos) << log;
  EXPECT_LT(std::stoull(log.substr(status + 6)), kSize / 4) << log;
}

// The range requests choose the scheme as the download does: HTTPS; HTTP only when HTTPS cannot
// be reached at all; never HTTP for a host whose certificate failed.
class PackageRangeSchemes : public nettest::NetworkTest {
 protected:
  void Serve(const nettest::CertFiles& cert) {
    https_ = std::make_unique<nettest::LoopbackServer>(cert);
    https_->Http().Get("/packages/client.7z", [this](const httplib::Request&, httplib::Response& res) {
      https_->Hit();
      res.set_content(std::string(1000, 's'), "application/octet-stream");
    });
    https_->Start();
    http_ = std::make_unique<nettest::LoopbackServer>();
    http_->Http().Get("/packages/client.7z", [this](const httplib::Request&, httplib::Response& res) {
      http_->Hit();
      res.set_content(std::string(1000, 'p'), "application/octet-stream");
    });
    http_->Start();
  }

  std::unique_ptr<nettest::LoopbackServer> https_;
  std::unique_ptr<nettest::LoopbackServer> http_;
};

TEST_F(PackageRangeSchemes, UsesHttpOnlyWhenHttpsCannotBeReached) {
  struct Case {
    const char* name;
    nettest::CertFiles cert;
    bool httpsClosed;
    Kind kind;
    char byte;  // which server the bytes came from
    int httpHits;
  } cases[] = {
      {"HTTPS answers", nettest::TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1"), false, Kind::Piece, 's', 0},
      {"HTTPS closed", nettest::TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1"), true, Kind::Piece, 'p', 1},
      {"certificate refused", nettest::TestPki::Get().IssueUntrusted(), false, Kind::Failed, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comm::ForgetCertificateFailuresForTesting();
    Serve(c.cert);
    PlaceCaBundleInTemp(nettest::TestPki::Get().CaPem());
    PackageAddress address;
    address.host = "127.0.0.1";
    address.path = "/packages/client.7z";
    address.httpsPort = c.httpsClosed ? nettest::ClosedPort() : https_->Port();
    address.httpPort = http_->Port();
    comm::RangeAnswer answer = comm::fetch_package_range(address, true, 100, 131);
    EXPECT_EQ(answer.kind, c.kind) << answer.detail;
    if (c.kind == Kind::Piece) {
      EXPECT_EQ(answer.bytes, std::string(32, c.byte));
    }
    EXPECT_EQ(http_->Hits(), c.httpHits);
    if (c.kind == Kind::Failed) {
      EXPECT_NE(answer.detail.find("certificate"), std::string::npos) << answer.detail;
      EXPECT_TRUE(comm::CertificateFailed("127.0.0.1"));
    }
  }
  comm::ForgetCertificateFailuresForTesting();
}

}  // namespace
