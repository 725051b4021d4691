#include "engine/InstallPipeline.h"

#include <climits>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "http/HttpLibDownLoad.h"
#include "core/InstallerConfig.h"
#include "core/ResourceFiles.h"
#include "engine/CrcAndFolders.h"
#include "engine/Extract7zPackage.h"
#include "engine/IconFile.h"
#include "engine/ProcessControl.h"
#include "engine/RegisterClient.h"
#include "engine/Shortcuts.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Resource.h"
#include "platform/system/Shell.h"
#include "platform/system/Thread.h"
#include "platform/window/WindowConstants.h"
#include "service_client/HttpInstallInfo.h"
#include "service_client/InstallerReportData.h"
#include "support/LogWriter.h"
#include "support/PathHelpers.h"
#include "support/TextHelpers.h"

namespace {

constexpr uint32_t kPauseBeforeFirstStep = 500;
constexpr uint32_t kPauseAfterStop = 1000;

// The files a fresh install or an upgrade places in the installation folder, in this order.
// Cloud.ico is made from an icon group rather than copied (type nullptr here).
struct FolderFile {
  const char* type;
  int id;
  const wchar_t* fileName;
};
constexpr FolderFile kFolderFiles[] = {
    {"DATA", 105, L"dat.ini"},
    {nullptr, kCloudIconGroup, L"Cloud.ico"},
    {"PNG", 112, L"boot_background_game.png"},
    {"PNG", 111, L"oem.png"},
    {"DATA", 152, L"NetLink.dat"},
};

bool NarrowsToAnsi(const std::wstring& path) { return !WideToNarrow(path).empty(); }

// The extractor tells a window about each entry with message 2033. The relay is a hidden window
// on a thread of its own that hears that message, tells the observer and passes it on to the
// caller's window. Being another thread's window, it leaves the extractor's writing beside its
// decoding as it is; the extractor waits for each message, so the observer's calls still come
// one at a time and before the extractor returns.
class ExtractionRelay {
 public:
  ExtractionRelay(InstallObserver& observer, platform::WindowHandle target)
      : observer_(observer), target_(target) {}
  ~ExtractionRelay() { Stop(); }
  ExtractionRelay(const ExtractionRelay&) = delete;
  ExtractionRelay& operator=(const ExtractionRelay&) = delete;

  // The window to give the extractor: the relay's, or the target itself when no relay can run.
  // A target of the calling thread is handed over as it is: that thread waits in the extractor
  // and could not take the relay's message, while the extractor serves it directly.
  platform::WindowHandle Start() {
    if (target_ && platform::GetWindowThreadId(target_) == platform::GetCurrentThreadId()) return target_;
    std::promise<platform::WindowHandle> ready;
    std::future<platform::WindowHandle> created = ready.get_future();
    thread_ = std::thread([this, &ready] { Serve(ready); });
    window_ = created.get();
    if (!window_) thread_.join();
    return window_ ? window_ : target_;
  }

  void Stop() {
    if (!thread_.joinable()) return;
    platform::PostMessage(window_, platform::WM_CLOSE, 0, 0);
    thread_.join();
  }

 private:
  static constexpr wchar_t kClassName[] = L"InstallPipelineExtractionRelay";

  static platform::LResult Procedure(platform::WindowHandle window, uint32_t message,
                                     platform::WParam wParam, platform::LParam lParam) {
    auto* relay = reinterpret_cast<ExtractionRelay*>(platform::GetWindowUserData(window));
    if (message == WM_EXTRACT_PROGRESS && relay) {
      relay->observer_.OnExtractProgress(static_cast<int32_t>(wParam));
      if (relay->target_) platform::SendMessage(relay->target_, message, wParam, lParam);
      return 0;
    }
    if (message == platform::WM_DESTROY) platform::PostQuitMessage(0);
    return platform::DefWindowProc(window, message, wParam, lParam);
  }

  void Serve(std::promise<platform::WindowHandle>& ready) {
    static std::once_flag registered;
    std::call_once(registered, [] { platform::RegisterWindowClass({kClassName, 0, Procedure}); });
    platform::WindowHandle window =
        platform::CreateWindowEx(0, kClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr);
    if (window) platform::SetWindowUserData(window, reinterpret_cast<intptr_t>(this));
    ready.set_value(window);
    if (!window) return;
    platform::Message message;
    while (platform::GetMessage(message) > 0) platform::DispatchMessage(message);
  }

  InstallObserver& observer_;
  platform::WindowHandle target_;
  platform::WindowHandle window_ = nullptr;
  std::thread thread_;
};

class Pipeline {
 public:
  Pipeline(const InstallRequest& request, InstallObserver& observer, const InstallServices& services)
      : request_(request),
        observer_(observer),
        report_(services.report ? services.report : CInstallerReportData::Instance()),
        pause_(services.pause ? services.pause : [](uint32_t ms) { platform::Sleep(ms); }),
        packageFile_(PackageFilePath(request.installPath)) {}

  InstallOutcome Run() {
    Prepare();
    if (!Download() || !Verify() || !StopProcess(request_.clientExe, kErrorStopClient) ||
        !StopProcess(request_.browserExe, kErrorStopBrowser) || !Extract())
      return InstallOutcome::Failed;
    if (request_.mode != InstallMode::Repair) WriteFolderFiles();
    const std::wstring shortcutName = CreateClientShortcuts(
        {request_.installPath, request_.clientExe, request_.shortcutSetting});
    RegisterClient({request_.installPath, request_.clientExe, request_.package.version,
                    request_.displayNameSetting});
    platform::DeleteFile(packageFile_);
    report_->ReportEvent(InstallEvent::kInstallComplete, "", "");
    observer_.OnCompleted(shortcutName);
    return InstallOutcome::Completed;
  }

  // A step that throws (out of memory, a library's exception) fails with the text of that step,
  // so the worker thread ends as after any other failure.
  InstallOutcome FailUnexpectedly(const char* what) {
    QV_LOG(CLogWriter::Error, L" install step failed unexpectedly: %hs ", what);
    Fail(stepText_);
    return InstallOutcome::Failed;
  }

 private:
  bool Fail(const wchar_t* text) {
    observer_.OnFailed(text);
    return false;
  }

  // Steps 1 to 3: the folder, and nothing left of an interrupted run.
  void Prepare() {
    pause_(kPauseBeforeFirstStep);
    CreateFolderChain(request_.installPath);
    platform::DeleteFile(packageFile_);
    RemoveTree(packageFile_);
  }

  bool Download() {
    observer_.OnNote(kNoteDownloading);
    report_->ReportEvent(InstallEvent::kDownloadStarted, "", "");
    const std::string url = WideToNarrow(request_.package.downUrl);
    const DownloadResult result = download_package(PackageDownload(url));
    if (!result.Succeeded()) {
      QV_LOG(CLogWriter::Error, L" download of %s into %s failed: %hs ", NarrowToWide(url).c_str(),
             packageFile_.c_str(), DownloadFailureText(result).c_str());
      report_->ReportEvent(InstallEvent::kDownloadFailed, std::to_string(percent_), "");
      return Fail(result.failure == DownloadFailure::DiskFull ? kErrorDiskFull : stepText_);
    }
    packageCrc_ = result.crc;
    report_->ReportEvent(InstallEvent::kDownloadFinished, "", "");
    return true;
  }

  // The package address split into host, port and path (HTTP only when it has no scheme), the
  // service's size as the bound, and the pipeline's pause between attempts.
  DownloadRequest PackageDownload(const std::string& url) {
    DownloadRequest download;
    const bool split = split_package_url(url, download.address);
    stepText_ = split ? kErrorHttpsDownload : kErrorHttpDownload;
    download.httpsFirst = split;
    download.target = packageFile_;
    download.announcedSize = request_.package.size > 0 ? static_cast<uint64_t>(request_.package.size) : 0;
    download.progress = [this](uint64_t total, uint64_t received) { return OnPiece(total, received); };
    download.pause = pause_;
    return download;
  }

  int OnPiece(uint64_t total, uint64_t received) {
    char line[128];
    std::snprintf(line, sizeof line, "-----DOWN: %lld of %lld \r\n", static_cast<long long>(received),
                  static_cast<long long>(total));
    platform::OutputDebugString(line);
    percent_ = DownloadPercent(total, received);
    observer_.OnDownloadProgress(total, received);
    return 0;
  }

  // The CRC-32 was computed as the package was written: the file is not read again.
  bool Verify() {
    stepText_ = kErrorCrc;
    if (static_cast<int64_t>(packageCrc_) == request_.package.crc) return true;
    report_->ReportEvent(InstallEvent::kPackageCheckFailed, std::to_string(percent_), "");
    return Fail(kErrorCrc);
  }

  // Only the first process of that name is stopped.
  bool StopProcess(const std::wstring& exeName, const wchar_t* failure) {
    const uint32_t pid = FindProcessByName(exeName);
    if (pid == 0) return true;
    if (KillProcess(pid) == 0) return Fail(failure);
    pause_(kPauseAfterStop);
    return true;
  }

  bool Extract() {
    stepText_ = kErrorExtract;
    observer_.OnNote(kNoteExtracting);
    const std::string package = WideToNarrow(packageFile_);
    ExtractionRelay relay(observer_, request_.window);
    const int result = Extract7zPackage(package.c_str(), request_.installPath.c_str(), relay.Start());
    relay.Stop();
    return result == 0 || Fail(kErrorExtract);
  }

  void WriteFolderFiles() {
    for (const FolderFile& file : kFolderFiles) {
      const std::wstring path = JoinPath(request_.installPath, file.fileName);
      if (file.type)
        WriteResourceToFile(path, platform::FindResource(file.type, file.id));
      else
        WriteIconResourceFile(path);
    }
  }

  const InstallRequest& request_;
  InstallObserver& observer_;
  CInstallerReportData* report_;
  std::function<void(uint32_t)> pause_;
  const std::wstring packageFile_;
  int32_t percent_ = 0;  // of the last piece downloaded
  uint32_t packageCrc_ = 0;  // of the package file, as the download wrote it
  const wchar_t* stepText_ = kErrorHttpsDownload;  // what a failure of the current step shows
};

}  // namespace

InstallMode InstallModeFor(_CHECKTYPE type) {
  if (type == CHECK_REPAIR) return InstallMode::Repair;
  if (type == CHECK_UPGRADE) return InstallMode::Upgrade;
  return InstallMode::Install;
}

InstallRequest InstallRequestFromState(platform::WindowHandle window) {
  const CUIHelp* state = CUIHelp::Instance();
  const HttpInstallInfo* info = HttpInstallInfo::Instance();
  const CInstallerConfig* config = CInstallerConfig::Instance();
  InstallRequest request;
  request.installPath = state->installPath;
  request.clientExe = state->clientExe;
  request.mode = InstallModeFor(state->type);
  request.package = {info->downUrl, info->size, info->crc, info->version};
  request.shortcutSetting = config->GetValue(kDatIniFile, KEY_INSTALLER_SHORTCUT, L"");
  request.displayNameSetting = config->GetValue(kDatIniFile, KEY_DISPLAY_NAME, L"");
  request.window = window;
  return request;
}

InstallOutcome RunInstallPipeline(const InstallRequest& request, InstallObserver& observer,
                                  const InstallServices& services) {
  Pipeline pipeline(request, observer, services);
  try {
    return pipeline.Run();
  } catch (const std::exception& failure) {
    return pipeline.FailUnexpectedly(failure.what());
  }
}

int32_t DownloadPercent(uint64_t total, uint64_t received) {
  if (total == 0) return 0;
  const unsigned __int128 share = static_cast<unsigned __int128>(received) * 100 / total;
  return share > 100 ? 100 : static_cast<int32_t>(share);
}

std::wstring PackageFilePath(const std::wstring& installPath) {
  const std::wstring inFolder = JoinPath(installPath, kPackageFileName);
  if (NarrowsToAnsi(inFolder)) return inFolder;
  const std::wstring inTemp = JoinPath(platform::GetTempPath(), kPackageFileName);
  return NarrowsToAnsi(inTemp) ? inTemp : inFolder;
}

bool LaunchClient(const std::wstring& installPath, const std::wstring& clientExe) {
  return platform::ShellExecute(L"open", installPath + clientExe, L"", L"", platform::SW_SHOW) >
         32;
}
