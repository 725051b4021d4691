// The installer's conversation with a service that fails the way real networks do, without a
// window: the check's install-info exchange and the install pipeline against a fault-injecting
// server on loopback, one row per fault. Each row names the events the report endpoint
// received, the text the user is shown (the fallback offer, a failure text, or completion) and
// for the download rows the Range headers the server saw, and prints them.
//
// The time limits are shortened through their test settings (http/NetworkLimits.h), and the
// pauses between download attempts go through the pipeline's pause hook, which records them
// instead of sleeping.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>

#include "FaultServer.h"
#include "InstallerTestKit.h"
#include "common/TempMachine.h"
#include "core/UIHelp.h"
#include "engine/InstallPipeline.h"
#include "installer/CheckWnd.h"
#include "platform/system/Text.h"
#include "service_client/HttpInstallInfo.h"

namespace fs = std::filesystem;
using nettest::Fault;
using nettest::FaultServer;

namespace {

using Events = std::vector<std::pair<int, std::string>>;

constexpr wchar_t kFallbackOffer[] = L"网络请求错误，切换绿色包下载";  // start-up, after a failed check
constexpr wchar_t kCompleted[] = L"completed";
constexpr char kAny[] = "*";

std::string ClientName() { return "qv" + std::to_string(getpid()) + "f.exe"; }

// A real 7z package of about 300 KB (random bytes do not compress).
std::string MakePackage() {
  const std::string folder = (fs::temp_directory_path() / ("qv-faults-" + std::to_string(getpid()))).string();
  fs::create_directories(folder + "/in");
  std::mt19937 random(18);
  std::string bytes(300000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  qvtest::WriteHostFile(folder + "/in/" + ClientName(), bytes);
  const std::string command = "cd '" + folder + "/in' && 7zz a -bd -y ../package.7z . >/dev/null 2>&1";
  std::string package = std::system(command.c_str()) == 0 ? qvtest::ReadHostFile(folder + "/package.7z") : "";
  fs::remove_all(folder);
  return package;
}

class ObserverLog : public InstallObserver {
 public:
  void OnNote(const std::wstring&) override {}
  void OnDownloadProgress(uint64_t total, uint64_t received) override {
    maxPercent = std::max(maxPercent, DownloadPercent(total, received));
    totals.insert(total);
  }
  void OnExtractProgress(int32_t) override {}
  void OnFailed(const std::wstring& text) override { shown = text; }
  void OnCompleted(const std::wstring&) override { shown = kCompleted; }

  std::wstring shown;
  int32_t maxPercent = 0;
  std::set<uint64_t> totals;
};

enum class Place { Plain, PortInAddress, SelfSignedPackageHost, FullDisk };

struct Row {
  const char* what;
  Fault fault;
  Events events;
  std::wstring shown;
  std::vector<std::string> ranges;  // "bytes=*-": a resumed request after the first tenth
  Place place = Place::Plain;
};

struct Seen {
  Events events;
  std::wstring shown;
  std::vector<std::string> ranges;  // of the body
  std::vector<std::string> ahead;   // the package's start and end, fetched before the body
  std::vector<uint32_t> pauses;
  ObserverLog observer;
  uint64_t leftover = 0;  // bytes of the package file after the run
};

std::string Printed(const Seen& seen) {
  std::string text = "events";
  for (const auto& [code, first] : seen.events) text += " " + std::to_string(code) + (first.empty() ? "" : "(" + first + ")");
  text += " | shown " + platform::ToUtf8(seen.shown) + " | ranges";
  for (const std::string& range : seen.ranges) text += " [" + range + "]";
  text += " | ahead";
  for (const std::string& range : seen.ahead) text += " [" + range + "]";
  return text;
}

class NetworkFaultsTest : public installertest::ServiceTest {
 protected:
  static void SetUpTestSuite() { package_ = new std::string(MakePackage()); }
  bool ignoreRanges_ = false;  // the package server answers closed ranges with the whole package
  static void TearDownTestSuite() { delete package_; }

  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_FALSE(package_->empty()) << "7zz could not make the package";
    setenv("QV_TEST_EXCHANGE_LIMIT_MS", "1500", 1);
    setenv("QV_TEST_REPORT_LIMIT_MS", "1500", 1);
    setenv("QV_TEST_STALL_MS", "1000", 1);
  }
  void TearDown() override {
    for (const char* name : {"QV_TEST_EXCHANGE_LIMIT_MS", "QV_TEST_REPORT_LIMIT_MS", "QV_TEST_STALL_MS", "QV_DRIVES"})
      unsetenv(name);
    ServiceTest::TearDown();
  }

  // The check, then (when it found a package) the pipeline, as the installer runs them.
  Seen Run(const Row& row, const std::wstring& folder = L"C:\\Program Files\\QvFaults\\") {
    FaultServer server(*package_, row.fault);
    if (ignoreRanges_) server.IgnoreRanges();
    std::unique_ptr<FaultServer> packageServer;
    std::unique_ptr<nettest::LoopbackServer> tlsServer;
    SetPorts(nettest::ClosedPort(), server.Port());
    if (row.place == Place::PortInAddress) {
      packageServer = std::make_unique<FaultServer>(*package_, Fault::None);
      server.SetDownUrl("http://127.0.0.1:" + std::to_string(packageServer->Port()) + "/package");
    }
    if (row.place == Place::SelfSignedPackageHost) {
      tlsServer = std::make_unique<nettest::LoopbackServer>(nettest::TestPki::Get().SelfSigned());
      tlsServer->Http().Get("/package", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(*package_, "application/octet-stream");
      });
      tlsServer->Start();
      server.SetDownUrl("https://localhost:" + std::to_string(tlsServer->Port()) + "/package");
    }
    Seen seen;
    HttpInstallInfo* info = HttpInstallInfo::Instance();
    *info = HttpInstallInfo();
    if (CCheckWnd::DecideCheckType("") == CHECK_REQUEST_FAILED) {
      seen.shown = kFallbackOffer;
    } else {
      InstallRequest request;
      request.installPath = folder;
      request.clientExe = platform::FromUtf8(ClientName());
      request.browserExe = platform::FromUtf8("qv" + std::to_string(getpid()) + "g.exe");
      request.package = {info->downUrl, info->size, info->crc, info->version};
      InstallServices services;
      services.pause = [&seen](uint32_t ms) { seen.pauses.push_back(ms); };
      RunInstallPipeline(request, seen.observer, services);
      seen.shown = seen.observer.shown;
      std::error_code error;
      const auto size = fs::file_size(Host(PackageFilePath(folder)), error);
      seen.leftover = error ? 0 : size;
    }
    seen.events = server.Events();
    seen.ranges = (packageServer ? *packageServer : server).BodyRanges();
    seen.ahead = (packageServer ? *packageServer : server).AheadRanges();
    return seen;
  }

  void Expect(const Row& row, const Seen& seen) {
    std::cout << "  " << row.what << ": " << Printed(seen) << std::endl;
    ASSERT_EQ(seen.events.size(), row.events.size()) << Printed(seen);
    for (size_t i = 0; i < row.events.size(); ++i) {
      EXPECT_EQ(seen.events[i].first, row.events[i].first) << Printed(seen);
      if (row.events[i].second != kAny) {
        EXPECT_EQ(seen.events[i].second, row.events[i].second) << Printed(seen);
      }
    }
    EXPECT_EQ(seen.shown, row.shown);
    // Where the package is served with ranges, its start and end come first, one request each.
    if (row.place == Place::Plain && !ignoreRanges_ && !seen.ranges.empty() && row.fault != Fault::NotFound &&
        row.fault != Fault::ServerError) {
      EXPECT_EQ(seen.ahead.size(), 2u) << Printed(seen);
    }
    ASSERT_EQ(seen.ranges.size(), row.ranges.size()) << Printed(seen);
    for (size_t i = 0; i < row.ranges.size(); ++i) {
      if (row.ranges[i] != "bytes=*-") {
        EXPECT_EQ(seen.ranges[i], row.ranges[i]);
        continue;
      }
      ASSERT_EQ(seen.ranges[i].rfind("bytes=", 0), 0u) << seen.ranges[i];
      EXPECT_GE(std::stoull(seen.ranges[i].substr(6)), package_->size() / 10) << seen.ranges[i];
      EXPECT_LT(std::stoull(seen.ranges[i].substr(6)), package_->size()) << seen.ranges[i];
    }
    EXPECT_LE(seen.observer.maxPercent, 100);
    EXPECT_LE(seen.leftover, package_->size()) << "never more than announced on disk";
  }

  static std::string* package_;
};

std::string* NetworkFaultsTest::package_ = nullptr;

TEST_F(NetworkFaultsTest, EachFaultEndsInItsEventsTextAndRanges) {
  const std::string size = std::to_string(package_->size());
  const std::string at40 = "bytes=" + std::to_string(package_->size() * 40 / 100) + "-";
  const Events asked = {{9, "1001|ep01|"}};
  const Events done = {{9, "1001|ep01|"}, {1, ""}, {2, ""}, {0, ""}};
  auto failed = [](const std::string& percent) {
    return Events{{9, "1001|ep01|"}, {1, ""}, {5, percent}};
  };
  const Events unanswered = {{9, "1001|ep01|"}, {7, "0"}};
  const std::wstring https = kErrorHttpsDownload;
  const Row rows[] = {
      {"connection reset at 40 %", Fault::Drop40, done, kCompleted, {"", at40}},
      {"stall after 10 %", Fault::Stall, done, kCompleted, {"", "bytes=*-"}},
      {"404", Fault::NotFound, failed("0"), https, {""}},
      {"500 every time", Fault::ServerError, failed("0"), https, {"", "", "", "", ""}},
      {"body 1000 bytes short", Fault::ShortBody, failed("99"), https, {""}},
      {"longer than announced", Fault::Longer, failed(kAny), https, {""}},
      {"endless install-info answer", Fault::EndlessInfo, unanswered, kFallbackOffer, {}},
      {"trickling install info", Fault::TrickleInfo, unanswered, kFallbackOffer, {}},
      {"endless report answers", Fault::EndlessReport, done, kCompleted, {""}},
      {"trickling report answers", Fault::TrickleReport, done, kCompleted, {""}},
      {"no length (chunked)", Fault::Chunked, done, kCompleted, {""}},
      {"port in the package address", Fault::None, done, kCompleted, {""}, Place::PortInAddress},
      {"self-signed package host", Fault::None, failed("0"), https, {}, Place::SelfSignedPackageHost},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    qvtest::TempMachine machine;
    SetUp();
    const Seen seen = Run(row);
    Expect(row, seen);
    if (row.fault == Fault::ServerError) {
      EXPECT_EQ(seen.pauses, (std::vector<uint32_t>{500, 1000, 2000, 4000, 8000}));
    }
    if (row.fault == Fault::Chunked) {
      EXPECT_EQ(seen.observer.totals, std::set<uint64_t>{package_->size()});
    }
    if (row.place == Place::SelfSignedPackageHost) {
      EXPECT_NE(LogText().find(L"server certificate refused (self"), std::wstring::npos) << LogText();
    }
  }
}

// A drive too small for the package: the end header, fetched ahead, says so before the body is
// downloaded; from a server without ranges the package is downloaded whole, and the download
// ends at the failing write. Both with their own text. Needs a small tmpfs, which only root can
// mount.
TEST_F(NetworkFaultsTest, FullDiskEndsTheDownloadWithItsOwnText) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  for (bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "refused from the end header" : "the download's write fails");
    const std::string disk = machine_.MakeHostFolder(ranges ? "small-disk" : "small-disk-2");
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    setenv("QV_DRIVES", ("D=" + disk).c_str(), 1);
    const Row row = ranges ? Row{"full disk ahead", Fault::None, {{9, "1001|ep01|"}, {1, ""}}, kErrorDiskFull, {}}
                           : Row{"full disk", Fault::None, {{9, "1001|ep01|"}, {1, ""}, {5, kAny}}, kErrorDiskFull, {""}};
    ignoreRanges_ = !ranges;
    const Seen seen = Run(row, L"D:\\Client\\");
    umount2(disk.c_str(), MNT_DETACH);
    Expect(row, seen);
    // Without ranges the first range request gets the whole package, which is not read.
    EXPECT_EQ(seen.ahead.size(), ranges ? 2u : 1u) << Printed(seen);
    if (!ranges) {
      EXPECT_NE(LogText().find(L"disk full"), std::wstring::npos) << LogText();
    }
  }
}

}  // namespace
