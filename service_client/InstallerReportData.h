// The install event report: every milestone of an installation (the service asked, download
// started, failed or ended, package check failed, installation complete) goes to the report
// endpoint "/commonReport/report" on the report host as one signed line of tab-separated text.
//
// Record: 13 fields, each followed by a tab:
//   1 local time "2026.12.08 20:31:03"   2 run identifier   3 MAC address   4, 5 reserved
//   6 host address   7 reserved   8-12 the event text in five parts   13 reserved
// The reserved fields are always sent empty.
// The event text is "28<TAB>code<TAB>first<TAB>second<TAB>"; it is cut at every tab (text after
// the last tab counts only when not empty), the first five parts are kept and missing parts are
// made of one tab each. With texts free of tabs field 12 is therefore a tab, and the record ends
// with the second text and four tabs.
//
// The body is the record in UTF-8. Headers: "sign" (MD5 of the UTF-8 form of key, "RevEzuru|",
// "RuvorEVIzedE2|", the record and the key again, as 32 upper-case hexadecimal digits),
// "projectId" "RevEzuru", "businessId" "RuvorEVIzedE2". The post tries HTTPS, then HTTP; the
// answer is only logged. There is no queue and no retry. The post holds its caller at most 10 s
// and reads at most 64 KiB of the answer (http/NetworkLimits.h); a report that fails, runs out
// of time or goes to a host whose certificate was refused is dropped with an Error line.
//
// The identity (run identifier, host address, MAC) is gathered once, when the object is made;
// every report of the run carries the same values, an unknown one as an empty field.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

// The installation milestones the installer reports, and the record's fixed values.
namespace InstallEvent {
constexpr int32_t kInstallComplete = 0;   // everything installed and registered
constexpr int32_t kDownloadStarted = 1;
constexpr int32_t kDownloadFinished = 2;
constexpr int32_t kDownloadFailed = 5;    // first text: the percentage reached
constexpr int32_t kPackageCheckFailed = 6;  // the CRC-32 differs from the service's
constexpr int32_t kServiceUnanswered = 7;   // the install-info exchange failed
constexpr int32_t kServiceAsked = 9;        // first text: the channel and enterprise code
}  // namespace InstallEvent

// The first field of every event text: the kind of record the report endpoint files it under.
constexpr int32_t kInstallEventRecordKind = 28;

class CInstallerReportData {
 public:
  // The object of the process, made on first use (start-up makes it early, so that the identity
  // is gathered before any window opens). Never destroyed.
  static CInstallerReportData* Instance();

  // Gathers the identity. The installer uses Instance(); tests make objects of their own.
  CInstallerReportData();
  virtual ~CInstallerReportData();

  // Fills the run identifier and the host address. Returns true.
  virtual bool FillIdentity();

  // Reports one event with two texts (narrow, ANSI code page), synchronously on the calling
  // thread: builds "28\tcode\tfirst\tsecond\t" and hands it to ReportData.
  void ReportEvent(int32_t code, const std::string& firstText, const std::string& secondText);

  // Builds the record from the event text, signs it, posts it and logs the exchange. Returns
  // true in every case: the outcome is visible only in the log.
  bool ReportData(const std::string& eventText);

  // The record for an event text at a local time.
  std::string BuildRecord(const std::string& eventText, const std::tm& localTime) const;
  // The "sign" header value for a record (narrow, ANSI code page).
  static std::string Sign(const std::string& record);

  const std::string& MacAddress() const { return macAddress; }
  const std::string& RunId() const { return runId; }
  const std::string& HostAddress() const { return hostAddress; }

 private:
  void Post(const std::string& eventText);

  std::string macAddress;
  std::string runId;
  std::string hostAddress;
};
