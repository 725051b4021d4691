#include "installer/CompleteWnd.h"

#include <unistd.h>

#include <cstdio>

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
  delete instance;
  instance = nullptr;
}

void CompleteWnd::InitWindow() {
  ShowTitleImages();
  if (skin::CControlUI* note = FindControlByName(L"note")) note->SetText(L"安装完成");
}

void CompleteWnd::Notify(skin::SkinNotification& notification) {
  if (notification.type != L"click" || !notification.sender) return;
  const std::wstring& name = notification.sender->GetName();
  if (name == L"start") Close(kResultCloseButton);
  else if (name == L"closebtn") EndInstallerFromCompletion();
}

void EndInstallerFromCompletion() {
  QV_LOG(CLogWriter::Info, L" completion window closed: the installer ends without starting the client ");
  std::fflush(nullptr);
  _exit(0);
}
