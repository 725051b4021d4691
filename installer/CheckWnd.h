// The check window: the first window the user sees. While it shows "安装环境检测中" and its
// animation, three threads decide what the installer does next:
//
//   worker  CheckRegedit: asks the service for the current package, reads what an earlier
//           installation left in the registry and delivers one _CHECKTYPE through a promise
//   timer   keeps the window on screen at least 3000 ms (1000 ms when the installer was given
//           any command line); the wait runs on the settable clock (platform/system/Clock.h), so a
//           test that has set the clock decides when the time is up
//   waiter  joins the worker, then the timer; stores the window's screen rectangle in
//           CUIHelp.windowRect and the decision in CUIHelp.type; sets checkDone;
//           Close(kResultAccepted)
//
// The decision, first rule that applies:
//
//   1. the install-info request fails                       CHECK_REQUEST_FAILED
//   2. the offered package has size 0                       CHECK_NO_PACKAGE
//   3. installDir, Start or Version missing under
//      HKEY_CURRENT_USER\Software\Quorvane\ZidedIR           CHECK_INSTALL
//      (installDir and Start, when present, are copied into CUIHelp.installPath and
//      CUIHelp.clientExe before the next value is read)
//   4. the command line, lower-cased, is exactly "repair"   CHECK_REPAIR
//   5. Version differs from the service's version at all    CHECK_UPGRADE
//   6. installPath joined with clientExe is a regular file  CHECK_START, else CHECK_INSTALL
//
// Values are read whole, whatever their length, so a folder the install options window accepted
// (however long its name) and any version text are recognised by the next check. Every value of
// a hive that cannot be read counts as missing (that case is also logged as an error, so a broken registry is not
// mistaken for a clean machine in the log). The worker fulfils its promise on every path: an
// unexpected failure inside the check is logged and delivered as CHECK_REQUEST_FAILED, which
// offers the fallback package instead of ending the process.
//
// While the check runs, every close request (Alt+F4, the system menu) is swallowed and keys do
// nothing; the window closes itself once the decision is stored. The waiter is joined in the
// final message, after the window is gone.
#pragma once
#include <atomic>
#include <cstdint>
#include <future>
#include <list>
#include <string>
#include <thread>

#include "core/UIHelp.h"
#include "engine/RegisterClient.h"
#include "installer/InstallerWindow.h"

// Minimum display times of the check window.
constexpr int64_t kCheckMinimumMs = 3000;
constexpr int64_t kCheckMinimumWithCommandLineMs = 1000;

class CCheckWnd : public CInstallerWindow {
 public:
  CCheckWnd() = default;
  ~CCheckWnd() override;

  std::wstring_view WindowClassName() const override { return L"CheckWndUI"; }
  void OnFinalMessage(platform::WindowHandle window) override;
  void InitWindow() override;
  std::wstring SkinFile() const override { return L"CheckWnd.xml"; }
  bool OnDefaultKey(platform::WParam key) override { return false; }
  platform::LResult OnClose(uint32_t message, platform::WParam wParam, platform::LParam lParam,
                            bool& handled) override;

  // The check worker: delivers the decision for commandLine through the promise, exactly once.
  void CheckRegedit(std::promise<_CHECKTYPE> promise);

  // The decision rules above, run on the calling thread (the worker runs them; so can a test).
  static _CHECKTYPE DecideCheckType(std::string commandLine);
  // The check without a window, as the worker runs it: DecideCheckType, with an unexpected
  // failure logged and delivered as CHECK_REQUEST_FAILED. The unattended install decides by it.
  static _CHECKTYPE RunCheck(const std::string& commandLine);

  // The worker has delivered its decision (the waiter may still wait for the timer).
  bool IsDecided() const { return decided_.load(); }
  bool IsCheckDone() const { return checkDone.load(); }

  std::string commandLine;  // set by start-up before Create

 private:
  void WaitAndClose(std::future<_CHECKTYPE> decision);

  std::thread waiterThread;
  std::list<std::thread> workerThreads;  // the worker, then the timer
  std::atomic<bool> checkDone{false};
  std::atomic<bool> decided_{false};
};
