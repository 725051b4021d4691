/*
 * Runs the installer program against a local cloud service inside a throwaway machine folder, then
 * reads back what it left: its log files, the message box and shell logs, and the reports the
 * service stored. Environment builds each run's variables from the ports and folders the
 * constructor picks. StartService must therefore come before the installer if the installer is to
 * reach the service, because until then the HTTP port is a closed one. RunInstaller waits for a
 * run under a 60-second timeout, while StartInstaller hands back the running child.
 */
#include "InstallerRun.h"

#include <filesystem>
#include <regex>

#include "NetTestKit.h"
#include "common/WaitUntil.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"

namespace e2etest {

// Gives nullopt when the key cannot be opened or the query returns a nonzero status. size goes in
// as the buffer's length and comes back as the value's, so only those bytes are converted from
// UTF-16.
std::optional<std::wstring> RegistryText(platform::Hive hive, const std::wstring& key, const std::wstring& name) {
  platform::RegistryKey opened;
  if (platform::RegistryKey::Open(hive, key, platform::KEY_QUERY_VALUE, opened) != 0) return std::nullopt;
  std::vector<uint8_t> buffer(2048);
  uint32_t size = static_cast<uint32_t>(buffer.size());
  if (opened.QueryValue(name, nullptr, buffer.data(), &size) != 0) return std::nullopt;
  return platform::TextFromUtf16Bytes(buffer.data(), size);
}

namespace fs = std::filesystem;
using cloudservice::testkit::ChildProcess;
using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::CommandResult;

InstallerRun::InstallerRun() {
  msgboxLog_ = machine_.Folder() + "/msgbox.log";
  shellLog_ = machine_.Folder() + "/shell.log";
  // PATH points at an empty folder, so the installer finds no outside programs by name. Both ports
  // start closed, so a run before StartService reaches no service.
  emptyBin_ = machine_.MakeHostFolder("no-programs");
  closedHttps_ = nettest::ClosedPort();
  httpPort_ = nettest::ClosedPort();
}

// Stops the service process before any member is destroyed.
InstallerRun::~InstallerRun() { service_.reset(); }

std::string InstallerRun::InstallerExe() { return QV_INSTALLER_EXE; }

bool InstallerRun::StartService(const std::string& packageBytes, const std::string& version) {
  std::string root = machine_.MakeHostFolder("service-root");
  fs::create_directories(root + "/packages");
  qvtest::WriteHostFile(root + "/packages/qvClient.7z", packageBytes);
  qvtest::WriteHostFile(root + "/catalogue.json",
                        R"({"default": {"file": "packages/qvClient.7z", "version": ")" + version + R"("}})");
  service_ = std::make_unique<CloudServiceProcess>(std::vector<std::string>{
      "--http-port", "auto", "--root", root, "--db", ReportStore()});
  // On failure httpPort_ keeps the closed port.
  if (!service_->Ready()) return false;
  httpPort_ = service_->HttpPort();
  return true;
}

std::vector<std::string> InstallerRun::Environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env = {
      "QV_PREFIX=" + machine_.Folder(),
      "QV_SERVICE_HOST=127.0.0.1",
      "QV_REPORT_HOST=127.0.0.1",
      "QV_STATIC_HOST=127.0.0.1",
      "QV_HTTPS_PORT=" + std::to_string(closedHttps_),
      "QV_HTTP_PORT=" + std::to_string(httpPort_),
      "QV_MSGBOX_LOG=" + msgboxLog_,
      "QV_SHELL_LOG=" + shellLog_,
      "PATH=" + emptyBin_,
      "QV_TEST_CHECK_MINIMUM_MS=0",
      // The desktop entries every install writes go into the machine folder, never into the
      // home of whoever runs the tests.
      "HOME=" + HomeFolder(),
      "XDG_CONFIG_HOME=" + HomeFolder() + "/.config",
      "XDG_DATA_HOME=",
      "XDG_DESKTOP_DIR=",
  };
  // An extra entry replaces a default of the same name.
  auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  // Removing before appending lets an extra entry override a default, and a later extra entry
  // override an earlier one: QV_TEST_CHECK_MINIMUM_MS=1500 drops the =0 default and ends up last.
  for (const std::string& entry : extra) {
    std::erase_if(env, [&](const std::string& own) { return name(own) == name(entry); });
    env.push_back(entry);
  }
  return env;
}

CommandResult InstallerRun::RunInstaller(const std::vector<std::string>& args,
                                                 const std::vector<std::string>& extraEnv) {
  // timeout 60 ends an installer still running after a minute, so a hung run fails instead of
  // blocking the test.
  std::vector<std::string> argv = {"timeout", "60", InstallerExe()};
  argv.insert(argv.end(), args.begin(), args.end());
  return cloudservice::testkit::RunCommand(argv, Environment(extraEnv));
}

std::unique_ptr<ChildProcess> InstallerRun::StartInstaller(const std::vector<std::string>& args,
                                                                   const std::vector<std::string>& extraEnv) {
  std::vector<std::string> argv = {InstallerExe()};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<ChildProcess>(argv, Environment(extraEnv));
}

std::string InstallerRun::HomeFolder() const { return machine_.Folder() + "/home"; }

std::string InstallerRun::MessageBoxLog() const { return qvtest::ReadHostFile(msgboxLog_); }
std::string InstallerRun::ShellLog() const { return qvtest::ReadHostFile(shellLog_); }

std::string InstallerRun::TempFolderHost() const {
  return platform::ToHostPath(platform::GetTempPath()).value_or("");
}

std::wstring InstallerRun::InstallerLog() const {
  std::string bytes;
  std::error_code ec;
  // Every file named Installer*.log in the temp folder is joined in directory order. An unmappable
  // or missing folder sets ec and yields an empty log. The bytes are decoded as GBK.
  for (const auto& entry : fs::directory_iterator(TempFolderHost(), ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("Installer", 0) == 0 && entry.path().extension() == ".log")
      bytes += qvtest::ReadHostFile(entry.path().string());
  }
  std::wstring text;
  platform::MultiByteToWide(platform::CP_GBK, bytes, text);
  return text;
}

bool InstallerRun::WaitForLog(const std::wstring& text, std::chrono::milliseconds timeout) const {
  return qvtest::WaitUntil([&] { return InstallerLog().find(text) != std::wstring::npos; }, timeout,
                           std::chrono::milliseconds(50));
}

std::vector<cloudservice::testkit::StoredReport> InstallerRun::Reports() const {
  return cloudservice::testkit::ReadStoredReports(ReportStore());
}

std::string InstallerRun::ReportedEvents() const { return cloudservice::testkit::EventCodes(Reports()); }

std::vector<std::pair<std::wstring, std::wstring>> WindowPlaces(const std::wstring& log) {
  std::vector<std::pair<std::wstring, std::wstring>> places;
  // A log text such as " CheckWndUI at 212,173 size " gives the pair CheckWndUI and "212,173",
  // with pairs kept in the log's order.
  std::wregex line(L" (\\w+) at (-?\\d+,-?\\d+) size ");
  for (std::wsregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    places.emplace_back((*it)[1].str(), (*it)[2].str());
  return places;
}

}  // namespace e2etest
