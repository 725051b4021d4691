/*
 * Runs the installer without a window. RunSilentInstall first requires the agreement flag, then
 * runs the same check as start-up. ActOnDecision turns the decision into either an exit code or an
 * install, and Install runs the pipeline with a console observer. Notes and percentages go to
 * stdout; problems go to stderr, prefixed "installer: ". A failed pipeline's failure text is
 * mapped to an exit code by table. A fresh install's folder passes the same rules as in the
 * window.
 */
#include "installer/SilentInstall.h"

#include "core/UIHelp.h"
#include "engine/DesktopEntries.h"
#include "installer/CheckWnd.h"
#include "installer/InstallFolder.h"
#include "installer/Startup.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"
#include "service_client/HttpInstallInfo.h"
#include "support/LogWriter.h"

namespace {

// One entry per failure text the pipeline reports.
struct FailureExit {
  const wchar_t* text;
  int code;
};
// Matching is by exact text; any failure text not listed here maps to kExitOtherFailure. Several
// texts share one code, such as both download errors.
constexpr FailureExit kFailureExits[] = {
    {kErrorHttpsDownload, kExitDownloadFailed}, {kErrorHttpDownload, kExitDownloadFailed},
    {kErrorCrc, kExitPackageCheckFailed},       {kErrorSignature, kExitPackageCheckFailed},
    {kErrorStopClient, kExitStopClientFailed},  {kErrorStopBrowser, kExitStopClientFailed},
    {kErrorExtract, kExitWriteFailed},          {kErrorDiskFull, kExitWriteFailed},
    {kErrorWrite, kExitWriteFailed},
};

std::string Utf8(const std::wstring& text) { return platform::ToUtf8(text); }

// Each line is flushed at once, so stdout and stderr stay in order when both go to one pipe.
void Say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void Complain(const std::string& line) {
  std::fprintf(stderr, "installer: %s\n", line.c_str());
  std::fflush(stderr);
}

// The folder of a fresh install, stored in the installer state; false (told) when the folder
// rules reject it.
bool ChooseFreshFolder(const SilentInstallOptions& options) {
  // --dir takes precedence over the proposal; a dir starting with "/" is converted first by
  // DirOptionFolder.
  const std::wstring folder =
      options.hasDir ? DirOptionFolder(options.dir) : DefaultInstallFolder(ConfiguredFolderName());
  const InstallPathProblem problem = CheckInstallPath(folder);
  if (problem != InstallPathProblem::None) {
    // The rule's message is followed by the rejected folder in parentheses.
    Complain(Utf8(InstallPathMessage(problem)) + " (" + Utf8(folder) + ")");
    QV_LOG(CLogWriter::Error, L" silent install: folder %s rejected ", folder.c_str());
    return false;
  }
  CUIHelp::Instance()->installPath = WithTrailingSeparator(folder);
  return true;
}

// The decision, told; the exit code when the run ends here, -1 when it goes on to install.
int ActOnDecision(_CHECKTYPE type, const SilentInstallOptions& options) {
  const CUIHelp* state = CUIHelp::Instance();
  switch (type) {
    case CHECK_REQUEST_FAILED:
      Complain("the service cannot be reached; the fallback package is " + Utf8(FallbackPackageAddress()));
      return kExitNoService;
    case CHECK_NO_PACKAGE:
      Complain("the service offers no package; the fallback package is " + Utf8(FallbackPackageAddress()));
      return kExitNoService;
    case CHECK_START:
      Say("the client " + Utf8(HttpInstallInfo::Instance()->version) + " in " + Utf8(state->installPath) +
          " is up to date; nothing to do");
      return kExitOk;
    case CHECK_INSTALL:
      // A rejected folder ends the run with kExitUsage before anything is downloaded.
      if (!ChooseFreshFolder(options)) return kExitUsage;
      // Reads the installPath that ChooseFreshFolder has just stored in the same state object.
      Say("installing into " + Utf8(state->installPath));
      return -1;
    case CHECK_UPGRADE:
    case CHECK_REPAIR:
      // For an upgrade or repair, installPath is where the client already is, so --dir is reported
      // as unused.
      if (options.hasDir) Say("--dir is not used: the installed client is updated where it is");
      Say(std::string(type == CHECK_UPGRADE ? "upgrading " : "repairing ") + Utf8(state->installPath) +
          " to " + Utf8(HttpInstallInfo::Instance()->version));
      return -1;
  }
  // Any other decision value ends the run with kExitOtherFailure.
  return kExitOtherFailure;
}

int Install() {
  // There is no window, so the request is built with a null handle.
  const InstallRequest request = InstallRequestFromState(nullptr);
  QV_LOG(CLogWriter::Info, L" installing %s into %s ", request.package.downUrl.c_str(),
         request.installPath.c_str());
  ConsoleInstallObserver observer(stdout);
  if (RunInstallPipeline(request, observer) != InstallOutcome::Completed) {
    Complain(Utf8(observer.Failure()));
    return ExitCodeForFailure(observer.Failure());
  }
  Say("installed " + Utf8(request.package.version) + " into " + Utf8(request.installPath));
  // Desktop entries are written only after success; an error there is printed, but the exit code
  // stays kExitOk.
  const DesktopEntriesResult entries =
      WriteDesktopEntries({request.installPath, request.clientExe, observer.ShortcutName()});
  for (const std::string& file : entries.written) Say("desktop file " + file);
  if (!entries.error.empty()) Complain(entries.error);
  return kExitOk;
}

}  // namespace

int ExitCodeForFailure(const std::wstring& failure) {
  for (const FailureExit& entry : kFailureExits)
    if (failure == entry.text) return entry.code;
  return kExitOtherFailure;
}

std::wstring DirOptionFolder(const std::wstring& dir) {
  // Only a dir beginning with "/" is converted; "C:\x" or a relative text is returned unchanged.
  if (!dir.empty() && dir.front() == L'/') return platform::ToWindowsPath(Utf8(dir));
  return dir;
}

void ConsoleInstallObserver::OnNote(const std::wstring& text) {
  // Reset so that a new phase prints its percentages afresh; after a download printed 100%, the
  // extraction's 100% is printed again.
  lastPercent_ = -1;  // a new phase counts from its own start
  std::fprintf(out_, "%s\n", Utf8(text).c_str());
  std::fflush(out_);
}

void ConsoleInstallObserver::OnDownloadProgress(uint64_t total, uint64_t received) {
  // A total of 0 prints nothing here, unlike the window, where 0 counts as 1.
  if (total != 0) ShowPercent(DownloadPercent(total, received));
}

void ConsoleInstallObserver::OnExtractProgress(int32_t percent) { ShowPercent(percent); }

void ConsoleInstallObserver::OnFailed(const std::wstring& text) {
  failure_ = text;
  QV_LOG(CLogWriter::Error, L" install failed: %s ", text.c_str());
}

void ConsoleInstallObserver::OnCompleted(const std::wstring& shortcutName) {
  shortcutName_ = shortcutName;
  ShowPercent(100);
}

void ConsoleInstallObserver::ShowPercent(int32_t percent) {
  // Repeats and out-of-range values are dropped: 37, 37, 38 prints 37% and 38%, while -1 and 120
  // print nothing.
  if (percent == lastPercent_ || percent < 0 || percent > 100) return;
  lastPercent_ = percent;
  std::fprintf(out_, "%d%%\n", percent);
  std::fflush(out_);
}

int RunSilentInstall(const SilentInstallOptions& options) {
  // Checked before the service is contacted; the agreement address goes to stderr with the
  // complaint and alone on stdout.
  if (!options.acceptAgreement) {
    Complain("the user agreement must be accepted first (--accept-agreement); it is at " +
             Utf8(AgreementAddress()));
    Say(Utf8(AgreementAddress()));
    return kExitUsage;
  }
  CUIHelp* state = CUIHelp::Instance();
  state->type = CCheckWnd::RunCheck(options.commandLine);
  QV_LOG(CLogWriter::Info, L" check result %d ", static_cast<int>(state->type));
  const int ended = ActOnDecision(state->type, options);
  // A non-negative value is the exit code; -1 means go on to Install.
  return ended >= 0 ? ended : Install();
}
