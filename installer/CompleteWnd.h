// The completion window: "安装完成" and the button "立即体验". The install pipeline shows it on
// its own worker thread once the client is installed, and starts the client after its modal
// loop, whatever the result:
//
//   "start" ("立即体验")   Close(kResultDone)
//   Escape                Close(kResultAccepted) (the base's key handling is kept)
//   "closebtn"            the installer ends at once with exit code 0 and the client is not
//                         started
//
// Ending the process from the pipeline's worker while the UI thread sits in the progress
// window's modal loop must not run the process's exit processing under the feet of the other
// threads (static destructors while they still use the objects can crash). So the close button
// writes a last log line (each line is flushed when written, so the log is whole) and ends the
// process through platform::ExitProcessNow, which flushes the standard streams and skips exit
// processing. Nothing is left half-written by it: the installation is complete when this window
// shows.
//
// One completion window exists at a time: Instance creates it on first use and Release destroys
// it, both under the window's own mutex.
#pragma once
#include <mutex>
#include <string>

#include "installer/InstallerWindow.h"

class CompleteWnd : public CInstallerWindow {
 public:
  static CompleteWnd* Instance();
  static void Release();

  std::wstring_view WindowClassName() const override { return L"CompleteWndUI"; }
  void InitWindow() override;
  std::wstring SkinFile() const override { return L"CompleteWnd.xml"; }

  ~CompleteWnd() override = default;

 private:
  CompleteWnd() = default;

  // Click handlers of "start" and "closebtn".
  void OnStart();
  void OnCloseButton();

  static std::mutex instanceMutex;
  static CompleteWnd* instance;
};

// Ends the installer from the completion window's close button (see above). Does not return.
[[noreturn]] void EndInstallerFromCompletion();

