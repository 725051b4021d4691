// Package files, the fallback package and the agreement page as the reference service serves
// them: streamed from disk with Content-Length and byte ranges, nothing outside the served
// folders, and the agreement page's query values escaped.
#include "reference_service/AgreementPage.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/TempFolder.h"
#include "reference_service/testkit/TestCa.h"
#include "common/RandomBytes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace {

using qvtest::RandomBytes;

using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::TempFolder;
using cloudservice::testkit::WriteFile;

class ServedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The size is 3 * 1024 * 1024 + 17 = 3145745 bytes, so the file does not end on a MiB
    // boundary. Every range case below and every Content-Length check is worked out from this
    // size.
    package_ = RandomBytes(3 * 1024 * 1024 + 17, 7);  // several pieces of the sender
    WriteFile(root_ / "packages/client.7z", package_);
    WriteFile(root_ / "person/cloud_pc.7z", "fallback package");
    WriteFile(root_ / "catalogue.json",
              R"({"default": {"file": "packages/client.7z", "version": "1.0.0.0"}})");
    WriteFile(root_ / "packages/.hidden", "hidden");
    WriteFile(outside_ / "secret.txt", "secret");
    // The link sits inside the served folder but points at a file in outside_.
    // ServesNothingOutsideThePackageFolders requires a 404 for it and checks that the outside
    // file's text never shows up in a body.
    std::filesystem::create_symlink(outside_ / "secret.txt", root_ / "packages/link.7z");
    // The service is only constructed after every file it serves is on disk. Keeping it in an
    // optional lets each test's process be made here rather than when the fixture is built.
    service_.emplace(std::vector<std::string>{"--root", root_.Path()});
    // A fatal failure in SetUp keeps the test body from running. The service log is streamed into
    // the message so a failed start can be read.
    ASSERT_TRUE(service_->Ready()) << service_->Log();
  }

  // Each call opens a new client on the loopback address and the service's HTTP port. A failed
  // connection gives a Result that converts to false, so callers ASSERT_TRUE on it before using it
  // with ->.
  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", service_->HttpPort());
    return client.Get(path.c_str(), headers);
  }

  TempFolder root_;
  TempFolder outside_;
  std::string package_;
  std::optional<CloudServiceProcess> service_;
};

TEST_F(ServedFiles, StreamsAPackageWholeWithItsLength) {
  auto got = Get("/packages/client.7z");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->get_header_value("Content-Length"), std::to_string(package_.size()));
  EXPECT_EQ(got->get_header_value("Accept-Ranges"), "bytes");
  // EXPECT_TRUE on == reports only true or false. A mismatch therefore does not print two bodies
  // of several megabytes.
  EXPECT_TRUE(got->body == package_);

  httplib::Client client("127.0.0.1", service_->HttpPort());
  // HEAD must announce the same Content-Length as the GET while sending no body at all.
  auto head = client.Head("/packages/client.7z");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(package_.size()));
  EXPECT_TRUE(head->body.empty());
}

// Each case is an inclusive [first, last]. The expected Content-Range is "bytes first-last/size"
// and the length is last - first + 1. For "bytes=-16" with size 3145745 that gives 3145729-3145744
// and a length of 16.
TEST_F(ServedFiles, AnswersByteRangesWithThoseBytes) {
  const size_t size = package_.size();
  struct Case {
    std::string range;
    size_t first, last;  // inclusive
  };
  const Case cases[] = {
      {"bytes=0-9", 0, 9},
      {"bytes=1048570-1048600", 1048570, 1048600},      // across two pieces
      {"bytes=3000000-", 3000000, size - 1},            // to the end
      {"bytes=-16", size - 16, size - 1},               // the last 16 bytes
      {"bytes=100-999999999", 100, size - 1},           // past the end: cut at the end
      {"bytes=-999999999", 0, size - 1},                // a suffix longer than the file
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags every failure inside this iteration with the range being tried.
    SCOPED_TRACE(c.range);
    auto got = Get("/packages/client.7z", {{"Range", c.range}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 206);
    EXPECT_EQ(got->get_header_value("Content-Range"),
              "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/" +
                  std::to_string(size));
    EXPECT_EQ(got->get_header_value("Content-Length"), std::to_string(c.last - c.first + 1));
    EXPECT_TRUE(got->body == package_.substr(c.first, c.last - c.first + 1));
  }
}

// Two ranges in one header get no multipart answer: the status is 200 with the whole file and no
// Content-Range.
TEST_F(ServedFiles, SendsTheWholeFileForSeveralRanges) {
  auto got = Get("/packages/client.7z", {{"Range", "bytes=0-3,10-13"}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_FALSE(got->has_header("Content-Range"));
  EXPECT_TRUE(got->body == package_);
}

TEST_F(ServedFiles, RefusesRangesOutsideTheFile) {
  const std::string ranges[] = {"bytes=" + std::to_string(package_.size()) + "-", "bytes=-0",
                                "bytes=99999999-99999999"};
  for (const std::string& range : ranges) {
    SCOPED_TRACE(range);
    auto got = Get("/packages/client.7z", {{"Range", range}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 416);
    EXPECT_EQ(got->get_header_value("Content-Range"), "bytes */" + std::to_string(package_.size()));
    EXPECT_TRUE(got->body.empty());
  }
}

TEST_F(ServedFiles, ServesTheFallbackPackage) {
  auto got = Get("/person/cloud_pc.7z");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "fallback package");
  EXPECT_EQ(got->get_header_value("Content-Type"), "application/x-7z-compressed");
}

// The paths are the catalogue at the root, another file name at the root, a parent step written
// plainly and percent-escaped, a dotfile, the link out of the root, the folder itself, a missing
// file, the fallback folder without a file, and the root. Each must give 404.
TEST_F(ServedFiles, ServesNothingOutsideThePackageFolders) {
  for (const char* path : {"/catalogue.json", "/reports.db", "/packages/../catalogue.json",
                           "/packages/%2e%2e/catalogue.json", "/packages/.hidden",
                           "/packages/link.7z", "/packages/", "/packages/missing.7z",
                           "/person", "/"}) {
    SCOPED_TRACE(path);
    auto got = Get(path);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 404);
    // The text of the linked outside file must not appear even in an error page.
    EXPECT_EQ(got->body.find("secret"), std::string::npos);
  }
}

// Peak memory of the service process, from the kernel's count.
long PeakResidentKiB(pid_t pid) {
  // VmHWM in /proc/<pid>/status is the kernel's peak resident set size in kB. The function returns
  // -1 if the file cannot be read or the line is absent.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 is a starts-with test. The rest of the line keeps its leading spaces
    // and a trailing " kB": std::stol skips the spaces and stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The service sends a 512 MiB file, yet its peak resident size must stay under 64 * 1024 KiB.
// Reading the file whole into memory would break this.
TEST(ServedFilesMemory, SendsALargePackageWithoutHoldingItInMemory) {
  TempFolder root;
  constexpr uint64_t kSize = 512ull * 1024 * 1024;
  WriteFile(root / "packages/big.7z", "");
  // The file is only extended, not written, so it reads back as zeros. It costs no time to create.
  std::filesystem::resize_file(root / "packages/big.7z", kSize);  // sparse: no disk used
  WriteFile(root / "catalogue.json", "{}");
  cloudservice::testkit::ChildProcess child(
      {cloudservice::testkit::CloudServiceExe(), "--root", root.Path(), "--http-port", "auto"});
  std::string line;
  // Each output line before "ready" is taken to end with a port number after its last space, and
  // the last such line wins. If none arrives, port stays 0 and the assertion shows the child's
  // errors.
  int port = 0;
  while (child.ReadLine(line) && line != "ready") port = std::stoi(line.substr(line.rfind(' ')));
  ASSERT_GT(port, 0) << child.Errors();

  httplib::Client client("127.0.0.1", port);
  uint64_t received = 0;
  // The receiver only counts each chunk and returns true to keep the transfer going. The test
  // process therefore never holds the body either.
  auto got = client.Get("/packages/big.7z", [&](const char*, size_t length) {
    received += length;
    return true;
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(received, kSize);
  // VmHWM is a high-water mark, so reading it after the transfer still covers the whole send.
  long peak = PeakResidentKiB(child.Pid());
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 64 * 1024) << "peak resident KiB while sending 512 MiB";
}

// With --rate each connection sends at most that many bytes a second, over HTTP and over TLS
// (where a paced write must be retried with the length it first had). Only lower bounds on the
// time are checked: a loaded machine can make a transfer slower, never faster.
TEST(ServedFilesRate, SendsEachConnectionAtTheRateSet) {
  TempFolder root;
  TempFolder pki;
  // A private CA issues a server certificate for localhost and 127.0.0.1. The TLS client trusts
  // only that CA and verifies the service against it.
  cloudservice::testkit::TestCa ca(pki / "ca");
  ASSERT_TRUE(ca.Valid()) << ca.Error();
  auto cert = ca.Issue("server", {"localhost"}, {"127.0.0.1"});
  ASSERT_TRUE(cert);
  // kRate is 1,000,000 bytes a second. The package is 1536 * 1024 = 1,572,864 bytes, so each fetch
  // takes about a second and a half.
  constexpr uint64_t kRate = 1000 * 1000;
  const std::string package = RandomBytes(1536 * 1024, 11);
  WriteFile(root / "packages/client.7z", package);
  WriteFile(root / "catalogue.json", "{}");
  CloudServiceProcess service({"--root", root.Path(), "--http-port", "auto", "--https-port", "auto",
                               "--cert", cert->cert, "--key", cert->key, "--rate",
                               std::to_string(kRate)});
  ASSERT_TRUE(service.Ready()) << service.Log();

  httplib::Client plain("127.0.0.1", service.HttpPort());
  httplib::SSLClient tls("127.0.0.1", service.HttpsPort());
  tls.set_ca_cert_path(ca.CaFile().c_str());
  tls.enable_server_certificate_verification(true);
  // What the bucket may hold at the start (a twentieth of a second's worth) goes at once.
  const double leastSeconds = static_cast<double>(package.size() - kRate / 20) / kRate;
  // leastSeconds is (1,572,864 - 50,000) / 1,000,000, about 1.52 s. The lambda is generic, so the
  // same checks run with the plain client and the TLS client.
  auto fetch = [&](auto& client, const char* scheme) {
    SCOPED_TRACE(scheme);
    // steady_clock cannot jump with wall-clock changes, so the measured time only counts the
    // transfer.
    auto start = std::chrono::steady_clock::now();
    auto got = client.Get("/packages/client.7z");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(got) << httplib::to_string(got.error());
    EXPECT_EQ(got->status, 200);
    EXPECT_TRUE(got->body == package);
    EXPECT_GE(seconds, leastSeconds);
  };
  // The two fetches run one after the other. Each measures its own connection against the same
  // lower bound.
  fetch(plain, "http");
  fetch(tls, "https");
}

TEST(AgreementPage, ShowsChannelAndEpCodeEscaped) {
  TempFolder root;
  WriteFile(root / "catalogue.json", "{}");
  CloudServiceProcess service({"--root", root.Path()});
  ASSERT_TRUE(service.Ready()) << service.Log();
  httplib::Client client("127.0.0.1", service.HttpPort());

  // The channel decodes to a script element, and the epcode decodes to a double quote, a single
  // quote, an ampersand and x. Both may appear in the page only as HTML entities.
  auto page = client.Get(
      "/pc/getAgreement?code=pcinstall&channel=%3Cscript%3Ealert(1)%3C%2Fscript%3E"
      "&epcode=%22%27%26x");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // The built-in page, not a template, is what is served here. It carries the Chinese words for
  // user agreement.
  EXPECT_NE(page->body.find("用户协议"), std::string::npos);
  EXPECT_NE(page->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // No raw script tag may appear anywhere in the page, whatever the query held.
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_NE(page->body.find("&quot;&#39;&amp;x"), std::string::npos);

  // A page template in the root takes over; bytes that are not UTF-8 (a GBK channel) are
  // replaced, never passed into the page.
  WriteFile(root / "agreement.html", "<p>{{channel}}|{{epcode}}|{{code}}|{{other}}</p>");
  // The template is written after the service started, and the next request already uses it. The
  // epcode is the literal {{code}}: the expected body shows it comes out as written and is not
  // itself substituted. {{other}} has no value and stays as it is.
  auto custom = client.Get("/pc/getAgreement?code=pcinstall&channel=%D6%D0&epcode={{code}}");
  ASSERT_TRUE(custom);
  // The two non-UTF-8 channel bytes become two replacement sequences, one for each byte.
  EXPECT_EQ(custom->body, "<p>\xEF\xBF\xBD\xEF\xBF\xBD|{{code}}|pcinstall|{{other}}</p>");
}

TEST(AgreementPage, KeepsValidUtf8AndReplacesBrokenBytes) {
  using cloudservice::ValidUtf8;
  // Valid multi-byte text and ASCII pass through unchanged.
  EXPECT_EQ(ValidUtf8("渠道 1001"), "渠道 1001");
  // One stray byte is replaced in place, and the bytes around it are kept.
  EXPECT_EQ(ValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A lead byte with only one of its continuation bytes yields one replacement for each of the two
  // bytes, not one for the sequence.
  EXPECT_EQ(ValidUtf8("\xE6\xB8"), "\xEF\xBF\xBD\xEF\xBF\xBD");   // cut sequence
  EXPECT_EQ(ValidUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");   // overlong slash
}

}  // namespace
