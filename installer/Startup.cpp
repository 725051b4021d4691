/*
 * Drives a whole installer run. The single-instance lock, the log, the start-up files, the
 * configuration, COM and the shared objects are prepared in a fixed order, and then either an
 * unattended body runs or the windows follow. On the windowed path the check window leaves its
 * decision in CUIHelp's type. RunWindowForCheckResult reads that type to choose the fallback box,
 * the install options window or the start/upgrade/repair window, and only an accepted window leads
 * on to RunProgressStage. The lock object lives in RunInstaller's frame, so it is held until the
 * run returns.
 */
#include "installer/Startup.h"

#include <cstdio>
#include <memory>

#include "http/Endpoints.h"
#include "core/InstallerConfig.h"
#include "core/ResourceFiles.h"
#include "core/UIHelp.h"
#include "engine/StagedInstall.h"
#include "installer/CheckWnd.h"
#include "installer/InstallWnd.h"
#include "installer/ProcessWnd.h"
#include "installer/StartUpdateWnd.h"
#include "platform/system/Error.h"
#include "platform/system/Machine.h"
#include "platform/window/MessageBox.h"
#include "platform/system/NamedMutex.h"
#include "platform/system/Process.h"
#include "platform/system/Resource.h"
#include "platform/system/Shell.h"
#include "service_client/InstallerReportData.h"
#include "skin/SkinResources.h"
#include "support/LogWriter.h"
#include "support/PathHelpers.h"
#include "support/TextHelpers.h"

const InstallerVersionInfo kInstallerVersion = {
    "霁峦云电脑安装程序", "Installer.exe", "Installer", "1.2.4.0", "2024,03,28,1"};

namespace {

// The log output setting a silent run uses, so that log lines go to the day file and not to the
// standard output.
constexpr uint32_t kLogToFileOnly = 2;

// The lock could not be made: another installer may be running, so this one does not start.
// The log is not set up yet; standard error names the cause for whoever started it.
int RefuseWithoutLock(bool showBox) {
  // Read before fprintf or the message box can overwrite the last error that the failed lock
  // creation left.
  const uint32_t error = platform::GetLastError();
  std::fprintf(stderr, "installer: the single-instance lock in %s/run cannot be made (error %u)\n",
               platform::MachineFolder().c_str(), static_cast<unsigned>(error));
  if (showBox) platform::MessageBox(nullptr, kLockUnusableText, kErrorBoxCaption, platform::MB_ICONERROR);
  return kExitLockUnusable;
}

// Takes the single-instance lock for the run. False, after telling the user, when another
// installer holds it (exit code 0; an unattended run's own code) or when the lock cannot be made
// at all (kExitLockUnusable; a silent run shows no box).
bool TakeSingleInstanceLock(std::unique_ptr<platform::NamedMutex>& lock, int& exitCode,
                            const UnattendedRun* unattended) {
  bool alreadyRunning = false;
  // A null result means no lock could be made at all; alreadyRunning tells whether the named lock
  // existed before this call.
  lock = platform::NamedMutex::Create(kSingleInstanceMutexName, alreadyRunning);
  // Zero is the exit code of a windowed run that is refused because another installer holds the
  // lock.
  exitCode = 0;
  if (!lock) {
    exitCode = RefuseWithoutLock(!(unattended && unattended->silent));
    return false;
  }
  if (!alreadyRunning) return true;
  // The handle is dropped at once, so this process keeps no share of the other installer's lock
  // while it reports and exits.
  lock.reset();
  if (unattended) {
    // An unattended run reports through its own callback; the ones built in Unattended.cpp print
    // to stderr and return kExitAnotherInstaller.
    exitCode = unattended->alreadyRunning();
    return false;
  }
  platform::MessageBox(nullptr, L"安装程序只能运行一个", kErrorBoxCaption, platform::MB_ICONERROR);
  return false;
}

void ConfigureLog(const std::wstring& temp) {
  CLogWriter* log = CLogWriter::Instance();
  log->levelMask = CLogWriter::Startup | CLogWriter::Shutdown | CLogWriter::Info |
                   CLogWriter::Warning | CLogWriter::Error;  // 47
  log->keepDays = 7;
  log->prefix = L"Installer";
  log->SetDirectory(temp);
}

// Writes the five start-up files. A file that cannot be written is skipped - the run goes on,
// and its readers behave as for a missing file - but the user and the log are told which one and
// where, so that a broken temporary folder is not a mystery later (a missing cacert.pem makes
// every HTTPS attempt fail, for example).
void WriteStartupFilesTo(const std::wstring& temp) {
  // An entry of kStartupFiles with no matching resource in this executable is skipped without any
  // message.
  for (const EmbeddedFile& file : kStartupFiles) {
    const platform::ResourceEntry* resource = platform::FindResource(file.type, file.id);
    if (!resource) continue;
    const std::wstring path = JoinPath(temp, file.fileName);
    // A successful write moves on; only a failed write reaches the messages below.
    if (WriteResourceToFile(path, resource)) continue;
    std::fprintf(stderr, "installer: cannot write %s into the temporary folder %s\n",
                 AnsiToUtf8(WideToNarrow(file.fileName)).c_str(),
                 platform::ToHostPath(temp).value_or("?").c_str());
    QV_LOG(CLogWriter::Error, L" cannot write %s ", path.c_str());
  }
}

// Where a window opens, for whoever reads the log after a report of a misplaced window.
void LogWindowPlace(const CInstallerWindow& window) {
  platform::Rect rect;
  // The rectangle is read after placement, so the log records where the window actually opens.
  platform::GetWindowRect(window.GetHWND(), rect);
  QV_LOG(CLogWriter::Info, L" %s at %d,%d size %dx%d ",
         std::wstring(window.WindowClassName()).c_str(), rect.left, rect.top, rect.Width(),
         rect.Height());
}

void LoadConfiguration(const std::string& commandLine) {
  // The repair flag reaches Load first so that, as the help text says, dat.ini and NetLink.dat
  // beside the installer can be preferred in a repair.
  CInstallerConfig::Instance()->Load(IsRepairCommandLine(commandLine));
}

void SetUpSkin() {
  std::wstring folder;
  // When the module folder cannot be found, the skin's resource path is left unset here.
  if (GetModuleFolder(folder)) skin::SkinResources::SetResourcePath(JoinPath(folder, L"skin"));
}

// The objects every window and worker shares: the report object (its construction gathers the
// host identity, on this thread, before any window opens) and the installer state.
void CreateProcessObjects() {
  // Both results are discarded. Each call is made only so that its singleton exists before any
  // window or worker asks for it.
  CInstallerReportData::Instance();
  CUIHelp::Instance();
}

// The message box of a failed check; OK opens the fallback package in the browser.
void OfferFallbackPackage(_CHECKTYPE type) {
  // Any type other than CHECK_REQUEST_FAILED gets the second text; RunWindowForCheckResult passes
  // only CHECK_NO_PACKAGE besides it.
  const wchar_t* text = type == CHECK_REQUEST_FAILED ? L"网络请求错误，切换绿色包下载"
                                                     : L"电脑环境检测错误，切换绿色包下载";
  int answer = platform::MessageBox(nullptr, text, kErrorBoxCaption, platform::MB_OKCANCEL);
  // Cancel, or any other answer, opens nothing, and the run ends either way.
  if (answer == platform::IDOK)
    platform::ShellExecute(L"open", FallbackPackageAddress(), L"", L"", platform::SW_SHOW);
}

// Creates the next window at the check window's corner and runs it; true when its result asks
// for the progress stage.
bool RunOptionsWindow(CInstallerWindow& window, const std::wstring& title) {
  // A window that cannot be created counts as not accepted, so no progress stage follows it.
  if (!window.CreateInstallerWindow(title)) {
    QV_LOG(CLogWriter::Error, L" cannot create the window %s ",
           std::wstring(window.WindowClassName()).c_str());
    return false;
  }
  window.PlaceAtSavedCorner();
  LogWindowPlace(window);
  int result = window.RunModal();
  QV_LOG(CLogWriter::Info, L" %s closed with %d ",
         std::wstring(window.WindowClassName()).c_str(), result);
  // Both 0 and kResultDone mean stop. For example, the start/upgrade/repair window's
  // kResultAccepted goes on, while its kResultDone after starting the client ends the run.
  return result != 0 && result != kResultDone;
}

void RunCheckWindow(CCheckWnd& check, const std::string& commandLine, const std::wstring& title) {
  check.commandLine = commandLine;
  // The command line is set before creation. On a creation failure nothing runs, and
  // RunWindowForCheckResult still acts on whatever type CUIHelp holds.
  if (!check.CreateInstallerWindow(title)) {
    QV_LOG(CLogWriter::Error, L" cannot create the check window ");
    return;
  }
  // Only the check window is centred; the later windows take a saved corner instead.
  check.CenterOnOwner();
  LogWindowPlace(check);
  // RunModal's result is not used: the check's decision travels through CUIHelp's type.
  check.RunModal();
}

// The window the check result asks for, then the progress stage when that window was accepted.
void RunWindowForCheckResult(const std::wstring& title) {
  bool goOn = true;
  QV_LOG(CLogWriter::Info, L" check result %d ",
         static_cast<int>(CUIHelp::Instance()->type));
  switch (CUIHelp::Instance()->type) {
    case CHECK_REQUEST_FAILED:
    case CHECK_NO_PACKAGE:
      // A failed check ends here with no progress stage, whatever the box's answer was.
      OfferFallbackPackage(CUIHelp::Instance()->type);
      return;
    case CHECK_INSTALL: {
      auto window = std::make_unique<CInstallWnd>();
      goOn = RunOptionsWindow(*window, title);
      break;
    }
    case CHECK_UPGRADE:
    case CHECK_START:
    case CHECK_REPAIR: {
      // One window class serves three results; it reads CUIHelp's type itself to choose its texts
      // and its action.
      auto window = std::make_unique<CStartUpdateWnd>();
      goOn = RunOptionsWindow(*window, title);
      break;
    }
  }
  if (goOn) RunProgressStage(title);
}

}  // namespace

// Builds one labelled line per version field, with padded labels, each line ending in a newline.
std::string VersionText() {
  const InstallerVersionInfo& v = kInstallerVersion;
  return std::string("FileDescription  ") + v.fileDescription + "\nOriginalFilename " +
         v.originalFileName + "\nProductName      " + v.productName + "\nProductVersion   " +
         v.productVersion + "\nFileVersion      " + v.fileVersion + "\n";
}

// The exit code list matches the kExit constants of SilentInstall.h, together with
// kExitLockUnusable (2).
std::string HelpText() {
  return "Usage: installer [repair]\n"
         "       installer --silent --accept-agreement [--dir=FOLDER] [repair]\n"
         "       installer --uninstall [--silent]\n"
         "\n"
         "The installer of the 霁峦云电脑 client. It checks this machine and the cloud service,\n"
         "then offers to install the client (choose the folder and accept the user agreement),\n"
         "to upgrade it, to start it, or - when the service cannot be reached or offers no\n"
         "package - to open the fallback package in the web browser. Only one installer runs at\n"
         "a time.\n"
         "\n"
         "Arguments (joined by single spaces into the command line):\n"
         "  repair      with an installed client: download and unpack it again; dat.ini and\n"
         "              NetLink.dat beside the installer are preferred to the built-in ones\n"
         "              (\"Repair\" in another case asks the check for a repair, not the\n"
         "              configuration)\n"
         "  --version   print the version resource and end\n"
         "  --help      print this text and end\n"
         "Any command line shortens the check window's minimum time from 3 s to 1 s.\n"
         "\n"
         "Unattended install (no window, no message box, no display needed):\n"
         "  --silent              the same check as the windows, then a fresh install, an\n"
         "                        upgrade or a repair; a current installation is left alone.\n"
         "                        Progress on standard output (\"37%\" lines, one line per\n"
         "                        step), failures on standard error, the same day log and\n"
         "                        reports; the client is not started\n"
         "  --accept-agreement    accepts the user agreement; without it the run ends (exit 2)\n"
         "                        before anything is downloaded and prints the agreement's address\n"
         "  --dir=FOLDER          folder of a fresh install (C:\\Apps\\Cloud, or a host path such\n"
         "                        as /opt/cloud); checked by the install window's folder rules.\n"
         "                        Default: the folder the install window proposes\n"
         "  repair                download and unpack the installed client again\n"
         "Uninstall:\n"
         "  --uninstall           asks for confirmation, stops the running client, removes the\n"
         "                        installation folder, the product key, the uninstall entry,\n"
         "                        both shortcuts and the desktop entries and icons\n"
         "  --uninstall --silent  the same without any box\n"
         "Every successful install also writes desktop entries ($XDG_DATA_HOME/applications and\n"
         "the desktop folder: $XDG_DESKTOP_DIR, else xdg-user-dir DESKTOP, else ~/Desktop) and\n"
         "icons ($XDG_DATA_HOME/icons/hicolor/NxN/apps) named quorvane-cloud-pc.\n"
         "\n"
         "Environment:\n"
         "  QV_PREFIX          the machine folder (drive C:, registry, temporary folder)\n"
         "  QV_DRIVES          further fixed drives, D=/mnt/data;E=/srv/apps\n"
         "  QV_ACP             ANSI code page (936 unless set; 65001 is UTF-8)\n"
         "  QV_BACKEND         headless: windows without a display\n"
         "  QV_SHELL_LOG       file that records every shell \"open\" (browser, client)\n"
         "  QV_MSGBOX_ANSWERS  headless: answers to message boxes in order (1 OK, 2 Cancel)\n"
         "  QV_MSGBOX_LOG      headless: file that records every message box\n"
         "  QV_SERVICE_HOST    install-info service and agreement page host\n"
         "  QV_REPORT_HOST     install event report host\n"
         "  QV_STATIC_HOST     host of the fallback package (/person/cloud_pc.7z)\n"
         "  QV_HTTPS_PORT      port of every HTTPS request (443)\n"
         "  QV_HTTP_PORT       port of every HTTP request (80)\n"
         "  https_proxy        proxy of HTTPS requests and downloads (http://host:port)\n"
         "  http_proxy         proxy of plain HTTP requests and downloads\n"
         "  no_proxy           hosts reached directly (a.com,.b.org; * for all); the\n"
         "                     upper-case forms are read when the lower-case one is unset\n"
         "  HOME, XDG_DATA_HOME, XDG_DESKTOP_DIR  where the desktop entries and icons go\n"
         "\n"
         "Exit code with windows: 0; 2 when the single-instance lock cannot be made; 255 (-1)\n"
         "when COM cannot be initialised.\n"
         "Exit codes of --silent and --uninstall:\n"
         "  0  installed, up to date, or removed (also: nothing installed to remove)\n"
         "  1  a failure not listed here\n"
         "  2  usage, user agreement not accepted, an installation folder the rules reject, or\n"
         "     a single-instance lock that cannot be made\n"
         "  3  another installer is running\n"
         "  4  the service cannot be reached or offers no package\n"
         "  5  the download failed\n"
         "  6  the package failed its check\n"
         "  7  unpacking or writing failed (a full disk included); the folder cannot be removed\n"
         "  8  the running client could not be stopped\n";
}

// argv[0] is left out, so a run with no arguments gives an empty string; for example, installer
// --silent repair gives "--silent repair".
std::string CommandLineTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

// An exact comparison: "Repair", or "repair" followed by a space and another word, does not set
// the flag.
bool IsRepairCommandLine(std::string_view commandLine) { return commandLine == "repair"; }

std::wstring FallbackPackageAddress() {
  return NarrowToWide(HttpsAddress(StaticHost(), kFallbackPackagePath));
}

std::wstring InstallerWindowTitle() {
  // When dat.ini has no InstallerAttribute key, the title is kDefaultWindowTitle.
  return CInstallerConfig::Instance()->GetValue(kDatIniFile, KEY_INSTALLER_ATTRIBUTE,
                                                kDefaultWindowTitle);
}

void RunProgressStage(const std::wstring& title) {
  // The progress window is a singleton reached through Instance.
  CProcessWnd* progress = CProcessWnd::Instance();
  if (progress->CreateInstallerWindow(title)) {
    progress->PlaceAtSavedCorner();
    LogWindowPlace(*progress);
    const int result = progress->RunModal();
    QV_LOG(CLogWriter::Info, L" ProcessWndUI closed with %d ", result);
  } else {
    QV_LOG(CLogWriter::Error, L" cannot create the progress window ");
  }
  // Release runs on both paths, so a failed creation also leaves no instance behind.
  CProcessWnd::Release();
}

int RunInstaller(const std::string& commandLine, const UnattendedRun* unattended) {
  std::unique_ptr<platform::NamedMutex> instanceLock;
  int exitCode = 0;
  // The lock is taken before the log is configured, so a refused run writes no day-log line.
  if (!TakeSingleInstanceLock(instanceLock, exitCode, unattended)) return exitCode;
  const std::wstring temp = platform::GetTempPath();
  ConfigureLog(temp);
  // With this setting, a silent run's standard output carries only the run's own lines.
  if (unattended && unattended->silent) CLogWriter::Instance()->outputFlags = kLogToFileOnly;
  // Its result is not checked; the run goes on either way.
  platform::EnableDebugPrivilege();
  // The files are written before LoadConfiguration, which reads dat.ini and the channel file from
  // among them.
  WriteStartupFilesTo(temp);
  LoadConfiguration(commandLine);
  // A COM failure ends the run with -1 and no message, before the shared objects below are
  // created.
  if (platform::Failed(platform::CoInitialize())) return -1;
  SetUpSkin();
  CreateProcessObjects();
  // The unattended body runs in place of everything below, including RecoverInterruptedInstalls.
  if (unattended) {
    const int code = unattended->body();
    // COM is released after the body has finished and before its code is returned.
    platform::CoUninitialize();
    return code;
  }

  // An install that was killed half-way is finished or undone before the check reads what is
  // installed, so the check sees exactly the earlier installation or exactly the new one.
  RecoverInterruptedInstalls();
  // The title is read only after LoadConfiguration, because it comes from dat.ini.
  const std::wstring title = InstallerWindowTitle();
  auto check = std::make_unique<CCheckWnd>();
  RunCheckWindow(*check, commandLine, title);
  RunWindowForCheckResult(title);
  platform::CoUninitialize();
  return 0;
}
