// The install unpacking the package while it downloads, against real servers on loopback: the
// reference service sending slowly (--rate), Debian's nginx with its ranges and ETag (a reset
// at 40 % of the body through a relay, which the download resumes with If-Range), nginx with its
// ranges switched off, a package whose end header is damaged, and a CRC-32 that does not match
// after the package was unpacked beside its download. Real 7z packages made with 7zz.
//
// The package is fetched over plain HTTP (the HTTPS port is closed, so every request falls back
// to HTTP as on a network without HTTPS); the reports go to a cloud-service of the suite.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FaultServer.h"
#include "reference_service/testkit/PackageSignatures.h"
#include "NetTestKit.h"
#include "PackageKit.h"
#include "common/TempMachine.h"
#include "engine/InstallPipeline.h"
#include "engine/PackageStartHeader.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/NginxProcess.h"
#include "reference_service/testkit/TempFolder.h"
#include "service_client/InstallerReportData.h"
#include "support/LogWriter.h"
#include "common/RandomBytes.h"

namespace fs = std::filesystem;
using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::NginxProcess;
using qvtest::Make7z;
using qvtest::Quoted;
using qvtest::ReadHostFile;
using qvtest::Shell;
using qvtest::WriteHostFile;

namespace {

using qvtest::RandomBytes;

int64_t Crc32Of(const std::string& bytes) {
  return static_cast<int64_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string ClientName() { return "qv" + std::to_string(getpid()) + "o.exe"; }
std::string BrowserName() { return "qv" + std::to_string(getpid()) + "p.exe"; }

// What the window would be told; while the download runs it may hold the download (bounded)
// until the stage holds a whole file, which only an install that unpacks beside its download
// reaches.
class Observer : public InstallObserver {
 public:
  void OnNote(const std::wstring& text) override { notes.push_back(text); }
  void OnDownloadProgress(uint64_t total, uint64_t received) override {
    if (!holdUntil || held || total == 0 || received * 100 < total * 80) return;
    for (int i = 0; i < 6000 && !held; ++i) {
      held = holdUntil();
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    holdUntil = nullptr;
  }
  void OnExtractProgress(int32_t) override { ++extracts; }
  void OnFailed(const std::wstring& text) override { failure = text; }
  void OnCompleted(const std::wstring&) override { completed = true; }

  std::vector<std::wstring> notes;
  std::function<bool()> holdUntil;
  bool held = false;
  int extracts = 0;
  std::wstring failure;
  bool completed = false;
};

struct Suite {
  cloudservice::testkit::TempFolder folder;
  std::unique_ptr<CloudServiceProcess> reports;  // the report endpoint, and a slow package server
  std::string served;                            // packages/client.7z and packages/damaged-end.7z
  std::string package;                           // client.7z's bytes
  std::string damagedEnd;
  std::string source;                            // what client.7z holds
  std::string error;
};
Suite* gSuite = nullptr;

class OverlappedInstallTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kRate = 1500 * 1000;

  static void SetUpTestSuite() {
    gSuite = new Suite();
    Suite& s = *gSuite;
    s.served = s.folder / "served";
    s.source = s.folder / "source";
    WriteHostFile(s.source + "/" + ClientName(), "the client " + RandomBytes(20000, 1));
    for (int i = 0; i < 24; ++i)
      WriteHostFile(s.source + "/data/part" + std::to_string(i) + ".bin", RandomBytes(64 * 1024, i + 2));
    WriteHostFile(s.source + "/readme.txt", std::string(3000, 'r'));
    Make7z(s.served + "/packages/client.7z", s.source, "-mx1");
    s.package = ReadHostFile(s.served + "/packages/client.7z");
    s.damagedEnd = s.package;
    s.damagedEnd[s.damagedEnd.size() - 3] ^= 0x5A;
    WriteHostFile(s.served + "/packages/damaged-end.7z", s.damagedEnd);
    WriteHostFile(s.served + "/catalogue.json", "{}");
    // Signed as the operator signs what it serves; the signature is fetched before the package.
    for (const char* file : {"/packages/client.7z", "/packages/damaged-end.7z"})
      if (!cloudservice::testkit::SignWithDevelopmentKey(s.served + file, "1.2.4.0", s.error)) return;
    s.reports = std::make_unique<CloudServiceProcess>(std::vector<std::string>{
        "--root", s.served, "--db", s.folder / "reports.db", "--rate", std::to_string(kRate)});
    if (!s.reports->Ready()) s.error = s.reports->Log();
  }
  static void TearDownTestSuite() {
    delete gSuite;
    gSuite = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(gSuite->reports && gSuite->reports->Ready() && gSuite->error.empty()) << gSuite->error;
    // The day log in this machine's temporary folder, as start-up sets it up.
    CLogWriter* log = CLogWriter::Instance();
    log->levelMask = 47;
    log->prefix = L"Installer";
    log->SetDirectory(platform::GetTempPath());
    setenv("QV_BACKEND", "headless", 1);
    for (const char* name : {"QV_SERVICE_HOST", "QV_REPORT_HOST", "QV_STATIC_HOST"}) setenv(name, "127.0.0.1", 1);
    setenv("QV_HTTPS_PORT", std::to_string(nettest::ClosedPort()).c_str(), 1);
    setenv("QV_HTTP_PORT", std::to_string(gSuite->reports->HttpPort()).c_str(), 1);
    report_ = std::make_unique<CInstallerReportData>();
    services_.report = report_.get();
    services_.pause = [](uint32_t) {};
    // An earlier installation that a failed install must leave as it is.
    WriteHostFile(Folder() + "/old.txt", "the installation before");
  }
  void TearDown() override {
    for (const char* name : {"QV_SERVICE_HOST", "QV_REPORT_HOST", "QV_STATIC_HOST", "QV_HTTPS_PORT", "QV_HTTP_PORT"})
      unsetenv(name);
  }

  static std::string Host(const std::wstring& windowsPath) { return *platform::ToHostPath(windowsPath); }
  static std::string Folder() { return Host(kFolder); }
  static std::string Stage() { return Host(std::wstring(kFolder) + L"tmpClient\\stage"); }

  InstallRequest Request(int port, const std::string& file, int64_t crc) const {
    InstallRequest request;
    request.installPath = kFolder;
    request.clientExe = platform::FromUtf8(ClientName());
    request.browserExe = platform::FromUtf8(BrowserName());
    request.package = {platform::FromUtf8("http://127.0.0.1:" + std::to_string(port) + "/packages/" + file), 0, crc,
                       L"1.2.4.0"};
    return request;
  }

  InstallOutcome Run(const InstallRequest& request) { return RunInstallPipeline(request, observer_, services_); }

  // Whether the stage holds a whole file of the package already (asserts nothing: the files are
  // still being written).
  static bool WholeFileInStage() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Stage(), ec); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file(ec)) continue;
      std::string expected = ReadHostFile(fs::path(gSuite->source) / fs::relative(it->path(), Stage()));
      if (expected.size() > 1000 && ReadHostFile(it->path()) == expected) return true;
    }
    return false;
  }

  // The event codes of this run, as the service stored them.
  std::vector<int64_t> Events() const {
    std::vector<int64_t> codes;
    sqlite3* db = nullptr;
    std::string path = gSuite->folder / "reports.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* query = nullptr;
      sqlite3_prepare_v2(db, "SELECT event_code FROM reports WHERE run_id = ? ORDER BY id", -1, &query, nullptr);
      sqlite3_bind_text(query, 1, report_->RunId().c_str(), -1, SQLITE_TRANSIENT);
      while (query && sqlite3_step(query) == SQLITE_ROW) codes.push_back(sqlite3_column_int64(query, 0));
      sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return codes;
  }

  // The installation folder holds the package's files as 7zz unpacks them, and the earlier file.
  void ExpectInstalled() {
    std::string reference = machine_.MakeHostFolder("reference");
    std::string output;
    ASSERT_EQ(Shell("7zz x -bd -y -o" + Quoted(reference) + " " + Quoted(gSuite->served + "/packages/client.7z"),
                    &output),
              0)
        << output;
    size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(reference)) {
      if (!item.is_regular_file()) continue;
      fs::path relative = fs::relative(item.path(), reference);
      EXPECT_TRUE(ReadHostFile(item.path()) == ReadHostFile(fs::path(Folder()) / relative)) << relative;
      ++files;
    }
    EXPECT_EQ(files, 26u);
    EXPECT_FALSE(fs::exists(Folder() + "/tmpClient"));
  }

  // A failed install leaves the installation as it was and nothing of its own.
  void ExpectUntouched() {
    EXPECT_EQ(ReadHostFile(Folder() + "/old.txt"), "the installation before");
    EXPECT_FALSE(fs::exists(Folder() + "/" + ClientName()));
    EXPECT_FALSE(fs::exists(Stage()));
  }

  std::string Log() const {
    std::string log;
    for (const auto& item : fs::directory_iterator(Host(platform::GetTempPath())))
      if (item.path().filename().string().rfind("Installer", 0) == 0) log += ReadHostFile(item.path());
    return log;
  }

  static constexpr const wchar_t* kFolder = L"C:\\Program Files\\ViviVadaZeduz\\";

  qvtest::TempMachine machine_;
  std::unique_ptr<CInstallerReportData> report_;
  InstallServices services_;
  Observer observer_;
};

// The reference service sending at 1.5 MB/s: the start and the end come first, then the body,
// and the stage fills while the body still arrives (the download holds at 80 % until a whole
// file is in the stage).
TEST_F(OverlappedInstallTest, UnpacksIntoTheStageWhileASlowServerSendsTheBody) {
  observer_.holdUntil = WholeFileInStage;
  ASSERT_EQ(Run(Request(gSuite->reports->HttpPort(), "client.7z", Crc32Of(gSuite->package))),
            InstallOutcome::Completed)
      << observer_.failure;
  EXPECT_TRUE(observer_.held) << "nothing was unpacked while 80 % of the package had arrived";
  ExpectInstalled();
  EXPECT_EQ(Events(), (std::vector<int64_t>{1, 2, 0}));
  EXPECT_EQ(observer_.notes, (std::vector<std::wstring>{kNoteDownloading, kNoteExtracting}));
  auto start = ReadPackageStartHeader(gSuite->package.data(), gSuite->package.size());
  ASSERT_TRUE(start);
  std::string log = gSuite->reports->Log();
  size_t head = log.find("GET /packages/client.7z");
  ASSERT_NE(head, std::string::npos) << log;
  // Three requests for the package: its start (32 bytes), its end, then the whole body.
  EXPECT_NE(log.find("/packages/client.7z 206 32", head), std::string::npos) << log;
  EXPECT_NE(log.find("/packages/client.7z 200 " + std::to_string(gSuite->package.size()), head),
            std::string::npos)
      << log;
}

// Debian's nginx behind a relay that resets the body's connection at 40 %: the download asks for
// the rest with nginx's ETag (If-Range), and the extractor, which waited for those bytes, goes on
// with them: the stage is complete without unpacking the package a second time.
TEST_F(OverlappedInstallTest, AResetAt40PercentIsResumedAndTheUnpackingGoesOn) {
  NginxProcess nginx(gSuite->served);
  ASSERT_TRUE(nginx.Ready()) << nginx.Log();
  // Connections: the signature, the start header, the end, then the body (reset), then the rest
  // of it.
  nettest::ResettingRelay relay(nginx.Port(), gSuite->package.size() * 40 / 100, 3);
  observer_.holdUntil = WholeFileInStage;
  ASSERT_EQ(Run(Request(relay.Port(), "client.7z", Crc32Of(gSuite->package))), InstallOutcome::Completed)
      << observer_.failure;
  ExpectInstalled();
  EXPECT_EQ(Events(), (std::vector<int64_t>{1, 2, 0}));
  std::string log = Log();
  EXPECT_NE(log.find("package unpacked into the stage beside its download"), std::string::npos) << log;
  EXPECT_EQ(log.find("unpacking the downloaded package"), std::string::npos) << log;
  nginx.Stop();  // its log is complete once it has ended
  std::string access = nginx.AccessLog();
  EXPECT_NE(access.find("\"bytes=0-31\" \"-\" 206 32"), std::string::npos) << access;
  size_t resumed = access.find("\"bytes=" + std::to_string(gSuite->package.size() * 40 / 100 / 1000));
  ASSERT_NE(resumed, std::string::npos) << access;
  EXPECT_NE(access.find("\" \"\\x22", resumed), std::string::npos) << "If-Range with the ETag: " << access;
  EXPECT_NE(access.find(" 206 ", resumed), std::string::npos) << access;
  EXPECT_EQ(relay.Connections(), 5);
}

// What cannot be unpacked beside the download: a server without ranges (downloaded whole, then
// unpacked, as always), a damaged end header (downloaded whole and refused as a damaged package),
// and a CRC-32 that does not match once the stage has filled (the stage goes, the installation
// stays as it was).
TEST_F(OverlappedInstallTest, FallsBackOrFailsAsBeforeWhenTheOverlapCannotHold) {
  struct Case {
    const char* name;
    bool nginxWithoutRanges;  // else nginx with its ranges, or cloud-service for the CRC case
    bool slowService;
    std::string file;
    int64_t crc;
    InstallOutcome outcome;
    std::wstring failure;
    std::vector<int64_t> events;
    const char* logged;
  } cases[] = {
      {"a server without ranges", true, false, "client.7z", Crc32Of(gSuite->package), InstallOutcome::Completed,
       L"", {1, 2, 0}, "package downloaded whole before unpacking: the server answered a range request"},
      {"a damaged end header", false, false, "damaged-end.7z", Crc32Of(gSuite->damagedEnd), InstallOutcome::Failed,
       kErrorExtract, {1, 2}, "package downloaded whole before unpacking: the end header cannot be read"},
      {"a CRC-32 that does not match", false, true, "client.7z", Crc32Of(gSuite->package) + 1,
       InstallOutcome::Failed, kErrorCrc, {1, 2, 6}, "package unpacked into the stage beside its download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report_ = std::make_unique<CInstallerReportData>();  // a run of its own
    services_.report = report_.get();
    observer_ = Observer();
    if (c.slowService) observer_.holdUntil = WholeFileInStage;
    NginxProcess nginx(gSuite->served, c.nginxWithoutRanges ? "max_ranges 0;" : "");
    ASSERT_TRUE(nginx.Ready()) << nginx.Log();
    const int port = c.slowService ? gSuite->reports->HttpPort() : nginx.Port();
    EXPECT_EQ(Run(Request(port, c.file, c.crc)), c.outcome) << observer_.failure;
    EXPECT_EQ(observer_.failure, c.failure);
    EXPECT_EQ(Events(), c.events);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    if (c.slowService) EXPECT_TRUE(observer_.held) << "the stage had not begun to fill";
    if (c.outcome == InstallOutcome::Completed) {
      ExpectInstalled();
    } else {
      ExpectUntouched();
    }
    fs::remove_all(Folder());
    WriteHostFile(Folder() + "/old.txt", "the installation before");
  }
}

}  // namespace
