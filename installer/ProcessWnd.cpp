#include "installer/ProcessWnd.h"

#include <algorithm>

#include "core/UIHelp.h"
#include "engine/DesktopEntries.h"
#include "engine/InstallPipeline.h"
#include "installer/CompleteWnd.h"
#include "installer/Startup.h"
#include "platform/window/MessageBox.h"
#include "platform/system/Thread.h"
#include "platform/window/WindowConstants.h"
#include "skin/Progress.h"
#include "support/LogWriter.h"
#include "support/TextHelpers.h"

namespace {

constexpr wchar_t kErrorCaption[] = L"错误";
constexpr wchar_t kCancelQuestion[] = L"确定要取消安装吗？";
constexpr int kResultError = -1;
constexpr int kResultCancelled = 0;  // as a window the system closed

std::function<void(CProcessWnd&)>& WorkerBodyForTesting() {
  static std::function<void(CProcessWnd&)> body;
  return body;
}

}  // namespace

std::mutex CProcessWnd::instanceMutex;
CProcessWnd* CProcessWnd::instance = nullptr;
int32_t CProcessWnd::lastShownPercent = 0;

// What the pipeline tells the window, turned into the window's tasks. Everything but the
// completion runs on the worker (the extraction shares on the pipeline's relay thread) and only
// posts; the completion runs the rest of the installer's run on the worker.
class CProcessWnd::PipelineObserver : public InstallObserver {
 public:
  PipelineObserver(CProcessWnd& window, const InstallRequest& request)
      : window_(window), request_(request) {}

  // The extraction's note ends the download's part: from then on the bar follows the unpacking,
  // starting from where it has got to while the package was still arriving.
  void OnNote(const std::wstring& text) override {
    window_.PostSetNote(text);
    if (text != kNoteExtracting || unpacking_) return;
    unpacking_ = true;
    if (heldPercent_ >= 0) ShowExtraction(heldPercent_);
  }
  void OnDownloadProgress(uint64_t total, uint64_t received) override {
    window_.OnDownloadProgress(total, received);
  }
  // While the download runs the bar is the download's; the unpacking beside it is kept for later.
  void OnExtractProgress(int32_t percent) override {
    if (unpacking_) ShowExtraction(percent);
    else heldPercent_ = percent;
  }
  void OnFailed(const std::wstring& text) override {
    QV_LOG(CLogWriter::Error, L" install failed: %s ",
           text.c_str());
    window_.PostErrorClose(text);
  }
  void OnCancelled() override { window_.PostCancelClose(); }
  void OnCompleted(const std::wstring& shortcutName) override {
    WriteDesktopEntries({request_.installPath, request_.clientExe, shortcutName});
    window_.FinishInstall(request_);
  }

 private:
  // The share of entries unpacked, shown like a download of 100 bytes.
  void ShowExtraction(int32_t percent) {
    window_.PostSetProcessValue(100, static_cast<uint64_t>(std::max(percent, 0)));
  }

  CProcessWnd& window_;
  const InstallRequest& request_;
  bool unpacking_ = false;  // the extraction's note has come
  int32_t heldPercent_ = -1;  // the last extraction share heard before it
};

CProcessWnd* CProcessWnd::Instance() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new CProcessWnd();
  return instance;
}

void CProcessWnd::Release() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  delete instance;
  instance = nullptr;
}

void CProcessWnd::SetWorkerBodyForTesting(std::function<void(CProcessWnd& window)> body) {
  WorkerBodyForTesting() = std::move(body);
}

CProcessWnd::~CProcessWnd() {
  // A window that never ran its modal loop must not take the process down with a joinable thread.
  if (worker_.joinable()) worker_.join();
}

void CProcessWnd::InitWindow() {
  ShowTitleImages();
  handle_ = GetHWND();
  std::function<void(CProcessWnd&)> body = WorkerBodyForTesting();
  if (!body) body = [](CProcessWnd& window) { window.RunInstall(); };
  worker_ = std::thread([this, body] { body(*this); });
}

void CProcessWnd::OnFinalMessage(platform::WindowHandle window) {
  CInstallerWindow::OnFinalMessage(window);
  if (worker_.joinable()) worker_.join();
}

void CProcessWnd::RunInstall() {
  const InstallRequest request = InstallRequestFromState(handle_);
  QV_LOG(CLogWriter::Info, L" installing %s into %s ",
         request.package.downUrl.c_str(), request.installPath.c_str());
  PipelineObserver observer(*this, request);
  InstallServices services;
  services.cancel = &cancelRequested;
  RunInstallPipeline(request, observer, services);
}

void CProcessWnd::FinishInstall(const InstallRequest& request) {
  // The handle is stale (and these calls do nothing) when the window was closed from outside.
  if (platform::IsWindow(handle_)) platform::ShowWindow(handle_, platform::SW_HIDE);
  RunCompletionWindow();
  LaunchClient(request.installPath, request.clientExe);
  QV_LOG(CLogWriter::Info, L" started %s%s ",
         request.installPath.c_str(), request.clientExe.c_str());
  Close(kResultAccepted);
}

void CProcessWnd::RunCompletionWindow() {
  CompleteWnd* complete = CompleteWnd::Instance();
  if (complete->CreateInstallerWindow(InstallerWindowTitle())) {
    complete->SetWindowIcons();
    complete->CenterOnOwner();
    const int result = complete->RunModal();
    QV_LOG(CLogWriter::Info, L" CompleteWndUI closed with %d ", result);
  } else {
    QV_LOG(CLogWriter::Error, L" cannot create the completion window ");
  }
  CompleteWnd::Release();
}

platform::LResult CProcessWnd::OnClose(uint32_t, platform::WParam, platform::LParam, bool& handled) {
  handled = !IsClosing();
  if (handled && AskToCancel()) {
    QV_LOG(CLogWriter::Info, L" the user stops the install ");
    cancelRequested.store(true);
  }
  return 0;
}

bool CProcessWnd::AskToCancel() {
  if (asking_ || cancelRequested.load()) return false;
  asking_ = true;
  const int answer = platform::MessageBox(GetHWND(), kCancelQuestion, InstallerWindowTitle(),
                                          platform::MB_YESNO | platform::MB_ICONQUESTION);
  asking_ = false;
  return answer == platform::IDYES && !IsClosing();
}

bool CProcessWnd::SetProcessValue(uint64_t total, uint64_t received) {
  const int32_t shown = DownloadPercent(total, received);
  if (shown == lastShownPercent) return true;
  lastShownPercent = shown;
  if (auto* bar = FindControl<skin::CProgressUI>(L"process")) {
    if (shown != bar->GetValue() && shown >= bar->GetMinValue() && shown <= bar->GetMaxValue())
      bar->SetValue(shown);
  }
  percent.store(shown);
  if (skin::CControlUI* num = FindControlByName(L"num")) num->SetText(std::to_wstring(shown) + L"%");
  return true;
}

bool CProcessWnd::ErrorClose(const std::wstring& text) {
  platform::OutputDebugString("error close:" + AnsiToUtf8(WideToNarrow(text)));
  platform::MessageBox(GetHWND(), text, kErrorCaption, platform::MB_ICONERROR);
  Close(kResultError);
  return true;
}

void CProcessWnd::SetNote(const std::wstring& text) {
  if (skin::CControlUI* note = FindControlByName(L"note")) note->SetText(text);
}

bool CProcessWnd::PostSetProcessValue(uint64_t total, uint64_t received) {
  return PostUITask(
      [total, received](skin::CWindowWnd* window) {
        return static_cast<CProcessWnd*>(window)->SetProcessValue(total, received);
      },
      "SetProcessValue");
}

bool CProcessWnd::PostErrorClose(const std::wstring& text) {
  return PostUITask(
      [text](skin::CWindowWnd* window) { return static_cast<CProcessWnd*>(window)->ErrorClose(text); },
      "ErrorClose");
}

bool CProcessWnd::PostSetNote(const std::wstring& text) {
  return PostUITask(
      [text](skin::CWindowWnd* window) {
        static_cast<CProcessWnd*>(window)->SetNote(text);
        return true;
      },
      "SetNote");
}

bool CProcessWnd::PostCancelClose() {
  return PostUITask(
      [](skin::CWindowWnd* window) {
        static_cast<CProcessWnd*>(window)->Close(kResultCancelled);
        return true;
      },
      "CancelClose");
}

int CProcessWnd::OnDownloadProgress(uint64_t total, uint64_t received) {
  PostSetProcessValue(total, received);
  return 0;
}
