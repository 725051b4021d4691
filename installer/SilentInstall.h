// The unattended install: `installer --silent --accept-agreement [--dir=FOLDER] [repair]`.
//
// No window and no message box. After start-up's preparation it runs the same check as the
// check window (CCheckWnd::RunCheck) and acts on the same decision:
//
//   decision                    what happens                                          exit
//   CHECK_REQUEST_FAILED        "the service cannot be reached" (fallback address)      4
//   CHECK_NO_PACKAGE            "the service offers no package" (fallback address)      4
//   CHECK_INSTALL               fresh install into --dir, else the folder the install   0 or the
//                               options window proposes; the folder rules decide, with   pipeline's
//                               their texts (a rejected folder: exit 2)                  failure
//   CHECK_UPGRADE, CHECK_REPAIR the installation in its registered folder (--dir is      same
//                               not used: the client is upgraded where it is)
//   CHECK_START                 the current installation is left alone                 0
//
// Without --accept-agreement the run ends with exit 2 before the check (nothing is asked of the
// service, nothing downloaded) and prints the agreement page's address.
//
// Standard output carries one line per step (the pipeline's notes, "installed into ...", the
// desktop entries) and the progress of each phase as "37%" lines, at most one per whole percent;
// failures go to the standard error as "installer: <text>". The day log and the report events are
// those of a run with windows. The client is not started.
//
// Exit codes (kExit*): 0 installed, up to date; 2 usage, agreement not accepted or folder
// rejected; 3 another installer running; 4 service unreachable or no package; 5 download failed;
// 6 package check failed; 7 unpacking or writing failed (a full disk included); 8 the running
// client could not be stopped; 1 a failure this table does not know.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/InstallPipeline.h"

inline constexpr int kExitOk = 0;
inline constexpr int kExitOtherFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitAnotherInstaller = 3;
inline constexpr int kExitNoService = 4;
inline constexpr int kExitDownloadFailed = 5;
inline constexpr int kExitPackageCheckFailed = 6;
inline constexpr int kExitWriteFailed = 7;
inline constexpr int kExitStopClientFailed = 8;

// The failure text of a package whose signature does not check, besides those of
// engine/InstallPipeline.h.
inline constexpr wchar_t kErrorSignature[] = L"客户端签名校验失败";

// The exit code for a failure text of the pipeline (kExitOtherFailure for one it does not know).
int ExitCodeForFailure(const std::wstring& failure);

struct SilentInstallOptions {
  bool acceptAgreement = false;
  bool hasDir = false;
  std::wstring dir;         // --dir as given (UTF-8 decoded), a Windows path or a host path
  std::string commandLine;  // the words that are not options, joined by single spaces
};

// The folder --dir names, as a Windows path: a host path ("/...") named through its drive, any
// other text as it is.
std::wstring DirOptionFolder(const std::wstring& dir);

// The install pipeline's observer for a console: notes and outcome as lines, phases as
// percentages (one line per whole percent that changes).
class ConsoleInstallObserver : public InstallObserver {
 public:
  explicit ConsoleInstallObserver(std::FILE* out) : out_(out) {}
  void OnNote(const std::wstring& text) override;
  void OnDownloadProgress(uint64_t total, uint64_t received) override;
  void OnExtractProgress(int32_t percent) override;
  void OnFailed(const std::wstring& text) override;
  void OnCompleted(const std::wstring& shortcutName) override;

  const std::wstring& Failure() const { return failure_; }
  const std::wstring& ShortcutName() const { return shortcutName_; }

 private:
  void ShowPercent(int32_t percent);

  std::FILE* out_;
  int32_t lastPercent_ = -1;
  std::wstring failure_;
  std::wstring shortcutName_;
};

// The run after start-up's preparation; returns the exit code.
int RunSilentInstall(const SilentInstallOptions& options);
