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
// Closing. The pipeline ends the window with Close(1) after the completion window, or through
// "ErrorClose" with Close(-1); RunModal returns that value (0 when the system closed it). From
// Close on, no task is posted or run. Escape does nothing. Closed from outside (Alt+F4, the
// system menu) while the pipeline runs, the window is destroyed and OnFinalMessage joins the
// worker on the UI thread; the worker's later posts fail and its synchronous extraction message
// returns at once (the platform releases every sender when a window is destroyed), so the two
// threads never wait for each other, and the pipeline runs on to its end (the completion window
// still shows: it belongs to the worker).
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

  // The worker's body: RunInstallPipeline for InstallRequestFromState(this window). Notes,
  // download progress, unpacking shares and a failure become the tasks above; completion runs
  // on the worker: the desktop's menu entries (engine/DesktopEntries.h), this window hidden (SW_HIDE), the completion window created there with the
  // installer's title, styles and icons, centred and run modally, then released, the client
  // started (LaunchClient, whatever the completion window's result), and Close(1).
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

  // The download client's progress receiver: PostSetProcessValue; returns 0. (The pipeline
  // writes the "-----DOWN: <received> of <total> " line of each piece to the debug output.)
  int OnDownloadProgress(uint64_t total, uint64_t received);

  // The percentage last shown, read by any thread.
  std::atomic<int32_t> percent{0};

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

  std::thread worker_;
  // The window's handle, kept for the worker (stale once the window is gone: calls then fail).
  platform::WindowHandle handle_ = nullptr;

  static std::mutex instanceMutex;
  static CProcessWnd* instance;
};
