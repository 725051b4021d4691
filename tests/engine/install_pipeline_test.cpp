// The whole install pipeline against the real reference service on loopback (HTTPS with a test
// CA): real 7z packages (the demo package of stand-in programs, and packages made with 7zz),
// real stand-in client processes, a real registry and real shortcut files under each test's own
// machine folder, and the reports as the service stored them.
//
// Process names: the pipeline stops whatever process on this host carries the client's or the
// browser component's name, so every case uses names of this test process's own; other tests
// running at the same time keep their stand-ins.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "InstallerInputs.h"
#include "PackageKit.h"
#include "common/TempMachine.h"
#include "engine/Extract7zPackage.h"
#include "engine/InstallPipeline.h"
#include "engine/RegisterClient.h"
#include "platform/system/Machine.h"
#include "platform/window/MessageBox.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/system/Resource.h"
#include "platform/system/Text.h"
#include "platform/window/Window.h"
#include "reference_service/DemoRoot.h"
#include "reference_service/PackageSigning.h"
#include "reference_service/testkit/PackageSignatures.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/StoredReports.h"
#include "reference_service/testkit/TempFolder.h"
#include "reference_service/testkit/TestCa.h"
#include "service_client/InstallerReportData.h"
#include "support/LogWriter.h"
#include "support/TextHelpers.h"
#include "common/WaitUntil.h"

namespace fs = std::filesystem;
using cloudservice::testkit::CloudServiceProcess;
using qvtest::HostPathExists;
using qvtest::Quoted;
using qvtest::ReadHostFile;
using qvtest::Shell;
using qvtest::WriteHostFile;

namespace {

// Returns zlib's CRC-32 of the bytes, seeded with 0, widened to int64_t to match the package
// description's crc field. For an empty string the result is 0, the case the scheme-less address
// test relies on.
int64_t Crc32Of(const std::string& bytes) {
  return static_cast<int64_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Copies the embedded resource's bytes. A resource that is absent yields an empty string, so
// comparing a file with it then checks for an empty file.
std::string ResourceBytes(const char* type, int id) {
  const platform::ResourceEntry* entry = platform::FindResource(type, id);
  return entry ? std::string(entry->begin, entry->end) : std::string();
}

// Names of this process's own: short enough that the kernel keeps them whole.
std::string ClientName() { return "qv" + std::to_string(getpid()) + "c.exe"; }
// Built like ClientName and differing only in the last letter, so the client's and the browser
// component's names never clash within one process.
std::string BrowserName() { return "qv" + std::to_string(getpid()) + "b.exe"; }

// A running program under a file name of the test's choosing; ended and reaped when the object
// goes.
class RunningProgram {
 public:
  // Copies the program to hostPath and makes it executable for the owner. It then forks and execs
  // it with the file name as argv[0]; the child exits with 127 if exec fails. The constructor
  // blocks until the process list shows this pid under the new name. Before exec the child is a
  // copy of the test process and carries its name.
  RunningProgram(const std::string& program, const std::string& hostPath) {
    fs::create_directories(fs::path(hostPath).parent_path());
    fs::copy_file(program, hostPath, fs::copy_options::overwrite_existing);
    fs::permissions(hostPath, fs::perms::owner_all, fs::perm_options::add);
    std::string name = fs::path(hostPath).filename().string();
    pid_ = fork();
    if (pid_ == 0) {
      execl(hostPath.c_str(), name.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    qvtest::WaitUntil([&] { return Listed(platform::FromUtf8(name)); });
  }
  ~RunningProgram() {
    // After Reap has run, the pid may already belong to another process, so it is neither
    // signalled nor waited for again.
    if (reaped_) return;
    kill(pid_, SIGKILL);
    // Waiting after SIGKILL keeps the ended child from lingering as a zombie.
    Reap();
  }
  // The signal that ended it.
  int Reap() {
    // waitpid blocks until the child ends. A child that exited normally returns 0; one ended by a
    // signal returns its number, which the upgrade test expects to be SIGKILL.
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  // An empty name matches any name, so only the pid decides.
  bool Running() const { return Listed(L""); }

 private:
  bool Listed(const std::wstring& name) const {
    auto all = platform::ListProcesses();
    // A process list that cannot be read counts as not listed.
    if (!all) return false;
    for (const auto& p : *all)
      if (p.pid == static_cast<uint32_t>(pid_) && (name.empty() || p.exeFile == name)) return true;
    return false;
  }
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// What the progress window would be told, in order.
class RecordingObserver : public InstallObserver {
 public:
  void OnNote(const std::wstring& text) override {
    calls.push_back(L"note " + text);
    // onNote runs after the note is recorded, so a test can play the user at a given note, as the
    // cancel test does when extraction is announced.
    if (onNote) onNote(text);
  }
  void OnCancelled() override { calls.push_back(L"cancelled"); }
  void OnDownloadProgress(uint64_t total, uint64_t received) override {
    // onDownload runs first. Only the first progress call adds "download" to calls; every (total,
    // received) pair goes to downloads, so calls stays comparable as a fixed sequence.
    if (onDownload) onDownload();
    if (downloads.empty()) calls.push_back(L"download");
    downloads.emplace_back(total, received);
  }
  // Percentages stay out of calls and are checked on their own, as their count depends on the
  // package.
  void OnExtractProgress(int32_t percent) override { extracts.push_back(percent); }
  void OnFailed(const std::wstring& text) override { calls.push_back(L"failed " + text); }
  void OnCompleted(const std::wstring& shortcutName) override {
    calls.push_back(L"completed " + shortcutName);
  }

  std::vector<std::wstring> calls;
  std::vector<std::pair<uint64_t, uint64_t>> downloads;
  std::vector<int32_t> extracts;
  std::function<void(const std::wstring&)> onNote;  // plays the user
  // Lets a test act while the download runs, e.g. set the cancel flag on its first progress call.
  std::function<void()> onDownload;
};

// One stored report reduced to its event code and first text. The defaulted == lets whole vectors
// be compared with EXPECT_EQ, and operator<< below makes a mismatch print readably.
struct StoredReport {
  int64_t code;
  std::string firstText;
  bool operator==(const StoredReport&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StoredReport& r) {
  return out << "{" << r.code << ", \"" << r.firstText << "\"}";
}

// Returns "<no key>" or "<no value>" in place of a value. A missing key then shows in the failure
// message and never equals an empty value. The value is read into a 4096-byte buffer; size comes
// back as the byte count, which is decoded as UTF-16.
std::wstring ReadRegistryText(platform::Hive hive, const wchar_t* key, const wchar_t* name) {
  platform::RegistryKey k;
  if (platform::RegistryKey::Open(hive, key, platform::KEY_QUERY_VALUE, k) != 0) return L"<no key>";
  std::vector<uint8_t> data(4096);
  uint32_t size = static_cast<uint32_t>(data.size());
  if (k.QueryValue(name, nullptr, data.data(), &size) != 0) return L"<no value>";
  return platform::TextFromUtf16Bytes(data.data(), size);
}

// Opening the key for query is the whole test; 0 means it opened.
bool KeyExists(platform::Hive hive, const wchar_t* key) {
  platform::RegistryKey k;
  return platform::RegistryKey::Open(hive, key, platform::KEY_QUERY_VALUE, k) == 0;
}

// One service for the whole suite; packages made once.
struct ServiceRoot {
  cloudservice::testkit::TempFolder folder;
  std::unique_ptr<cloudservice::testkit::TestCa> ca;
  std::unique_ptr<CloudServiceProcess> service;
  // error keeps the reason MakeRoot gave up, printed by SetUp for every test.
  std::string root, db, error;
};
// Created in SetUpTestSuite and deleted in TearDownTestSuite; shared by all tests of the suite.
ServiceRoot* gService = nullptr;

bool MakeRoot(ServiceRoot& s) {
  s.root = s.folder / "root";
  s.db = s.folder / "reports.db";
  auto made = cloudservice::testkit::RunCommand(
      {cloudservice::testkit::CloudServiceExe(), "make-demo-root", s.root});
  if (made.exitCode != 0) return s.error = made.output + made.errors, false;
  s.ca = std::make_unique<cloudservice::testkit::TestCa>(s.folder / "ca");
  // No certificate is asked for when the CA itself did not come up; both cases report through
  // Error().
  auto cert = s.ca->Valid() ? s.ca->Issue("server", {"localhost"}, {"127.0.0.1"}) : std::nullopt;
  if (!cert) return s.error = "no test certificate: " + s.ca->Error(), false;
  s.service = std::make_unique<CloudServiceProcess>(std::vector<std::string>{
      "--http-port", "auto", "--https-port", "auto", "--cert", cert->cert, "--key", cert->key,
      "--root", s.root, "--db", s.db});
  if (!s.service->Ready()) return s.error = s.service->Log(), false;
  return true;
}

class InstallPipelineTest : public ::testing::Test {
 protected:
  // When MakeRoot fails no packages are made. The suite still runs, and SetUp fails each test with
  // the stored error instead of crashing on a missing service.
  static void SetUpTestSuite() {
    gService = new ServiceRoot();
    if (!MakeRoot(*gService)) return;
    MakeDamagedPackage();
    MakeOutsidePackage();
    MakeUpgradePackage();
    MakeClientPackage();
  }
  static void TearDownTestSuite() {
    delete gService;
    gService = nullptr;
  }

  void SetUp() override {
    // ASSERT in SetUp stops the test before its body runs.
    ASSERT_TRUE(gService->service && gService->service->Ready()) << gService->error;
    NewRun();
  }

  // Aims the installer at the service, places the CA bundle in this machine's temporary folder
  // and starts a new run (a new report identity, nothing observed yet).
  void NewRun() {
    // The headless backend and loopback hosts point every address the installer uses at this
    // suite's service. The ports come from what the service picked.
    setenv("QV_BACKEND", "headless", 1);
    for (const char* name : {"QV_SERVICE_HOST", "QV_REPORT_HOST", "QV_STATIC_HOST"})
      setenv(name, "127.0.0.1", 1);
    setenv("QV_HTTPS_PORT", std::to_string(gService->service->HttpsPort()).c_str(), 1);
    setenv("QV_HTTP_PORT", std::to_string(gService->service->HttpPort()).c_str(), 1);
    fs::copy_file(gService->ca->CaFile(), Host(platform::GetTempPath() + L"cacert.pem"),
                  fs::copy_options::overwrite_existing);
    // Records of earlier message boxes are cleared so a test sees only its own.
    platform::testing::ClearMessageBoxRecords();
    // A new CInstallerReportData gives a new run id. Reports() uses it to pick this run's rows out
    // of the database all tests share.
    report_ = std::make_unique<CInstallerReportData>();
    services_.report = report_.get();
    // Pauses are recorded, not slept, so tests run quickly and can check each pause's length.
    services_.pause = [this](uint32_t ms) { pauses_.push_back(ms); };
    pauses_.clear();
    observer_ = RecordingObserver();
  }
  void TearDown() override {
    // Only the address variables are removed; QV_BACKEND stays set for the rest of the process.
    for (const char* name : {"QV_SERVICE_HOST", "QV_REPORT_HOST", "QV_STATIC_HOST", "QV_HTTPS_PORT",
                             "QV_HTTP_PORT"})
      unsetenv(name);
  }

  static std::string Root(const std::string& relative) { return gService->root + "/" + relative; }
  // Maps an installer-side Windows path to its place under the test machine's host folder.
  static std::string Host(const std::wstring& windowsPath) { return *platform::ToHostPath(windowsPath); }

  // The package as the service describes it, signed for that version as the operator signs
  // every package it offers.
  static PackageDescription Package(const std::string& file) {
    std::string error;
    EXPECT_TRUE(cloudservice::testkit::SignWithDevelopmentKey(Root(file), "1.2.4.0", error)) << error;
    return {L"https://127.0.0.1/" + platform::FromUtf8(file), 0, Crc32Of(ReadHostFile(Root(file))),
            L"1.2.4.0"};
  }

  // The folder defaults to kFolder; the client and browser names are those of this process, which
  // the pipeline may stop.
  InstallRequest Request(const std::string& file, const std::wstring& folder = kFolder) const {
    InstallRequest request;
    request.installPath = folder;
    request.clientExe = platform::FromUtf8(ClientName());
    request.browserExe = platform::FromUtf8(BrowserName());
    request.package = Package(file);
    return request;
  }

  InstallOutcome Run(const InstallRequest& request) {
    return RunInstallPipeline(request, observer_, services_);
  }

  // The reports of this test's run, as the service stored them.
  std::vector<StoredReport> Reports() const {
    std::vector<StoredReport> rows;
    for (const auto& row : cloudservice::testkit::ReadStoredReports(gService->db)) {
      if (row.at("run_id") == report_->RunId()) rows.push_back({std::stoll(row.at("event_code")), row.at("first_text")});
    }
    return rows;
  }

  // The tree `7zz x` makes of the package, file by file, against the installation folder.
  void ExpectUnpacked(const std::string& file, const std::string& folder) {
    // Unpacks with 7zz into a fresh reference folder and compares each regular file byte for byte
    // with the same relative path under the installation folder. Extra files there are not
    // checked. At least 3 files are required so an archive that unpacks to nothing cannot pass.
    std::string reference = machine_.MakeHostFolder("reference");
    std::string output;
    ASSERT_EQ(Shell("7zz x -bd -y -o" + Quoted(reference) + " " + Quoted(Root(file)), &output), 0) << output;
    size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(reference)) {
      if (!item.is_regular_file()) continue;
      fs::path relative = fs::relative(item.path(), reference);
      EXPECT_TRUE(ReadHostFile(item.path()) == ReadHostFile(fs::path(folder) / relative)) << relative;
      ++files;
    }
    EXPECT_GE(files, 3u);
  }

  // The trailing backslash lets file names be appended directly, as in kFolder + L"dat.ini". The
  // non-ASCII name runs every path through wide-text handling.
  static constexpr const wchar_t* kFolder = L"C:\\Program Files\\霁峦云电脑\\";
  static constexpr const char* kClientPackage = "packages/client.7z";

  qvtest::TempMachine machine_;
  std::unique_ptr<CInstallerReportData> report_;
  InstallServices services_;
  std::vector<uint32_t> pauses_;
  RecordingObserver observer_;

 private:
  // XORs every 97th byte from a quarter to half of the file with 0x5A. The size and the first and
  // last quarters stay as they were, so only the archive's body is damaged.
  static void MakeDamagedPackage() {
    std::string bytes = ReadHostFile(Root(cloudservice::kDemoPackage));
    for (size_t at = bytes.size() / 4; at < bytes.size() / 2; at += 97) bytes[at] ^= 0x5A;
    WriteHostFile(Root("packages/damaged.7z"), bytes);
  }
  static void MakeOutsidePackage() {
    // Archives two files, then renames the entry evil.txt to ../evil.txt, so that entry names a
    // place above the folder it is unpacked into. 7zz's output is collected and not checked.
    std::string staging = gService->folder / "outside";
    WriteHostFile(staging + "/first.txt", "first");
    WriteHostFile(staging + "/evil.txt", "evil");
    std::string archive = Root("packages/outside.7z"), output;
    Shell("cd " + Quoted(staging) + " && 7zz a -bd -y " + Quoted(archive) + " . && 7zz rn -bd " +
              Quoted(archive) + " evil.txt ../evil.txt",
          &output);
  }
  // The demo package with the client and the browser component under this process's own names:
  // five files, the client among them.
  static void MakeClientPackage() {
    std::string staging = gService->folder / "client";
    std::string standins = cloudservice::testkit::StandInFolder();
    fs::create_directories(staging);
    fs::copy_file(standins + "/qvClient.exe", staging + "/" + ClientName());
    fs::copy_file(standins + "/QtWebEngineProcess.exe", staging + "/" + BrowserName());
    fs::copy_file(standins + "/Uninstaller.exe", staging + "/Uninstaller.exe");
    WriteHostFile(staging + "/readme.txt", "the client\n");
    WriteHostFile(staging + "/version.txt", "1.2.4.0\n");
    std::string output;
    Shell("cd " + Quoted(staging) + " && 7zz a -bd -y " + Quoted(Root(kClientPackage)) + " .", &output);
  }
  // The next version of the client: the demo stand-ins under this process's own names.
  static void MakeUpgradePackage() {
    // Same as the client package, but version.txt says 1.2.5.0. Tests can then tell from that file
    // which package was unpacked last.
    std::string staging = gService->folder / "upgrade";
    std::string standins = cloudservice::testkit::StandInFolder();
    fs::create_directories(staging);
    fs::copy_file(standins + "/qvClient.exe", staging + "/" + ClientName());
    fs::copy_file(standins + "/QtWebEngineProcess.exe", staging + "/" + BrowserName());
    WriteHostFile(staging + "/version.txt", "1.2.5.0\n");
    std::string output;
    Shell("cd " + Quoted(staging) + " && 7zz a -bd -y " + Quoted(Root("packages/upgrade.7z")) + " .",
          &output);
  }
};

TEST_F(InstallPipelineTest, FreshInstallPlacesEverythingRegistersAndReportsInOrder) {
  // Left behind by an interrupted earlier run: a folder in place of the package file.
  WriteHostFile(Host(std::wstring(kFolder) + L"tmpClient\\part\\old.bin"), "old");
  // The stale folder sits where the pipeline stages its download, tmpClient under the installation
  // folder.
  InstallRequest request = Request(kClientPackage);
  request.shortcutSetting = L"云电脑测试";

  // The service's log is printed when the outcome differs, as most causes show there.
  ASSERT_EQ(Run(request), InstallOutcome::Completed) << gService->service->Log();

  const std::string folder = Host(kFolder);
  ExpectUnpacked(kClientPackage, folder);
  // Both the stale folder and the pipeline's own staging are gone after success.
  EXPECT_FALSE(HostPathExists(folder + "/tmpClient"));
  // Four files come from embedded resources unchanged.
  EXPECT_EQ(ReadHostFile(folder + "/dat.ini"), ResourceBytes("DATA", 105));
  EXPECT_EQ(ReadHostFile(folder + "/boot_background_game.png"), ResourceBytes("PNG", 112));
  EXPECT_EQ(ReadHostFile(folder + "/oem.png"), ResourceBytes("PNG", 111));
  EXPECT_EQ(ReadHostFile(folder + "/NetLink.dat"), ResourceBytes("DATA", 152));
  // 16958 bytes is the one-image 64 × 64 × 32-bit icon that WriteIconResourceFile writes.
  EXPECT_EQ(ReadHostFile(folder + "/Cloud.ico").size(), 16958u);

  std::wstring desktop, programs;
  platform::GetSpecialFolderPath(platform::SpecialFolder::Desktop, desktop, false);
  platform::GetSpecialFolderPath(platform::SpecialFolder::Programs, programs, false);
  // On this backend a shortcut is a text file whose Exec= and Icon= lines hold host paths. Both
  // the desktop and the programs folder must have one named after shortcutSetting.
  for (const std::wstring& linkFolder : {desktop, programs}) {
    std::string link = ReadHostFile(Host(linkFolder + L"\\云电脑测试.lnk"));
    EXPECT_NE(link.find("Exec=\"" + folder + "/" + ClientName() + "\""), std::string::npos) << link;
    EXPECT_NE(link.find("Icon=" + folder + "/Cloud.ico"), std::string::npos) << link;
  }

  using platform::Hive;
  EXPECT_EQ(ReadRegistryText(Hive::CurrentUser, kProductKey, L"installDir"), kFolder);
  EXPECT_EQ(ReadRegistryText(Hive::CurrentUser, kProductKey, L"Start"), request.clientExe);
  EXPECT_EQ(ReadRegistryText(Hive::CurrentUser, kProductKey, L"Version"), L"1.2.4.0");
  // The uninstall entry lives under LocalMachine, the product key under CurrentUser; a test of
  // write failures fails each hive separately.
  EXPECT_EQ(ReadRegistryText(Hive::LocalMachine, kUninstallKey, L"UninstallString"),
            std::wstring(kFolder) + L"Uninstaller.exe");

  // Event 1 at start, 2 once downloaded, 0 on completion, in that order.
  EXPECT_EQ(Reports(), (std::vector<StoredReport>{{1, ""}, {2, ""}, {0, ""}}));
  std::vector<std::wstring> calls = {L"note " + std::wstring(kNoteDownloading), L"download",
                                     L"note " + std::wstring(kNoteExtracting), L"completed 云电脑测试"};
  EXPECT_EQ(observer_.calls, calls);
  // The last progress call reports the whole file as both total and received.
  const uint64_t size = ReadHostFile(Root(kClientPackage)).size();
  EXPECT_EQ(observer_.downloads.back(), std::make_pair(size, size));
  EXPECT_EQ(observer_.extracts.front(), 0);
  // The first percentage is 0 and the last stays below 100, as percentages are given per file
  // before it is unpacked.
  EXPECT_LT(observer_.extracts.back(), 100);
  EXPECT_EQ(pauses_, std::vector<uint32_t>{500}) << "nothing to stop, so no pause after the first";
}

// The progress window's side: the pipeline on a worker thread, a real window on this thread
// that keeps handling messages, as the installer runs them.
constexpr uint32_t kPipelineDone = platform::WM_USER + 91;
// Global because the window procedure is a plain function with no object to reach.
std::vector<platform::WParam> gWindowProgress;

// Records each extraction percentage, taken from wParam. kPipelineDone posts the quit message that
// makes GetMessage return 0 and ends the loop below.
platform::LResult ProgressWindowProc(platform::WindowHandle w, uint32_t message, platform::WParam wp,
                                     platform::LParam lp) {
  if (message == WM_EXTRACT_PROGRESS) {
    gWindowProgress.push_back(wp);
    return 0;
  }
  if (message == kPipelineDone) {
    platform::PostQuitMessage(0);
    return 0;
  }
  return platform::DefWindowProc(w, message, wp, lp);
}

TEST_F(InstallPipelineTest, ExtractionPercentagesReachBothTheWindowAndTheObserver) {
  // A function-local static registers the class once per process, even if the test is repeated.
  static const bool registered =
      platform::RegisterWindowClass({L"PipelineProgressTest", 0, ProgressWindowProc});
  ASSERT_TRUE(registered);
  platform::WindowHandle window =
      platform::CreateWindowEx(0, L"PipelineProgressTest", L"", 0, 0, 0, 100, 100, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  gWindowProgress.clear();
  InstallRequest request = Request(kClientPackage);
  request.window = window;

  InstallOutcome outcome = InstallOutcome::Failed;
  // The done message is posted only after Run returns, so the loop keeps handling the window's
  // messages for as long as the pipeline runs.
  std::thread worker([&] {
    outcome = Run(request);
    platform::PostMessage(window, kPipelineDone, 0, 0);
  });
  platform::Message message;
  while (platform::GetMessage(message) > 0) platform::DispatchMessage(message);
  worker.join();
  platform::DestroyWindow(window);

  EXPECT_EQ(outcome, InstallOutcome::Completed);
  // The demo package holds five files: 0, 20, 40, 60, 80 -- never 100.
  std::vector<int32_t> expected = {0, 20, 40, 60, 80};
  EXPECT_EQ(observer_.extracts, expected);
  EXPECT_EQ(gWindowProgress, std::vector<platform::WParam>(expected.begin(), expected.end()));
}

TEST_F(InstallPipelineTest, WindowOfTheCallingThreadAndTheObserverStillGetEveryPercentage) {
  static const bool registered =
      platform::RegisterWindowClass({L"PipelineOwnThreadTest", 0, ProgressWindowProc});
  ASSERT_TRUE(registered);
  platform::WindowHandle window =
      platform::CreateWindowEx(0, L"PipelineOwnThreadTest", L"", 0, 0, 0, 100, 100, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  gWindowProgress.clear();
  InstallRequest request = Request(kClientPackage);
  request.window = window;

  // The pipeline runs on the window's own thread with no message loop running, and every
  // percentage must still arrive.
  EXPECT_EQ(Run(request), InstallOutcome::Completed);  // no thread waits for another
  platform::DestroyWindow(window);

  EXPECT_EQ(gWindowProgress, (std::vector<platform::WParam>{0, 20, 40, 60, 80}));
  EXPECT_EQ(observer_.extracts, (std::vector<int32_t>{0, 20, 40, 60, 80}));
}

// One failing installation: its label, the package, changes to address, CRC-32 or folder, and the
// OnFailed text and reports expected.
struct FailureCase {
  const char* what;
  std::string file;         // package on the service
  std::wstring url;         // replaces the package address when not empty
  int64_t crcShift;         // added to the true CRC-32
  bool blockFolder;         // a file stands where the installation folder should be
  std::wstring error;
  std::vector<StoredReport> reports;
};

TEST_F(InstallPipelineTest, EveryFailingStepEndsThePipelineWithItsTextAndEvent) {
  const std::string demo = kClientPackage;
  // The CRC-32 row shifted by 2^32 keeps the low 32 bits of the true value, e.g. 0x1234ABCD + 2^32
  // is 0x1_1234ABCD. It must still fail, so the full 64-bit value is compared. Event 6 then
  // carries "100", the whole package having arrived.
  const FailureCase cases[] = {
      {"download target cannot be created", demo, L"", 0, true, kErrorHttpsDownload, {{1, ""}, {5, "0"}}},
      {"URL without a scheme, target cannot be created", demo, L"127.0.0.1/packages/x.7z", 0, true,
       kErrorHttpDownload, {{1, ""}, {5, "0"}}},
      {"CRC-32 differs", demo, L"", 1, false, kErrorCrc, {{1, ""}, {2, ""}, {6, "100"}}},
      {"CRC-32 beyond 32 bits", demo, L"", int64_t{1} << 32, false, kErrorCrc, {{1, ""}, {2, ""}, {6, "100"}}},
      {"damaged package", "packages/damaged.7z", L"", 0, false, kErrorExtract, {{1, ""}, {2, ""}}},
      {"package reaching outside the folder", "packages/outside.7z", L"", 0, false, kErrorExtract,
       {{1, ""}, {2, ""}}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::TempMachine machine;  // a clean machine and a new run for every row
    NewRun();
    InstallRequest request = Request(c.file);
    // An empty url keeps the signed package address from Request.
    if (!c.url.empty()) request.package.downUrl = c.url;
    request.package.crc += c.crcShift;
    // A file named Program Files keeps the installation folder, and the download target under it,
    // from being created.
    if (c.blockFolder) WriteHostFile(machine.DriveC() + "/Program Files", "a file, not a folder");

    EXPECT_EQ(Run(request), InstallOutcome::Failed);

    ASSERT_FALSE(observer_.calls.empty());
    EXPECT_EQ(observer_.calls.back(), L"failed " + c.error);
    EXPECT_EQ(Reports(), c.reports);
    EXPECT_FALSE(KeyExists(platform::Hive::CurrentUser, kProductKey));
    // Neither the entry renamed to ../evil.txt nor anything else may land beside the folder or on
    // the drive's root.
    EXPECT_FALSE(HostPathExists(machine.DriveC() + "/evil.txt"));
    EXPECT_FALSE(HostPathExists(machine.DriveC() + "/Program Files/evil.txt"));
    EXPECT_FALSE(HostPathExists(Host(std::wstring(kFolder) + L"dat.ini")));
    // The pipeline shows nothing itself: the one box of a failure is the window's, with the
    // text handed to OnFailed (a target that cannot be opened no longer adds a box of its own).
    EXPECT_TRUE(platform::testing::MessageBoxRecords().empty());
  }
}

// ---- faults over an earlier installation -------------------------------------------------

// Everything an installation consists of, to compare before and after a failed upgrade: every
// file of the folder with its bytes, both shortcuts, the product key and the uninstall entry.
std::string FileOrFolder(const std::string& hostPath) {
  // A folder where a shortcut should be gives "<folder>", so the case that puts one there still
  // compares.
  return fs::is_directory(hostPath) ? "<folder>" : ReadHostFile(hostPath);
}

// Keys say what an item is ("file ...", "desktop link", "product ...", "uninstall ..."). A missing
// registry key or value is kept as its marker text, so absent in both states counts as equal. A
// missing folder adds no file entries.
std::map<std::string, std::string> InstallationState(const std::string& folder) {
  std::map<std::string, std::string> state;
  if (fs::exists(folder))
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
      std::string name = "file " + fs::relative(item.path(), folder).string();
      state[name] = item.is_directory() ? "<folder>" : ReadHostFile(item.path());
    }
  std::wstring desktop, programs;
  platform::GetSpecialFolderPath(platform::SpecialFolder::Desktop, desktop, false);
  platform::GetSpecialFolderPath(platform::SpecialFolder::Programs, programs, false);
  state["desktop link"] = FileOrFolder(*platform::ToHostPath(desktop + L"\\霁峦云电脑.lnk"));
  state["programs link"] = FileOrFolder(*platform::ToHostPath(programs + L"\\霁峦云电脑.lnk"));
  for (const wchar_t* name : {L"installDir", L"Start", L"Version"})
    state["product " + platform::ToUtf8(name)] = platform::ToUtf8(ReadRegistryText(platform::Hive::CurrentUser, kProductKey, name));
  for (const wchar_t* name : {L"DisplayName", L"DisplayVersion", L"InstallLocation", L"UninstallString"})
    state["uninstall " + platform::ToUtf8(name)] =
        platform::ToUtf8(ReadRegistryText(platform::Hive::LocalMachine, kUninstallKey, name));
  return state;
}

// A tmpfs of its own, unmounted when the object goes.
class SmallDisk {
 public:
  // Mounting a tmpfs needs root. Mounted() tells whether it worked, and only then does the
  // destructor unmount.
  SmallDisk(const std::string& folder, uint64_t bytes) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = Shell("mount -t tmpfs -o size=" + std::to_string(bytes) + " qvtest " + Quoted(folder)) == 0;
  }
  ~SmallDisk() {
    // A lazy unmount detaches the file system even while files in it are still open.
    if (mounted_) Shell("umount -l " + Quoted(folder_));
  }
  bool Mounted() const { return mounted_; }
  // Bytes available under the folder; on an error code the value from std::filesystem::space is
  // returned without a check.
  uint64_t Free() const {
    std::error_code ec;
    return fs::space(folder_, ec).available;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// The items whose content differs between two states (content left out: it can be megabytes).
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  // Names present in a but missing or different in b, then names only in b; an empty result means
  // the states match.
  std::vector<std::string> names;
  for (const auto& [name, content] : a)
    if (!b.count(name) || b.at(name) != content) names.push_back(name);
  for (const auto& [name, content] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

std::string RandomBytes(size_t size) {
  // Seeded with the size, so the same size always gives the same bytes. Each char takes the low
  // byte of a 64-bit draw.
  std::mt19937_64 random(size);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Declared ahead because FaultCase's arrange takes a FaultRun by reference.
struct FaultRun;
struct FaultCase {
  const char* what;
  // Rows needing root are skipped with a note when the test does not run as root.
  bool needsRoot;
  bool onSmallDisk;  // the installation lives on a tmpfs of 8 MiB (drive D:)
  // Makes the fault once the earlier installation stands; may replace the package.
  std::function<void(FaultRun&)> arrange;
  std::wstring error;
  std::vector<StoredReport> reports;
};

struct FaultRun {
  // The fixture, for calling its members from a case's lambda.
  InstallPipelineTest* test;
  InstallRequest request;
  std::string folder;  // host path of the installation folder
  // Null unless the row runs on a SmallDisk.
  SmallDisk* disk;
  const qvtest::TempMachine* machine;   // this row's machine folder
  std::function<InstallOutcome()> run;
  // A shared_ptr to nothing with a deleter: the deleter runs when the last copy goes, so a mount
  // made by arrange is undone even if the row stops early.
  std::shared_ptr<void> undo;  // what the fault set up, taken down when the row ends however it ends  // replaces the plain run (another user)
};

class StagedInstallFaultTest : public InstallPipelineTest {
 public:
  using InstallPipelineTest::machine_;
  using InstallPipelineTest::Run;
  // A package made now from (name, bytes) pairs; stored (no compression) unless told otherwise,
  // so that its size is known to the byte.
  std::string MakeStored(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                         bool stored = true) {
    // A folder of its own per package name, filled with the given files.
    std::string staging = machine_.MakeHostFolder("made-" + name);
    for (const auto& [file, bytes] : files) WriteHostFile(staging + "/" + file, bytes);
    std::string output;
    // The old archive is removed first, because 7zz a adds to an archive that already exists.
    fs::remove(Root("packages/" + name));
    // -mx=0 stores the files uncompressed, so the archive's size is about the sum of the files.
    Shell("cd " + Quoted(staging) + " && 7zz a " + (stored ? "-mx=0 " : "") + "-bd -y " +
              Quoted(Root("packages/" + name)) + " .",
          &output);
    return "packages/" + name;
  }
  // The bytes of a program from the test kit's StandInFolder.
  std::string StandIn(const char* name) { return ReadHostFile(cloudservice::testkit::StandInFolder() + "/" + name); }
  // The earlier version, and the one the upgrade brings: both hold a folder "sub".
  std::vector<std::pair<std::string, std::string>> Version(const std::string& v, const char* client) {
    // The client under this process's name plus three text files, one in sub. Every text names the
    // version, so each file differs between the old and the new package.
    return {{ClientName(), StandIn(client)}, {"readme.txt", "version " + v}, {"sub/a.txt", "a " + v},
            {"z.txt", "z " + v}};
  }
};

TEST_F(StagedInstallFaultTest, EveryFaultLeavesTheEarlierInstallationAsItWas) {
  const FaultCase cases[] = {
      {"CRC-32 differs", false, false, [](FaultRun& r) { r.request.package.crc += 1; }, kErrorCrc,
       {{1, ""}, {2, ""}, {6, "100"}}},
      {"package without the client", false, false,
       [](FaultRun& r) {
         auto* t = static_cast<StagedInstallFaultTest*>(r.test);
         // The package lacks the client, so unpacking is refused and nothing moves in.
         r.request.package = Package(t->MakeStored("noclient.7z", {{"readme.txt", "no client here"}}));
       },
       kErrorExtract, {{1, ""}, {2, ""}}},
      {"unpacked package larger than the free space", true, true,
       [](FaultRun& r) {
         auto* t = static_cast<StagedInstallFaultTest*>(r.test);
         // Twelve MiB of zeros compressed (the last argument false) make a small download but
         // exceed the 8 MiB disk once unpacked.
         r.request.package = Package(t->MakeStored(
             "huge.7z", {{ClientName(), t->StandIn("qvClient.exe")}, {"zeros.bin", std::string(12 << 20, '\0')}},
             false));
       },
       // The end header, fetched ahead of the body, tells the unpacked size: the package is
       // refused before its body is downloaded.
       kErrorDiskFull, {{1, ""}}},
      {"disk full while the installer's own files are staged", true, true,
       [](FaultRun& r) {
         // Stored: the download takes as much room as the unpacked files, and the room left
         // after both is half of what boot_background_game.png needs.
         auto* t = static_cast<StagedInstallFaultTest*>(r.test);
         // With F free and P the size of boot_background_game.png, fill is (F − P/2)/2 − client −
         // 64 KiB. The stored download and the unpacked files each take about fill + client,
         // together F − P/2 − 128 KiB, and the margin covers the archive's headers and the other
         // files.
         const uint64_t client = t->StandIn("QtWebEngineProcess.exe").size();
         const uint64_t left = ResourceBytes("PNG", 112).size() / 2;
         const uint64_t fill = (r.disk->Free() - left) / 2 - client - 64 * 1024;
         r.request.package = Package(t->MakeStored(
             "fills.7z", {{ClientName(), t->StandIn("QtWebEngineProcess.exe")}, {"fill.bin", RandomBytes(fill)}}));
       },
       kErrorDiskFull, {{1, ""}, {2, ""}}},
      {"shortcut that cannot be saved", false, false,
       [](FaultRun&) {
         std::wstring desktop;
         platform::GetSpecialFolderPath(platform::SpecialFolder::Desktop, desktop, false);
         // A folder where the desktop shortcut goes makes saving it fail.
         fs::remove(Host(desktop + L"\\霁峦云电脑.lnk"));
         fs::create_directories(Host(desktop + L"\\霁峦云电脑.lnk"));
       },
       kErrorWrite, {{1, ""}, {2, ""}}},
      {"product key that cannot be written", false, false,
       [](FaultRun&) { platform::testing::FailRegistryWritesAfter(platform::Hive::CurrentUser, 0); }, kErrorWrite,
       {{1, ""}, {2, ""}}},
      {"uninstall entry that cannot be written", false, false,
       [](FaultRun&) { platform::testing::FailRegistryWritesAfter(platform::Hive::LocalMachine, 0); }, kErrorWrite,
       {{1, ""}, {2, ""}}},
      {"move that fails half-way (another file system under sub)", true, false,
       [](FaultRun& r) {
         // Mounts a new tmpfs on sub, hiding the earlier a.txt, then writes the same text into the
         // mount. The state before thus matches, while sub now lies on another file system, so
         // moving files into it does not go as a rename within one.
         const std::string sub = r.folder + "/sub";
         const std::string kept = ReadHostFile(sub + "/a.txt");
         ASSERT_EQ(Shell("mount -t tmpfs -o size=1m qvtest " + Quoted(sub)), 0);
         r.undo = std::shared_ptr<void>(nullptr, [sub](void*) { Shell("umount -l " + Quoted(sub)); });
         WriteHostFile(sub + "/a.txt", kept);
       },
       kErrorWrite, {{1, ""}, {2, ""}}},
      {"client that cannot be stopped", true, false,
       [](FaultRun& r) {
         // The client runs as root; the installer as another user, without the right to end it.
         auto client = std::make_shared<RunningProgram>(QV_STANDIN_CLIENT, r.machine->MakeHostFolder("elsewhere") + "/" + ClientName());
         for (const auto& item : fs::recursive_directory_iterator(r.machine->Folder()))
           fs::permissions(item.path(), fs::perms::all, fs::perm_options::add);
         fs::permissions(r.machine->Folder(), fs::perms::all, fs::perm_options::add);
         InstallPipelineTest* test = r.test;
         InstallRequest request = r.request;
         // The plain run is replaced, and the lambda holds the program's shared_ptr, so the
         // process stays alive as long as run does.
         r.run = [test, request, client] {
           // Starts as Completed so that a thread that could not change its ids leaves an outcome
           // the check rejects.
           InstallOutcome outcome = InstallOutcome::Completed;
           std::thread unprivileged([&] {
             // The raw calls change only this thread's ids to 65534; the saved user id stays 0.
             if (syscall(SYS_setresgid, 65534, 65534, 65534) != 0 || syscall(SYS_setresuid, 65534, 65534, 0) != 0)
               return;
             outcome = static_cast<StagedInstallFaultTest*>(test)->Run(request);
           });
           unprivileged.join();
           return outcome;
         };
       },
       kErrorStopClient, {{1, ""}, {2, ""}}},
  };
  // The new package's client is the browser's program, so its bytes differ from the old client's.
  const std::string oldPackage = MakeStored("old.7z", Version("1.0", "qvClient.exe"));
  const std::string newPackage = MakeStored("new.7z", Version("2.0", "QtWebEngineProcess.exe"));
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) {
      std::cout << "[  SKIPPED ] " << c.what << ": needs root (tmpfs, another user)\n";
      continue;
    }
    qvtest::TempMachine machine;
    std::unique_ptr<SmallDisk> disk;
    std::wstring folder = kFolder;
    if (c.onSmallDisk) {
      // 8 << 20 is 8 MiB. QV_DRIVES maps drive D: onto the mount, and the installation goes there.
      disk = std::make_unique<SmallDisk>(machine.Folder() + "/d", 8 << 20);
      ASSERT_TRUE(disk->Mounted());
      setenv("QV_DRIVES", ("D=" + machine.Folder() + "/d").c_str(), 1);
      folder = L"D:\\云电脑\\";
    }
    NewRun();
    // The earlier installation is made with a run of its own, so its reports carry another run id.
    ASSERT_EQ(Run(Request(oldPackage, folder)), InstallOutcome::Completed) << "the earlier installation";
    NewRun();
    // The row's request targets the new package; run and undo start empty.
    FaultRun run{this, Request(newPackage, folder), Host(folder), disk.get(), &machine, {}, {}};
    run.request.mode = InstallMode::Upgrade;
    c.arrange(run);
    const auto before = InstallationState(run.folder);

    // A row that set run uses it; every other row runs the pipeline plainly.
    EXPECT_EQ(run.run ? run.run() : Run(run.request), InstallOutcome::Failed);

    // Registry failure injection is turned off before the state is read again, and before the next
    // row.
    platform::testing::FailRegistryWritesAfter(platform::Hive::CurrentUser, -1);
    platform::testing::FailRegistryWritesAfter(platform::Hive::LocalMachine, -1);
    ASSERT_FALSE(observer_.calls.empty());
    EXPECT_EQ(observer_.calls.back(), L"failed " + c.error);
    EXPECT_EQ(Reports(), c.reports) << "never event 0";
    // Every file, link and registry value must be as before the failed upgrade.
    EXPECT_EQ(Differences(InstallationState(run.folder), before), std::vector<std::string>{});
    EXPECT_FALSE(HostPathExists(run.folder + "/tmpClient"));
    // The drive mapping is removed at the end of each row. run is destroyed before disk, so a
    // mount under sub goes before the tmpfs holding it.
    unsetenv("QV_DRIVES");
  }
}

TEST_F(StagedInstallFaultTest, ACancelledInstallEndsAtItsNextStepAndLeavesTheEarlierInstallation) {
  struct Case {
    const char* when;
    std::vector<StoredReport> reports;
  } cases[] = {{"while downloading", {{1, ""}}}, {"as unpacking begins", {{1, ""}, {2, ""}}}};
  const std::string oldPackage = MakeStored("old.7z", Version("1.0", "qvClient.exe"));
  const std::string newPackage = MakeStored("new.7z", Version("2.0", "QtWebEngineProcess.exe"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    qvtest::TempMachine machine;
    NewRun();
    ASSERT_EQ(Run(Request(oldPackage)), InstallOutcome::Completed);
    const auto before = InstallationState(Host(kFolder));
    NewRun();
    std::atomic<bool> cancel{false};
    // services_ points at an atomic local to this row, so it is cleared again before the row ends.
    services_.cancel = &cancel;
    if (std::string(c.when) == "while downloading")
      observer_.onDownload = [&] { cancel = true; };
    else
      observer_.onNote = [&](const std::wstring& note) { cancel = cancel || note == kNoteExtracting; };
    InstallRequest request = Request(newPackage);
    request.mode = InstallMode::Upgrade;

    EXPECT_EQ(Run(request), InstallOutcome::Cancelled);

    services_.cancel = nullptr;
    EXPECT_EQ(observer_.calls.back(), L"cancelled");
    EXPECT_EQ(Reports(), c.reports) << "nothing reported once the user stopped the install";
    EXPECT_EQ(Differences(InstallationState(Host(kFolder)), before), std::vector<std::string>{});
    EXPECT_FALSE(HostPathExists(Host(std::wstring(kFolder) + L"tmpClient")));
    EXPECT_TRUE(platform::testing::MessageBoxRecords().empty());
  }
}

// The day log of this machine's temporary folder, as UTF-8.
std::string DayLog() {
  // Reads every file in the temporary folder whose name starts with "Installer", the prefix the
  // log writer is given. The bytes are decoded from code page GBK, so the result can be searched
  // as UTF-8.
  std::string text;
  const std::string temp = *platform::ToHostPath(platform::GetTempPath());
  for (const auto& entry : fs::directory_iterator(temp))
    if (entry.path().filename().string().rfind("Installer", 0) == 0) text += ReadHostFile(entry.path());
  std::wstring wide;
  platform::MultiByteToWide(platform::CP_GBK, text, wide);
  return platform::ToUtf8(wide);
}

TEST_F(StagedInstallFaultTest, PackagesTheInstallerCannotUnpackAreRefusedBeforeAnythingMovesIn) {
  CLogWriter* log = CLogWriter::Instance();
  // The same settings as LogIntoTempFolder below, so the log lands where DayLog reads it.
  log->levelMask = 47;
  log->prefix = L"Installer";
  log->SetDirectory(platform::GetTempPath());
  struct Case {
    const char* what;
    std::string package;
    const char* logged;
    bool unpacked;  // into the stage, before the refusal
  } cases[] = {
      {"a filter the extractor lacks", "ppmd-bcj.7z", "the package cannot be unpacked here: coder chain PPMd+BCJ",
       false},
      {"no client executable in it", "readme-only.7z", "the package holds no ", true},
  };
  // Made with 7zz: a program filtered by BCJ and compressed with PPMd, as `7zz a -m0=PPMd`
  // does for a folder with programs; and a package that lacks the client.
  const std::string folder = machine_.MakeHostFolder("ppmd");
  // One program is packed with the 7zz switches given, a filter and coder chain the test expects
  // the extractor to refuse.
  fs::copy_file(cloudservice::testkit::StandInFolder() + "/qvClient.exe", folder + "/" + ClientName());
  qvtest::Make7z(Root("packages/ppmd-bcj.7z"), folder, "-mf=off -m0=BCJ -m1=PPMd");
  MakeStored("readme-only.7z", {{"readme.txt", "nothing to start"}});
  const std::string live = Host(kFolder);
  // Only a client file stands in the folder, so any change to it or any new file shows the refusal
  // came too late.
  WriteHostFile(live + "/" + ClientName(), "the earlier client");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewRun();
    const std::string before = DayLog();
    InstallRequest request = Request("packages/" + c.package);
    request.mode = InstallMode::Upgrade;

    EXPECT_EQ(Run(request), InstallOutcome::Failed);

    EXPECT_EQ(observer_.calls.back(), L"failed " + std::wstring(kErrorExtract));
    EXPECT_EQ(Reports(), (std::vector<StoredReport>{{1, ""}, {2, ""}}));
    // The log only grows, so whatever lies beyond its earlier length was written by this row.
    const std::string logged = DayLog().substr(before.size());
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    EXPECT_EQ(ReadHostFile(live + "/" + ClientName()), "the earlier client");
    EXPECT_FALSE(HostPathExists(live + "/readme.txt"));
    EXPECT_FALSE(HostPathExists(live + "/tmpClient"));
    // A refused coder chain is found before anything is staged; a package without the client is
    // unpacked into the stage first.
    EXPECT_EQ(!observer_.extracts.empty(), c.unpacked);
  }
}

// The log writer into this machine's temporary folder, as start-up configures it.
void LogIntoTempFolder() {
  // The log writer is a singleton, so the settings hold for every later test too.
  CLogWriter* log = CLogWriter::Instance();
  log->levelMask = 47;
  log->prefix = L"Installer";
  log->SetDirectory(platform::GetTempPath());
}

// The package's signature, over everything a network or an operator can get wrong. Each row
// offers a copy of the demo package (its CRC-32 announced as the service computes it) with a
// .minisig made by minisign, or none; the installation folder holds an earlier installation.
struct SignatureCase {
  const char* what;
  // Writes the row's package.minisig (or not) beside `package` and may change the package.
  std::function<void(const std::string& package)> prepare;
  InstallOutcome outcome;
  std::vector<StoredReport> reports;
  // Whether the download began at all, seen as "download" in the observer's calls.
  bool packageDownloaded;
  std::string logged;  // what the log's Error line names
};

TEST_F(InstallPipelineTest, ThePackageMustCarryTheVendorsSignatureForTheAnnouncedVersion) {
  namespace kit = cloudservice::testkit;
  std::string error;
  fs::path otherPub, otherKey;
  // A second key pair, for the row signed by a key the installer does not accept.
  ASSERT_TRUE(kit::MakeKeyPair(fs::path(gService->folder.Path()) / "other-key", otherPub, otherKey, error))
      << error;
  // Returns a prepare function that signs with the given trusted comment, key and extra switches.
  // It captures by value, so it outlives the call. ASSERT inside it leaves only that function.
  auto signAs = [&](const std::string& comment, const fs::path& key, const std::string& switches = "") {
    return [=](const std::string& package) {
      std::string failure;
      ASSERT_TRUE(cloudservice::RunMinisignSign(package, package + ".minisig", comment, key, switches, failure))
          << failure;
    };
  };
  const fs::path developmentKey = cloudservice::DevelopmentSecretKey();
  // Reads the .minisig as lines, without their newlines, for a row to change.
  auto lines = [](const std::string& package) {
    std::vector<std::string> all;
    std::stringstream in(ReadHostFile(package + ".minisig"));
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  };
  // Writes the lines back, each ending in a newline.
  auto writeLines = [](const std::string& package, const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    WriteHostFile(package + ".minisig", text);
  };
  // Refused before the download: event 6 with "0", where a package that downloaded fully carries
  // "100".
  const std::vector<StoredReport> refusedFirst = {{1, ""}, {6, "0"}};
  const SignatureCase cases[] = {
      {"signed and matching", signAs("version:1.2.4.0", developmentKey), InstallOutcome::Completed,
       {{1, ""}, {2, ""}, {0, ""}}, true, ""},
      {"no signature (404)", [](const std::string& package) { fs::remove(package + ".minisig"); },
       InstallOutcome::Failed, refusedFirst, false,
       "package signature: signature file missing: "},
      {"signed by another key", signAs("version:1.2.4.0", otherKey), InstallOutcome::Failed, refusedFirst,
       false, "package signature: key id: signed by "},
      {"trusted comment without the version", signAs("file:qvClient.7z", developmentKey),
       InstallOutcome::Failed, refusedFirst, false, "package signature: version: "},
      {"trusted comment with another version", signAs("version:1.2.3.0", developmentKey),
       InstallOutcome::Failed, refusedFirst, false, "package signature: version: "},
      {"package changed after signing, same size, its CRC-32 announced",
       [&](const std::string& package) {
         signAs("version:1.2.4.0", developmentKey)(package);
         std::string bytes = ReadHostFile(package);
         // Flips one bit in the middle of the package; the size stays and the CRC-32 is taken
         // again below, so only the signature can catch the change.
         bytes[bytes.size() / 2] ^= 0x01;
         WriteHostFile(package, bytes);
       },
       InstallOutcome::Failed, {{1, ""}, {2, ""}, {6, "100"}}, true, "package signature: package signature: "},
      {"damaged signature file",
       [&](const std::string& package) {
         signAs("version:1.2.4.0", developmentKey)(package);
         auto all = lines(package);
         // In the minisign format the fourth line is the global signature over the trusted
         // comment. Changing one of its characters, A to B or anything else to A, makes the
         // trusted comment fail while the rest stays well formed.
         all[3][10] = all[3][10] == 'A' ? 'B' : 'A';
         writeLines(package, all);
       },
       InstallOutcome::Failed, refusedFirst, false, "package signature: trusted comment: "},
      {"signature file larger than 4 KiB",
       [&](const std::string& package) {
         signAs("version:1.2.4.0", developmentKey)(package);
         auto all = lines(package);
         // An untrusted comment of 5000 characters pushes the file past 4 KiB.
         all[0] = "untrusted comment: " + std::string(5000, 'x');
         writeLines(package, all);
       },
       InstallOutcome::Failed, refusedFirst, false, "package signature: signature file too large: "},
      {"legacy signature", signAs("version:1.2.4.0", developmentKey, "-l"), InstallOutcome::Failed,
       refusedFirst, false, "package signature: legacy signature refused: "},
  };
  int row = 0;
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::TempMachine machine;  // a clean machine and a new run for every row
    NewRun();
    LogIntoTempFolder();
    // A copy of its own for each row, so no row sees the signature file another row made.
    const std::string file = "packages/signature-" + std::to_string(row++) + ".7z";
    fs::copy_file(Root(kClientPackage), Root(file), fs::copy_options::overwrite_existing);
    // Request signs the copy correctly, and prepare then replaces, changes or removes that
    // signature.
    InstallRequest request = Request(file);  // signs it; the row then makes its own signature
    c.prepare(Root(file));
    // The CRC-32 is recomputed after prepare, as the service would announce it for what it now
    // serves.
    request.package.crc = Crc32Of(ReadHostFile(Root(file)));  // the service's CRC-32 of what it serves
    if (fs::exists(Root(file) + ".minisig")) {
      // The reference tool's verdict agrees: whatever minisign rejects is refused here too.
      auto reference = kit::MinisignVerify(Root(file), Root(file) + ".minisig");
      // Only one direction is checked: a row minisign rejects must expect failure.
      if (reference.exitCode != 0) EXPECT_EQ(c.outcome, InstallOutcome::Failed);
    }
    const std::string folder = Host(kFolder);
    WriteHostFile(folder + "/" + ClientName(), "the earlier client");
    WriteHostFile(folder + "/version.txt", "1.2.3.0\n");
    const auto before = InstallationState(folder);

    ASSERT_EQ(Run(request), c.outcome) << gService->service->Log();

    EXPECT_EQ(Reports(), c.reports);
    // The observer records "download" once, on the first progress call, so its presence tells
    // whether any body arrived.
    const bool downloaded = std::find(observer_.calls.begin(), observer_.calls.end(), L"download") !=
                            observer_.calls.end();
    EXPECT_EQ(downloaded, c.packageDownloaded);
    if (c.outcome == InstallOutcome::Completed) {
      ExpectUnpacked(file, folder);
      continue;
    }
    EXPECT_EQ(observer_.calls.back(), L"failed " + std::wstring(kErrorSignature));
    EXPECT_EQ(Differences(InstallationState(folder), before), std::vector<std::string>{})
        << "the installation is as it was";
    EXPECT_FALSE(HostPathExists(folder + "/tmpClient"));
    const std::string log = DayLog();
    // Each refusal writes an Error line naming the check that failed.
    EXPECT_NE(log.find("[Error]| install refused: " + c.logged), std::string::npos) << log;
  }
}

TEST_F(InstallPipelineTest, AddressWithoutASchemeIsAFailedDownloadNeverAnEmptyPackage) {
  // A URL without a scheme is fetched over HTTP with an empty host and path: nothing arrives,
  // and even with the service's CRC-32 of 0 (that of an empty file) nothing passes as the
  // package.
  InstallRequest request = Request(kClientPackage);
  request.package.downUrl = L"packages/qvClient-1.2.4.7z";
  // 0 is the CRC-32 of zero bytes, so an empty download would match the announced value.
  request.package.crc = 0;

  EXPECT_EQ(Run(request), InstallOutcome::Failed);
  EXPECT_EQ(observer_.calls.back(), L"failed " + std::wstring(kErrorHttpDownload));
  // Event 5 with "0" marks the failed download, as for a target that cannot be created.
  EXPECT_EQ(Reports(), (std::vector<StoredReport>{{1, ""}, {5, "0"}}));
  EXPECT_FALSE(KeyExists(platform::Hive::CurrentUser, kProductKey));
}

TEST_F(InstallPipelineTest, RepairLeavesTheFiveFilesAloneAndRedoesTheRest) {
  const std::string folder = Host(kFolder);
  const char* names[] = {"dat.ini", "Cloud.ico", "boot_background_game.png", "oem.png", "NetLink.dat"};
  // Each of the five files holds a text only this test writes.
  for (const char* name : names) WriteHostFile(folder + "/" + name, std::string("kept ") + name);
  WriteHostFile(folder + "/qvClient.exe", "an older client");
  InstallRequest request = Request(kClientPackage);
  request.mode = InstallMode::Repair;

  ASSERT_EQ(Run(request), InstallOutcome::Completed);

  // Repair redoes the unpacking, registration and shortcut but leaves the five files as they were.
  for (const char* name : names) EXPECT_EQ(ReadHostFile(folder + "/" + name), std::string("kept ") + name);
  ExpectUnpacked(kClientPackage, folder);
  EXPECT_EQ(ReadRegistryText(platform::Hive::CurrentUser, kProductKey, L"installDir"), kFolder);
  std::wstring desktop;
  platform::GetSpecialFolderPath(platform::SpecialFolder::Desktop, desktop, false);
  EXPECT_TRUE(HostPathExists(Host(desktop + L"\\霁峦云电脑.lnk")));
  EXPECT_EQ(Reports(), (std::vector<StoredReport>{{1, ""}, {2, ""}, {0, ""}}));
}

TEST_F(InstallPipelineTest, UpgradeStopsTheRunningClientAndBrowserAndReplacesThem) {
  const std::string folder = Host(kFolder);
  // Both names run the QV_STANDIN_CLIENT program from the installation folder, so stopping them is
  // needed before the files can be replaced.
  RunningProgram client(QV_STANDIN_CLIENT, folder + "/" + ClientName());
  RunningProgram browser(QV_STANDIN_CLIENT, folder + "/" + BrowserName());
  ASSERT_TRUE(client.Running() && browser.Running());
  // The pause after a stop is there so that the ended program lets go of its file.
  services_.pause = [&](uint32_t ms) {
    pauses_.push_back(ms);
    // The second pause follows the client's stop and the third the browser's. Each waits until
    // that program really ended; the first pause returns at once.
    RunningProgram& stopped = pauses_.size() == 2 ? client : browser;
    qvtest::WaitUntil([&] { return pauses_.size() <= 1 || !stopped.Running(); });
  };
  InstallRequest request = Request("packages/upgrade.7z");
  request.mode = InstallMode::Upgrade;

  ASSERT_EQ(Run(request), InstallOutcome::Completed) << observer_.calls.back();

  // Both were ended by SIGKILL, not by exiting on their own.
  EXPECT_EQ(client.Reap(), SIGKILL);
  EXPECT_EQ(browser.Reap(), SIGKILL);
  // 500 before stopping, then 1000 after each of the two stops.
  EXPECT_EQ(pauses_, (std::vector<uint32_t>{500, 1000, 1000}));
  ExpectUnpacked("packages/upgrade.7z", folder);
  EXPECT_EQ(ReadHostFile(folder + "/version.txt"), "1.2.5.0\n");
  EXPECT_EQ(ReadHostFile(folder + "/dat.ini"), ResourceBytes("DATA", 105));
  EXPECT_EQ(Reports(), (std::vector<StoredReport>{{1, ""}, {2, ""}, {0, ""}}));
}

TEST_F(InstallPipelineTest, ProcessThatCannotBeStoppedEndsThePipelineBeforeUnpacking) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process that the installer may not end";
  struct Case {
    std::string name;
    std::wstring error;
  };
  // One row per process name, each with its own error text.
  const Case cases[] = {{ClientName(), kErrorStopClient}, {BrowserName(), kErrorStopBrowser}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::TempMachine machine;
    NewRun();
    // The process runs as root; the installer runs as another user, without the right to end it.
    RunningProgram process(QV_STANDIN_CLIENT, machine.MakeHostFolder("elsewhere") + "/" + c.name);
    // Opens every path under the machine folder to all users, so the thread running as user 65534
    // can still work there.
    for (const auto& item : fs::recursive_directory_iterator(machine.Folder()))
      fs::permissions(item.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(machine.Folder(), fs::perms::all, fs::perm_options::add);
    InstallRequest request = Request(kClientPackage);

    // Starts as Completed so that a thread that could not drop its ids fails the check.
    InstallOutcome outcome = InstallOutcome::Completed;
    std::thread unprivileged([&] {
      // Only this thread changes its user (the raw call, not the process-wide one).
      if (syscall(SYS_setresgid, 65534, 65534, 65534) != 0 || syscall(SYS_setresuid, 65534, 65534, 0) != 0)
        return;
      outcome = Run(request);
    });
    unprivileged.join();

    EXPECT_EQ(outcome, InstallOutcome::Failed);
    ASSERT_FALSE(observer_.calls.empty());
    EXPECT_EQ(observer_.calls.back(), L"failed " + c.error);
    EXPECT_TRUE(process.Running());
    EXPECT_EQ(Reports(), (std::vector<StoredReport>{{1, ""}, {2, ""}})) << "no event of its own";
    // Unpacked into the stage only, and the stage is gone again: nothing moved in.
    EXPECT_FALSE(HostPathExists(Host(std::wstring(kFolder) + L"tmpClient")));
    EXPECT_FALSE(HostPathExists(Host(std::wstring(kFolder) + L"readme.txt")));
    // No longer pause follows, as no stop succeeded.
    EXPECT_EQ(pauses_, std::vector<uint32_t>{500});
  }
}

TEST_F(InstallPipelineTest, FolderNameTheAnsiCodePageLacksCanStillBeInstalledInto) {
  const std::wstring folder = L"C:\\Apps\\클라우드\\";
  // WideToNarrow gives an empty result for a name with no form in code page 936, which this Korean
  // name is meant to have.
  ASSERT_TRUE(WideToNarrow(folder).empty()) << "the name must have no form in code page 936";
  InstallRequest request = Request(kClientPackage, folder);

  ASSERT_EQ(Run(request), InstallOutcome::Completed) << observer_.calls.back();

  ExpectUnpacked(kClientPackage, Host(folder));
  EXPECT_FALSE(HostPathExists(Host(folder + L"tmpClient")));
  // Nothing is staged in the temporary folder either.
  EXPECT_FALSE(HostPathExists(Host(platform::GetTempPath() + L"tmpClient")));
  EXPECT_EQ(ReadRegistryText(platform::Hive::CurrentUser, kProductKey, L"installDir"), folder);
}

TEST_F(InstallPipelineTest, LaunchClientOpensTheClientOfTheInstallationFolder) {
  const std::string log = machine_.Folder() + "/shell.log";
  // QV_SHELL_LOG makes the platform record shell opens in this file instead of only running them.
  setenv("QV_SHELL_LOG", log.c_str(), 1);
  const std::string folder = Host(kFolder);
  // A script that exits at once, made executable so that opening it can run.
  WriteHostFile(folder + "/" + ClientName(), "#!/bin/sh\nexit 0\n");
  fs::permissions(folder + "/" + ClientName(), fs::perms::owner_all, fs::perm_options::add);

  EXPECT_TRUE(LaunchClient(kFolder, platform::FromUtf8(ClientName())));
  unsetenv("QV_SHELL_LOG");
  std::string logged = ReadHostFile(log);
  // The log must hold "open" followed by the folder and the client's name.
  EXPECT_NE(logged.find(platform::ToUtf8(std::wstring(L"open ") + kFolder) + ClientName()), std::string::npos)
      << logged;
}

TEST(DownloadPercentTest, FollowsTheFullCountsOfLargePackages) {
  constexpr uint64_t GiB = uint64_t{1} << 30;
  struct Case {
    uint64_t total, received;
    int32_t percent;
  } cases[] = {
      {3, 1, 33},
      {3, 2, 66},
      {1000, 1000, 100},
      {1000, 999, 99},
      {2 * GiB, GiB, 50},              // low 32 bits of the total are 0x80000000
      {4 * GiB, 3 * GiB, 75},          // low 32 bits of the total are 0
      {5 * GiB + 7, 5 * GiB + 6, 99},  // one byte short is not done
      {64 * GiB, 64 * GiB, 100},
      {0, 5, 0},                       // no total known: no share shown
      {0, 64 * GiB, 0},
      {1000, 1001, 100},               // never beyond 100
      {1, 64 * GiB, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DownloadPercent(c.total, c.received), c.percent) << c.received << " of " << c.total;
}

TEST(InstallRequestFromStateTest, GathersFolderClientModePackageAndBothSettings) {
  // A machine of its own, so the inputs this test writes are gone afterwards.
  qvtest::TempMachine machine;
  // The inputs give folder, client, version and an ini text whose Installer section holds the
  // shortcut and display name.
  qvtest::InstallerInputs inputs({L"D:\\Apps\\Cloud\\", L"other.exe", L"2.3.1",
                                  L"[Installer]\r\nInstallerShortcut=云电脑捷径\r\nDisPlayName=云电脑名\r\n"});
  CUIHelp* state = CUIHelp::Instance();
  HttpInstallInfo* info = HttpInstallInfo::Instance();
  // The singletons' fields are saved here and put back right after the call, before any EXPECT, so
  // later tests see them unchanged.
  const _CHECKTYPE type = state->type;
  const std::wstring url = info->downUrl;
  const int64_t crc = info->crc;
  state->type = CHECK_REPAIR;
  info->downUrl = L"https://example.invalid/p.7z";
  // 4294967295 is 2^32 − 1, the largest 32-bit value, which must come through unchanged.
  info->crc = 4294967295;
  // A made-up handle, only compared, never used as a window.
  auto window = reinterpret_cast<platform::WindowHandle>(0x1234);

  InstallRequest request = InstallRequestFromState(window);
  state->type = type;
  info->downUrl = url;
  info->crc = crc;

  EXPECT_EQ(request.installPath, L"D:\\Apps\\Cloud\\");
  EXPECT_EQ(request.clientExe, L"other.exe");
  // No browser name is given in the inputs, and the request carries QtWebEngineProcess.exe.
  EXPECT_EQ(request.browserExe, L"QtWebEngineProcess.exe");
  EXPECT_EQ(request.mode, InstallMode::Repair);
  EXPECT_EQ(request.package.downUrl, L"https://example.invalid/p.7z");
  EXPECT_EQ(request.package.crc, 4294967295);
  EXPECT_EQ(request.package.version, L"2.3.1");
  EXPECT_EQ(request.shortcutSetting, L"云电脑捷径");
  EXPECT_EQ(request.displayNameSetting, L"云电脑名");
  EXPECT_EQ(request.window, window);
  // InstallModeFor is checked for the two other check types here, as the request above covers
  // repair.
  EXPECT_EQ(InstallModeFor(CHECK_UPGRADE), InstallMode::Upgrade);
  EXPECT_EQ(InstallModeFor(CHECK_INSTALL), InstallMode::Install);
}

}  // namespace
