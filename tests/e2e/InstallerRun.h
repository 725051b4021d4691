// Running the installer program itself in end-to-end tests: a machine folder of the test's own,
// the service endpoints on loopback, files that record every message box and shell "open", a
// PATH without a browser or folder chooser (nothing the installer opens reaches the desktop), and
// the installer's day log and the reports the service stored read back.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/TempMachine.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/StoredReports.h"

#include "platform/system/Registry.h"

namespace e2etest {

// A registry value of the machine the installer ran on, as text; nothing when the key or the
// value is not there.
std::optional<std::wstring> RegistryText(platform::Hive hive, const std::wstring& key, const std::wstring& name);

class InstallerRun {
 public:
  // Every run is made without the check window's minimum time (QV_TEST_CHECK_MINIMUM_MS=0): the
  // check window's own tests cover that time. A run that keeps it, as a user's run has it, passes
  // this in its extra environment.
  static constexpr char kRealCheckMinimum[] = "QV_TEST_CHECK_MINIMUM_MS=";

  InstallerRun();
  ~InstallerRun();

  static std::string InstallerExe();

  // Starts cloud-service over a catalogue offering a package of `bytes` (HTTP only: the HTTPS
  // port the installer tries stays closed, so it falls back to HTTP as it does on any network
  // that refuses HTTPS). False when the service did not come up.
  bool StartService(const std::string& packageBytes = "a client package", const std::string& version = "1.2.4.0");

  // Aims the installer's HTTP port at a server the test runs itself (a nettest::FaultServer).
  void UseHttpServer(int port) { httpPort_ = port; }

  // The environment every installer run gets (an extra entry replaces a default of its name).
  // HOME is HomeFolder() and the XDG variables are unset, so desktop entries land in there.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const;
  // Runs the installer to its end (at most 60 s).
  cloudservice::testkit::CommandResult RunInstaller(const std::vector<std::string>& args,
                                                    const std::vector<std::string>& extraEnv = {});
  // Starts the installer and leaves it running.
  std::unique_ptr<cloudservice::testkit::ChildProcess> StartInstaller(
      const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});

  std::string HomeFolder() const;
  std::string MessageBoxLog() const;
  std::string ShellLog() const;
  // The installer's day log (code page 936), as UTF-16.
  std::wstring InstallerLog() const;
  // Waits until the log holds the text; false after the timeout.
  bool WaitForLog(const std::wstring& text, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // The reports the service stored, oldest first, and their event codes ("9 1 2 0").
  std::vector<cloudservice::testkit::StoredReport> Reports() const;
  std::string ReportedEvents() const;
  // Host path of the machine's temporary folder.
  std::string TempFolderHost() const;

  int ClosedHttpsPort() const { return closedHttps_; }
  int HttpPort() const { return httpPort_; }
  const qvtest::TempMachine& Machine() const { return machine_; }
  cloudservice::testkit::CloudServiceProcess* Service() { return service_.get(); }

 private:
  qvtest::TempMachine machine_;
  std::string msgboxLog_, shellLog_, emptyBin_;
  int closedHttps_ = 0;
  int httpPort_ = 0;
  std::unique_ptr<cloudservice::testkit::CloudServiceProcess> service_;

  std::string ReportStore() const { return machine_.Folder() + "/reports.db"; }
};

// "x,y" pairs of the lines " <class> at x,y size wxh " in a log.
std::vector<std::pair<std::wstring, std::wstring>> WindowPlaces(const std::wstring& log);

}  // namespace e2etest
