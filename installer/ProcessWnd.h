// The progress window: shown while the client is installed. It has no buttons; it shows the
// animation, the percentage ("num"), the bar ("process", 0 to 100) and a one-line note ("note"),
// and it hosts the install pipeline (engine/InstallPipeline.h), which InitWindow starts on a
// worker thread. The worker never calls a control: it hands tasks to the window (PostUITask),
// which runs them on the UI thread:
//
//   task               posted by                       does
//   "SetProcessValue"  PostSetProcessValue(total, got)  percentage = got * 100 / total in 64 bits
//                                                       (DownloadPercent; total 0 counts as 1),
//                                                       then the rules below
//   "SetNote"          PostSetNote(text)                the text of "note"
//   "ErrorClose"       PostErrorClose(text)             "error close:<text>" on the debug output,
//                                                       a box (caption "错误", error icon, OK)
//                                                       owned by the window, then Close(-1)
//   "CancelClose"      PostCancelClose()                Close(0), once a cancelled install is
//                                                       undone
//
// "SetProcessValue", in this order:
//   1. a percentage equal to lastShownPercent changes nothing (lastShownPercent is one value for
//      the process, 0 at start, never reset: a first 0 changes nothing);
//   2. lastShownPercent takes the percentage;
//   3. the bar takes it when it differs and lies within the bar's range (500% leaves the bar);
//   4. `percent` takes it (the pipeline's failure reports read the same rule from the same
//      counts), and "num" reads it followed by "%".
//
// What the bar follows: the download (received of total bytes), then the extraction (the share
// of archive entries unpacked, given as received of 100), so the user sees both phases move.
// The package may be unpacked while it still arrives: the bar stays the download's until the
// download is done and the note reads "正在解压客户端程序，请稍后..."; then it shows how far the
// unpacking has got and follows what is left of it.
//
// Closing. The pipeline ends the window with Close(1) after the completion window, through
// "ErrorClose" with Close(-1), or through "CancelClose" with Close(0) once a cancelled install
// is undone; RunModal returns that value. From Close on, no task is posted or run. Escape does
// nothing. A close from outside (the window manager's close box, Alt+F4, the system menu) never
// closes the window while the install works: it asks "确定要取消安装吗？" with 是 and 否. 否 (or a
// second close while the box is open) changes nothing. 是 sets cancelRequested: the pipeline
// asks the download to stop, ends at its next step, undoes everything and posts "CancelClose";
// the installer then ends with exit code 0 and nothing more is reported. When the install has
// passed its commit point by then, it completes as usual. The worker's synchronous extraction
// message is served by the box's own loop, so a box left open never blocks the pipeline; and
// should the window be destroyed anyway, the platform releases every sender, so the join in
// OnFinalMessage and the worker never wait for each other.
//
// One progress window exists at a time: Instance creates it on first use, Release destroys it,
// both under the window's own mutex. Start-up releases it after RunModal; the worker is joined by
// then.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "installer/InstallerWindow.h"

struct InstallRequest;

class CProcessWnd : public CInstallerWindow {
 public:
  static CProcessWnd* Instance();
  static void Release();

  std::wstring_view WindowClassName() const override { return L"ProcessWndUI"; }
  // Joins the worker (after the base has let go of the controls).
  void OnFinalMessage(platform::WindowHandle window) override;
  // The two title images, then the worker.
  void InitWindow() override;
  std::wstring SkinFile() const override { return L"ProcessWnd.xml"; }
  // No key is handled: Escape does not close the window.
  bool OnDefaultKey(platform::WParam key) override { return false; }
  // A close from outside asks whether to stop the install; the window's own Close goes through.
  platform::LResult OnClose(uint32_t message, platform::WParam wParam, platform::LParam lParam,
                            bool& handled) override;

  // The worker's body: RunInstallPipeline for InstallRequestFromState(this window), with
  // cancelRequested as its cancel. The steps, in order: download into tmpClient, CRC-32, the
  // package's header (coders, free space), unpacking into tmpClient\stage with the installer's
  // own files, the stage checked for the client, the client and browser component stopped, the
  // staged files moved into place, shortcuts, uninstall entry and product key (the commit
  // point), tmpClient removed, event 0 (engine/InstallPipeline.h has each step's texts). Notes,
  // download progress, unpacking shares, a failure and a cancel become the tasks above (after
  // a failure or a cancel the installation is as it was); completion runs on the worker: the desktop's menu entries
  // (engine/DesktopEntries.h), this window hidden (SW_HIDE), the completion window created there with the installer's title,
  // styles and icons, centred and run modally, then released, the client started
  // (LaunchClient, whatever the completion window's result), and Close(1).
  void RunInstall();

  // The tasks' bodies, on the UI thread; both return true.
  bool SetProcessValue(uint64_t total, uint64_t received);
  bool ErrorClose(const std::wstring& text);
  // The text of "note"; on the UI thread.
  void SetNote(const std::wstring& text);

  // Hand the tasks to the window from any thread; false when the window is closing or gone.
  bool PostSetProcessValue(uint64_t total, uint64_t received);
  bool PostErrorClose(const std::wstring& text);
  bool PostSetNote(const std::wstring& text);
  // After a cancelled install has been undone: Close(0), without a box.
  bool PostCancelClose();

  // The download client's progress receiver: PostSetProcessValue; returns 0. (The pipeline
  // writes the "-----DOWN: <received> of <total> " line of each piece to the debug output.)
  int OnDownloadProgress(uint64_t total, uint64_t received);

  // The percentage last shown, read by any thread.
  std::atomic<int32_t> percent{0};
  // Set on the UI thread when the user answers 是; read by the pipeline.
  std::atomic<bool> cancelRequested{false};

  // The percentage the "SetProcessValue" task showed last, for the whole process (UI thread).
  static int32_t lastShownPercent;

  // Replaces the worker's body (RunInstall) for the windows created from now on, so that a test
  // drives the window's tasks itself; an empty function restores RunInstall.
  static void SetWorkerBodyForTesting(std::function<void(CProcessWnd& window)> body);

  ~CProcessWnd() override;

 private:
  CProcessWnd() = default;

  class PipelineObserver;
  // After the pipeline completed, on the worker: hide this window, run the completion window on
  // this thread, start the client, Close(1).
  void FinishInstall(const InstallRequest& request);
  void RunCompletionWindow();

  // The question of a close from outside; true when the user answered 是.
  bool AskToCancel();

  std::thread worker_;
  bool asking_ = false;  // the question is on screen (UI thread)
  // The window's handle, kept for the worker (stale once the window is gone: calls then fail).
  platform::WindowHandle handle_ = nullptr;

  static std::mutex instanceMutex;
  static CProcessWnd* instance;
};
