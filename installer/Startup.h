// Start-up: the whole run of the installer, on the main (UI) thread. RunInstaller calls, in
// this order:
//
//   TakeSingleInstanceLock   the lock "CEDBFAAB-5DB5-41A5-9016-B12A1A1BAAE2"; a second installer
//                            shows "安装程序只能运行一个" (caption "错误提示", error icon) and
//                            ends with 0. A lock that cannot be made at all (its folder is a
//                            file, no permission) fails closed: the installer cannot know
//                            whether another one runs, so it says so (kLockUnusableText, same
//                            caption and icon) and ends with kExitLockUnusable
//   ConfigureLog             day files "Installer<date>.log" in the temporary folder, Info and
//                            Error lines (mask 47), seven days kept
//   EnableDebugPrivilege     the right to end client processes (its outcome does not matter)
//   WriteStartupFilesTo      cacert.pem, NetLink.dat, dat.ini, lefttitle.png and oem.png into the
//                            temporary folder; a file that cannot be written is skipped, and
//                            named on stderr and in the log
//   LoadConfiguration        the repair flag (IsRepairCommandLine: case matters here), then
//                            dat.ini and the channel file deciphered into NetLink.ini
//   CoInitialize             COM; a failure ends the run with -1 and no message
//   SetUpSkin                the skin's resource folder: the executable's folder joined with
//                            "skin"
//   CreateProcessObjects     the report object (gathers the host identity), the installer state
//   RunCheckWindow           the check window, centred, run modally; it closes itself with the
//                            decision
//   RunWindowForCheckResult  by the decision:
//         CHECK_REQUEST_FAILED  "网络请求错误，切换绿色包下载"    OK/Cancel; OK opens the
//         CHECK_NO_PACKAGE      "电脑环境检测错误，切换绿色包下载"  fallback package address
//         CHECK_INSTALL                          the install options window
//         CHECK_UPGRADE / START / REPAIR         the start/upgrade/repair window
//                            each next window opens at the corner where the check window stood;
//                            its result 0 or kResultDone ends the run, any other goes on to
//   RunProgressStage         the progress window, behind which the client is installed
//
// and returns exit code 0. An unattended run (UnattendedRun below: --silent, --uninstall) takes
// the same steps up to CreateProcessObjects and then runs its own body instead of the windows.
//
// The command line is the program's arguments joined by single spaces (the tail a Windows GUI
// program receives); nothing else is parsed from it.
#pragma once
#include <functional>
#include <string>
#include <string_view>

constexpr wchar_t kSingleInstanceMutexName[] = L"CEDBFAAB-5DB5-41A5-9016-B12A1A1BAAE2";
constexpr wchar_t kDefaultWindowTitle[] = L"霁峦云电脑安装程序";
constexpr char kFallbackPackagePath[] = "/person/cloud_pc.7z";
constexpr wchar_t kLockUnusableText[] = L"无法确认是否已有安装程序在运行，安装程序无法启动";
constexpr int kExitLockUnusable = 2;

// The executable's version resource.
struct InstallerVersionInfo {
  const char* fileDescription;
  const char* originalFileName;
  const char* productName;
  const char* productVersion;
  const char* fileVersion;
};
extern const InstallerVersionInfo kInstallerVersion;

// "--version" and "--help" texts.
std::string VersionText();
std::string HelpText();

// The program's arguments (argv[1] on) joined by single spaces.
std::string CommandLineTail(int argc, const char* const* argv);
// The configuration's repair flag: the command line is byte for byte "repair".
bool IsRepairCommandLine(std::string_view commandLine);
// https://<static host>[:port]/person/cloud_pc.7z
std::wstring FallbackPackageAddress();
// dat.ini InstallerAttribute, else "霁峦云电脑安装程序".
std::wstring InstallerWindowTitle();

// What start-up does instead of its windows in an unattended run (installer/Unattended.h): the
// preparation (lock, log, start-up files, configuration, COM, report object, installer state)
// is the same; then `body` runs and its result is the exit code. A second installer ends with
// `alreadyRunning`'s result instead of the box. A `silent` run shows no box (a lock that cannot
// be made is named on the standard error only), and the log's lines stay off the standard
// output, which then carries only the run's own lines.
struct UnattendedRun {
  std::function<int()> alreadyRunning;
  std::function<int()> body;
  bool silent = false;
};

// The whole run; returns the exit code (0; 2 when the single-instance lock cannot be made; -1
// when COM cannot be initialised; an unattended run's own codes).
int RunInstaller(const std::string& commandLine, const UnattendedRun* unattended = nullptr);

// The progress stage, entered after the install options or start/upgrade/repair window was
// accepted: the progress window (installer/ProcessWnd.h), at the saved corner, run modally; its
// worker installs, shows the completion window and starts the client. Then the window is
// released and the run ends with exit code 0.
void RunProgressStage(const std::wstring& title);
