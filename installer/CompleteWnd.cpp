/*
 * Keeps a single completion window behind a mutex and binds its two buttons. "start" ends the
 * modal loop with kResultDone. "closebtn" writes a log line and ends the process at once through
 * EndInstallerFromCompletion.
 */
#include "installer/CompleteWnd.h"

#include "platform/system/Process.h"
#include "support/LogWriter.h"

std::mutex CompleteWnd::instanceMutex;
CompleteWnd* CompleteWnd::instance = nullptr;

CompleteWnd* CompleteWnd::Instance() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new CompleteWnd();
  return instance;
}

void CompleteWnd::Release() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  // Deleting a null pointer does nothing, so Release may be called again after the window is gone.
  delete instance;
  instance = nullptr;
}

void CompleteWnd::InitWindow() {
  ShowTitleImages();
  if (skin::CControlUI* note = FindControlByName(L"note")) note->SetText(L"安装完成");
  BindClick(L"start", &CompleteWnd::OnStart);
  BindClick(L"closebtn", &CompleteWnd::OnCloseButton);
}

void CompleteWnd::OnStart() { Close(kResultDone); }

void CompleteWnd::OnCloseButton() { EndInstallerFromCompletion(); }

void EndInstallerFromCompletion() {
  QV_LOG(CLogWriter::Info, L" completion window closed: the installer ends without starting the client ");
  platform::ExitProcessNow(0);
}
