// The install pipeline: the fixed sequence of steps that turns the package the service offers
// into an installed and registered client. It runs on the progress window's worker thread,
// without user interaction, until every step has run or one has failed; it knows no window of
// its own and tells an observer what happens (the progress window forwards that to its controls
// as tasks).
//
// Steps, in order (install, upgrade and repair alike, except where marked). Nothing of the
// installation folder changes before step 15, and everything changed from there on is put back
// when a later step fails (StagedInstall.h: stage, journal, moves and their undo):
//   1  pause 500 ms
//   2  create the installation folder with its parents (outcome not consulted: a folder that
//      cannot be made shows up as a failed download)
//   3  finish or undo what an interrupted earlier run left in the folder; create the work
//      folder "tmpClient" with its journal (phase "staging")
//   4  note "正在下载客户端程序，请稍后..."                          observer OnNote
//   5  report event 1
//   6  split the package URL into host, port and path ("https://" or "http://" in it)
//  6a  the package's signature: "<package URL>.minisig" over the same road as the package (at
//      most 4 KiB), checked against the built-in key before the package is downloaded: key id,
//      the trusted comment's own signature, the token version:<the announced version>
//      (service_client/PackageSignature.h). A signature that is missing (an error status), too
//      large, unreadable or wrong: event 6 with "0" and "客户端签名校验失败", the log's Error
//      line naming the check; the package is not downloaded. A network that fails here fails
//      like the download (event 5 and its text). An address without a scheme has no signature
//      to fetch; its download fails in step 7.
//   7  with a URL that has a scheme, the package's start header and end are fetched first (one
//      range request each, PackageAhead.h) and its end header read: a package the extractor
//      can decode and whose unpacked size does not fit the installation drive ends the run here
//      with "磁盘空间不足" (no event 5); otherwise steps 10 and 11 run beside the download, the
//      extractor filling the stage while the body arrives (OverlappedUnpack.h). A server that
//      ignores ranges, an end header that cannot be read ahead, a coder chain the extractor
//      cannot decode, or a window of this thread (it would wait for this thread) make it
//      download first and unpack afterwards, as below; the log's Info line says which.
//      Download into the package file (http/HttpLibDownLoad.h: resumed after a drop, bounded by
//      the announced size, the CRC-32 and the signature's BLAKE2b-512 computed while writing, so
//      the file is never read again); each piece: a
//      "-----DOWN: <received> of <total>" line on the debug output and OnDownloadProgress. A
//      failed download (error status, no answer, a body short of or beyond its size, a failed
//      write) is event 5 with the percentage of the last piece (DownloadPercent; "0" without
//      progress) and "磁盘空间不足" when the disk is full, else "https下载客户端失败" (URL split)
//      or "http下载客户端失败" (URL without a scheme); the log's Error line names the cause
//   8  report event 2
//   9  the CRC-32 the download computed against the service's (a signed 64-bit value; negative
//      or above 4294967295 never matches): event 6 with the percentage and "client校验crc失败".
//      Then the signature over the package's digest: event 6 with the percentage and
//      "客户端签名校验失败" when it does not hold. Nothing of the stage moves into the installation before both hold.
//      The unpacking beside the download stops there (and at a failed download or a cancel);
//      the stage goes with the work folder, nothing of it having reached the installation.
//  10  note "正在解压客户端程序，请稍后..."; the package's header: a coder chain the extractor
//      cannot decode (PackageCoders.h, named in the log) or a header that cannot be read ends
//      the run with "解压客户端失败"; the unpacked size must fit the free space of the
//      installation drive, else "磁盘空间不足"
//  11  unpack the package into the stage (beside the download: wait for the extractor; when it
//      failed there, or the download started the file over under it, the stage is emptied and
//      the verified file unpacked again). The extractor's message 2033 reaches `window` as
//      before (when not null), and the observer hears each percentage through
//      OnExtractProgress. A failed extraction (a damaged package, one that reaches outside the
//      folder, a file that cannot be written) ends the run with "解压客户端失败"
//  12  install and upgrade only (a repair keeps the live ones as they are): dat.ini, Cloud.ico,
//      boot_background_game.png, oem.png and NetLink.dat into the stage, each write checked
//      ("磁盘空间不足" on a full disk, "写入客户端文件失败" otherwise; a missing
//      resource is skipped)
//  13  the stage must hold the client (clientExe), else "解压客户端失败"; the manifest of the
//      stage is written and the journal says "verified"
//  14  stop the client (first process named clientExe): "关闭客户端失败" when it cannot be
//      terminated; pause 1000 ms after a success, none when nothing runs; the same for the
//      browser component ("QtWebEngineProcess.exe"): "关闭QT浏览器组件失败"
//  15  journal "moving": every staged file moved into place by rename, what it replaces moved
//      aside first; journal "moved"
//  16  the two shortcuts, the uninstall entry, then the product key (its "Version" last: the
//      commit point, from which the next check sees the new version); each checked
//  17  remove the work folder; report event 0; then OnCompleted: the caller hides the progress
//      window, shows the completion window and launches the client (LaunchClient).
// A failure undoes what the run changed (the moves, the shortcuts, the uninstall values it
// overwrote), removes the work folder and only then hands its text to OnFailed; no event 0 is
// ever sent for it. A cancel (InstallServices::cancel) ends the run at the next step the same
// way, silently (OnCancelled). Report events carry empty texts except where a percentage is
// named; each is sent synchronously on the pipeline's thread. A step that throws fails like
// any other, with its own text, and the exception is logged.
//
// The package file is "tmpClient\package" in the installation folder. The extractor opens it by
// its name in the ANSI code page; when the folder's name has a character the code page lacks,
// the package file goes to the temporary folder instead ("tmpClient" there, when that name
// converts), so such a folder can be installed into. When neither name converts, extraction
// fails as above.
//
// Observer calls come one at a time and in order: from the calling thread, except the
// extraction percentages, which come from the extractor's writing thread just before its message
// 2033 (while the calling thread waits for the extractor, or downloads beside it: then the
// percentages come between the download's, before the extraction's note; the progress window
// keeps its bar on the download until that note). The window is meant to belong to another
// thread that keeps handling messages (the progress window's); a window of the calling thread
// still gets message 2033 (the extractor then runs on the calling thread). Pauses go through
// InstallServices::pause, so that tests need not wait for them.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/UIHelp.h"
#include "platform/window/Window.h"

class CInstallerReportData;

// What the pipeline shows the user when a step fails.
inline constexpr wchar_t kErrorHttpsDownload[] = L"https下载客户端失败";
inline constexpr wchar_t kErrorHttpDownload[] = L"http下载客户端失败";
inline constexpr wchar_t kErrorCrc[] = L"client校验crc失败";
inline constexpr wchar_t kErrorStopClient[] = L"关闭客户端失败";
inline constexpr wchar_t kErrorStopBrowser[] = L"关闭QT浏览器组件失败";
inline constexpr wchar_t kErrorExtract[] = L"解压客户端失败";
inline constexpr wchar_t kErrorDiskFull[] = L"磁盘空间不足";
inline constexpr wchar_t kErrorWrite[] = L"写入客户端文件失败";
// The package's signature is missing, unreadable, made with another key or for another version,
// or does not cover the package that arrived (service_client/PackageSignature.h).
inline constexpr wchar_t kErrorSignature[] = L"客户端签名校验失败";

inline constexpr wchar_t kNoteDownloading[] = L"正在下载客户端程序，请稍后...";
inline constexpr wchar_t kNoteExtracting[] = L"正在解压客户端程序，请稍后...";

inline constexpr wchar_t kPackageFileName[] = L"package";  // in the work folder "tmpClient"
inline constexpr wchar_t kBrowserProcessExe[] = L"QtWebEngineProcess.exe";

enum class InstallMode { Install, Upgrade, Repair };

// CHECK_REPAIR is a repair, CHECK_UPGRADE an upgrade, anything else a fresh install.
InstallMode InstallModeFor(_CHECKTYPE type);

// The package the service offered (the install-info answer).
struct PackageDescription {
  std::wstring downUrl;
  int64_t size = 0;  // the download's bound and expected length; 0 (or less) when unknown
  int64_t crc = 0;   // CRC-32 of the package, as the service sent it
  std::wstring version;
};

struct InstallRequest {
  std::wstring installPath;  // installation folder, ends with "\"
  std::wstring clientExe = L"qvClient.exe";
  std::wstring browserExe = kBrowserProcessExe;  // the second process stopped before unpacking
  InstallMode mode = InstallMode::Install;
  PackageDescription package;
  std::wstring shortcutSetting;     // "InstallerShortcut" of dat.ini, empty when unset
  std::wstring displayNameSetting;  // "DisPlayName" of dat.ini, empty when unset
  platform::WindowHandle window = nullptr;  // receives the extractor's message 2033; may be null
};

// The inputs as the installer holds them: CUIHelp (folder, client, mode), HttpInstallInfo (the
// package) and dat.ini (the two settings), with the progress window's handle.
InstallRequest InstallRequestFromState(platform::WindowHandle window);

class InstallObserver {
 public:
  virtual ~InstallObserver() = default;
  virtual void OnNote(const std::wstring& text) = 0;
  // After every piece of the download: total size (0 when the server gave none), bytes so far.
  // The total is the length the server stated, else the announced size, else 0.
  virtual void OnDownloadProgress(uint64_t total, uint64_t received) = 0;
  // Before each archive entry: the percentage of entries already unpacked (0 to 99).
  virtual void OnExtractProgress(int32_t percent) = 0;
  // The pipeline ended at a failed step with this text.
  virtual void OnFailed(const std::wstring& text) = 0;
  // Every step has run and event 0 was reported; `shortcutName` is the name the shortcuts got.
  virtual void OnCompleted(const std::wstring& shortcutName) = 0;
  // The user stopped the install; everything of it was undone. Nothing is shown or reported.
  virtual void OnCancelled() {}
};

struct InstallServices {
  CInstallerReportData* report = nullptr;           // null: the process's report object
  std::function<void(uint32_t milliseconds)> pause;  // empty: sleep
  // Set by the progress window when the user confirms stopping the install: the download is
  // asked to stop (the download progress receiver answers non-zero) and the pipeline ends at
  // its next step, undoing everything. Null: the install cannot be stopped.
  const std::atomic<bool>* cancel = nullptr;
  // Only bench/install_bench turns this off, to measure what the signature check costs a whole
  // install; the installer never does.
  bool checkSignature = true;
};

enum class InstallOutcome { Completed, Failed, Cancelled };

// Runs every step above; returns after OnCompleted, OnFailed or OnCancelled.
InstallOutcome RunInstallPipeline(const InstallRequest& request, InstallObserver& observer,
                                  const InstallServices& services = {});

// The percentage of a download, from the full 64-bit counts (so a package of 2 GiB or more
// shows its true share): received × 100 / total, truncated, never above 100. An unknown total
// (0) shows 0: the window never shows a share it cannot know.
int32_t DownloadPercent(uint64_t total, uint64_t received);

// The package file of an installation folder: its "tmpClient\package", or the temporary
// folder's "tmpClient" when the folder's name has no form in the ANSI code page and the
// temporary folder's has.
std::wstring PackageFilePath(const std::wstring& installPath);

// Starts the client: shell "open" of installPath immediately followed by clientExe (installPath
// ends with "\"). True when the shell accepted it; the installer does not act on the result.
bool LaunchClient(const std::wstring& installPath, const std::wstring& clientExe);
