#include "engine/InstallPipeline.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/HttpLibDownLoad.h"
#include "core/InstallerConfig.h"
#include "core/ResourceFiles.h"
#include "engine/CrcAndFolders.h"
#include "engine/Extract7zPackage.h"
#include "engine/GrowingPackage.h"
#include "engine/IconFile.h"
#include "engine/OverlappedUnpack.h"
#include "engine/PackageCoders.h"
#include "engine/ProcessControl.h"
#include "engine/RegisterClient.h"
#include "engine/Shortcuts.h"
#include "engine/StagedInstall.h"
#include "engine/TestKillPoint.h"
#include "platform/system/Error.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Resource.h"
#include "platform/system/Shell.h"
#include "platform/system/Text.h"
#include "platform/system/Thread.h"
#include "platform/window/WindowConstants.h"
#include "service_client/HttpInstallInfo.h"
#include "service_client/InstallerReportData.h"
#include "service_client/PackageKey.h"
#include "service_client/PackageSignature.h"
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

// A small file whole, or nothing when it cannot be read; at most `limit` bytes and one more, so
// the caller sees that it was larger.
std::string ReadSmallFile(const std::wstring& path, size_t limit) {
  std::string bytes(limit + 1, '\0');
  FILE* file = platform::OpenStream(path, "rb");
  if (!file) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

// The package's bytes, as the download writes them, into the signature's digest: computed beside
// the CRC-32, so the package is never read a second time.
class SignatureDigest : public DownloadWatcher {
 public:
  explicit SignatureDigest(PackageSignatureVerifier& verifier) : verifier_(verifier) {}
  void OnPiece(const char* data, size_t length, uint64_t) override { verifier_.Update(data, length); }
  void OnStartOver() override { verifier_.RestartPackage(); }

 private:
  PackageSignatureVerifier& verifier_;
};

// Texts of a write that failed after unpacking: a full disk, or anything else.
const wchar_t* WriteFailureText(uint32_t error) {
  return error == platform::ERROR_DISK_FULL ? kErrorDiskFull : kErrorWrite;
}

// A resource written into the stage, every byte checked (a full disk fails the write itself).
uint32_t WriteStagedResource(const std::wstring& path, const platform::ResourceEntry* resource) {
  const uint32_t size = platform::SizeofResource(resource);
  const void* bytes = platform::LoadResource(resource);
  if (size == 0 || !bytes) return 0;  // a missing resource is skipped, as ever
  platform::File file = platform::File::Open(path, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS,
                                             platform::FILE_ATTRIBUTE_NORMAL);
  uint32_t written = 0;
  if (file && file.Write(bytes, size, &written) && written == size) return 0;
  const uint32_t error = platform::GetLastError();
  return error ? error : platform::ERROR_WRITE_FAULT;
}

// The caller's observer, one call at a time: while the package is unpacked beside its download,
// the download's progress (the pipeline's thread) and the extraction's (the extractor's writing
// thread) come at the same time. The ends of the run come when nothing runs beside it.
class OneAtATime : public InstallObserver {
 public:
  explicit OneAtATime(InstallObserver& observer) : observer_(observer) {}
  void OnNote(const std::wstring& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_.OnNote(text);
  }
  void OnDownloadProgress(uint64_t total, uint64_t received) override {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_.OnDownloadProgress(total, received);
  }
  void OnExtractProgress(int32_t percent) override {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_.OnExtractProgress(percent);
  }
  void OnFailed(const std::wstring& text) override { observer_.OnFailed(text); }
  void OnCompleted(const std::wstring& shortcutName) override { observer_.OnCompleted(shortcutName); }
  void OnCancelled() override { observer_.OnCancelled(); }

 private:
  InstallObserver& observer_;
  std::mutex mutex_;
};

class Pipeline {
 public:
  Pipeline(const InstallRequest& request, InstallObserver& observer, const InstallServices& services)
      : request_(request),
        observer_(observer),
        report_(services.report ? services.report : CInstallerReportData::Instance()),
        pause_(services.pause ? services.pause : [](uint32_t ms) { platform::Sleep(ms); }),
        checkSignature_(services.checkSignature),
        cancel_(services.cancel),
        packageFile_(PackageFilePath(request.installPath)),
        signatureFile_(packageFile_ + L".minisig"),
        signature_(BuiltInPackageKey()),
        digest_(signature_),
        work_(request.installPath),
        record_{InstallPhase::Staging, request.installPath, request.clientExe, request.package.version,
                request.shortcutSetting, request.displayNameSetting} {}

  InstallOutcome Run() {
    const bool done = Prepare() && Download() && Verify() && Stage() &&
                      StopProcess(request_.clientExe, kErrorStopClient) &&
                      StopProcess(request_.browserExe, kErrorStopBrowser) && MoveIntoPlace() && Register();
    if (!done) return RollBack();
    RemoveWork();
    report_->ReportEvent(InstallEvent::kInstallComplete, "", "");
    observer_.OnCompleted(ShortcutName(request_.shortcutSetting));
    return InstallOutcome::Completed;
  }

  // A step that throws (out of memory, a library's exception) fails with the text of that step,
  // so the worker thread ends as after any other failure.
  InstallOutcome FailUnexpectedly(const char* what) {
    QV_LOG(CLogWriter::Error, L" install step failed unexpectedly: %hs ", what);
    Fail(stepText_);
    try {
      return RollBack();
    } catch (const std::exception& again) {
      QV_LOG(CLogWriter::Error, L" rollback failed unexpectedly: %hs ", again.what());
      observer_.OnFailed(failure_);
      return InstallOutcome::Failed;
    }
  }

 private:
  // Remembers why the run ends; the window hears of it once everything is put back.
  bool Fail(const wchar_t* text) {
    failure_ = text;
    return false;
  }

  // The user asked to stop: the run ends at the next step, silently.
  bool Cancelled() {
    if (!cancel_ || !cancel_->load()) return false;
    cancelled_ = true;
    return true;
  }

  // Steps 1 to 3: the folder, and nothing left of an interrupted run.
  bool Prepare() {
    pause_(kPauseBeforeFirstStep);
    CreateFolderChain(request_.installPath);
    RecoverInstall(request_.installPath);
    platform::DeleteFile(packageFile_);
    RemoveTree(packageFile_);
    platform::DeleteFile(signatureFile_);
    // A folder that cannot be made shows up as a failed download, as it always did.
    if (platform::CreateFolders(work_.root)) {
      RememberInstallInProgress(request_.installPath);
      WriteJournal(work_, record_);
    }
    return !Cancelled();
  }

  bool Download() {
    observer_.OnNote(kNoteDownloading);
    report_->ReportEvent(InstallEvent::kDownloadStarted, "", "");
    const std::string url = WideToNarrow(request_.package.downUrl);
    DownloadRequest download = PackageDownload(url);
    // An address without a scheme (the only one fetched over HTTP alone) names no place for a
    // signature; its download fails as it always did, and nothing unsigned passes Verify.
    if (checkSignature_ && download.httpsFirst && !ReadSignature(download, url)) return false;
    const DownloadResult result = Overlappable(download) ? DownloadBeside(std::move(download))
                                                         : download_package(download);
    if (Cancelled()) return StopUnpackingBeside();  // no report once the user has stopped the install
    if (beside_ && beside_->Refused()) return false;  // the end header told why
    if (!result.Succeeded()) {
      StopUnpackingBeside();
      return DownloadFailed(url, packageFile_, result);
    }
    packageCrc_ = result.crc;
    report_->ReportEvent(InstallEvent::kDownloadFinished, "", "");
    return true;
  }

  bool DownloadFailed(const std::string& url, const std::wstring& target, const DownloadResult& result) {
    QV_LOG(CLogWriter::Error, L" download of %s into %s failed: %hs ", NarrowToWide(url).c_str(),
           target.c_str(), DownloadFailureText(result).c_str());
    report_->ReportEvent(InstallEvent::kDownloadFailed, std::to_string(percent_), "");
    return Fail(result.failure == DownloadFailure::DiskFull ? kErrorDiskFull : stepText_);
  }

  // The package's signature, fetched from beside the package over the same road (host, port,
  // schemes, certificate rules, retries) with a bound of 4 KiB, and checked as far as it can be
  // without the package: a missing or wrong signature ends the install before the package is
  // downloaded. A server that answers the signature's address with an error status, or with
  // more than 4 KiB, has no signature to offer; a network that fails is a failed download.
  bool ReadSignature(const DownloadRequest& package, const std::string& url) {
    DownloadRequest fetch;
    fetch.address = package.address;
    fetch.address.path += ".minisig";
    fetch.httpsFirst = package.httpsFirst;
    fetch.target = signatureFile_;
    fetch.maxSize = kMaxSignatureFileBytes;
    fetch.pause = pause_;
    const DownloadResult result = download_package(fetch);
    const std::string text = ReadSmallFile(signatureFile_, kMaxSignatureFileBytes);
    platform::DeleteFile(signatureFile_);
    if (Cancelled()) return false;
    if (result.failure == DownloadFailure::ErrorStatus && result.status < 500)
      return SignatureFailed({SignatureCheck::Missing, url + ".minisig: " + result.detail});
    if (result.failure == DownloadFailure::TooLong)
      return SignatureFailed({SignatureCheck::TooLarge, url + ".minisig: " + result.detail});
    if (!result.Succeeded()) return DownloadFailed(url + ".minisig", signatureFile_, result);
    return SignatureHolds(signature_.Begin(text, platform::ToUtf8(request_.package.version)));
  }

  bool SignatureHolds(const SignatureVerdict& verdict) {
    return verdict.Passed() || SignatureFailed(verdict);
  }

  // Reported like a package that fails its CRC-32: event 6 with the percentage shown.
  bool SignatureFailed(const SignatureVerdict& verdict) {
    QV_LOG(CLogWriter::Error, L" install refused: %hs ", DescribeVerdict(verdict).c_str());
    report_->ReportEvent(InstallEvent::kPackageCheckFailed, std::to_string(percent_), "");
    return Fail(kErrorSignature);
  }

  // The package is unpacked beside its download unless the window that hears of each entry is
  // this thread's own: it would wait for this thread, which waits for the download.
  bool Overlappable(const DownloadRequest& download) const {
    return download.httpsFirst &&
           !(request_.window && platform::GetWindowThreadId(request_.window) == platform::GetCurrentThreadId());
  }

  // The download with the stage filling beside it, when the package's start and end can be had
  // first; otherwise the download alone (the package is unpacked after it, as always).
  DownloadResult DownloadBeside(DownloadRequest download) {
    beside_ = std::make_unique<UnpackingDownload>(
        std::move(download), work_.stage, request_.window, ExtractionProgress(),
        [this](GrowingPackage& package, const PackageHeaderAhead& header) { return AcceptAhead(package, header); });
    DownloadResult result = beside_->Run();
    if (beside_->Overlapped()) {
      QV_LOG(CLogWriter::Info, L" package unpacked into the stage beside its download (%d range requests) ",
             beside_->RangeRequests());
    } else if (!beside_->Refused()) {
      QV_LOG(CLogWriter::Info, L" package downloaded whole before unpacking: %hs ", beside_->Why().c_str());
    }
    return result;
  }

  // What the end header, read before the body, tells: a package the extractor cannot decode is
  // downloaded whole and refused as always; one that does not fit the drive beside its own file
  // is refused now, before its body is fetched.
  UnpackingDownload::Verdict AcceptAhead(GrowingPackage& package, const PackageHeaderAhead& header) {
    std::string why;
    auto coders = ReadPackageCoders(
        [&package](uint64_t offset, size_t size, std::string& out) { return ReadInHand(package, offset, size, out); },
        why);
    if (!coders || UndecodableReason(*coders)) return UnpackingDownload::Verdict::DownloadOnly;
    // The package file and the stage are on the drive together until the moves.
    if (EnoughSpaceFor(header.unpackedSize + package.Size())) return UnpackingDownload::Verdict::Unpack;
    Fail(kErrorDiskFull);
    return UnpackingDownload::Verdict::Refuse;
  }

  // Bytes of a package whose head and tail are in hand, without waiting for the rest.
  static bool ReadInHand(GrowingPackage& package, uint64_t offset, size_t size, std::string& out) {
    GrowingPackage::Reader reader = package.OpenReader(false);
    int64_t position = 0;
    if (!reader.Seek(static_cast<int64_t>(offset), 0, position)) return false;
    out.assign(size, '\0');
    for (size_t done = 0; done < size;) {
      int64_t got = reader.Read(out.data() + done, size - done);
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

  // The unpacking beside the download ends where it is (a failed download, a CRC-32 that does
  // not match, a cancel); the stage goes with the work folder. Always false.
  bool StopUnpackingBeside() {
    if (beside_) beside_->StopUnpacking();
    return false;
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
    if (checkSignature_) download.watchers.push_back(&digest_);
    return download;
  }

  // A non-zero answer asks the download client to stop: the user cancelled.
  int OnPiece(uint64_t total, uint64_t received) {
    char line[128];
    std::snprintf(line, sizeof line, "-----DOWN: %lld of %lld \r\n", static_cast<long long>(received),
                  static_cast<long long>(total));
    platform::OutputDebugString(line);
    percent_ = DownloadPercent(total, received);
    observer_.OnDownloadProgress(total, received);
    return cancel_ && cancel_->load() ? 1 : 0;
  }

  // The CRC-32 and the signature's digest were computed as the package was written: the file is
  // not read again. Both must hold before anything of the stage moves into the installation.
  bool Verify() {
    stepText_ = kErrorCrc;
    if (static_cast<int64_t>(packageCrc_) != request_.package.crc) {
      StopUnpackingBeside();
      report_->ReportEvent(InstallEvent::kPackageCheckFailed, std::to_string(percent_), "");
      return Fail(kErrorCrc);
    }
    stepText_ = kErrorSignature;
    if (checkSignature_ && !SignatureHolds(signature_.Finish())) return StopUnpackingBeside();
    return !Cancelled();
  }

  // Only the first process of that name is stopped.
  bool StopProcess(const std::wstring& exeName, const wchar_t* failure) {
    if (Cancelled()) return false;
    const uint32_t pid = FindProcessByName(exeName);
    if (pid == 0) return true;
    if (KillProcess(pid) == 0) return Fail(failure);
    pause_(kPauseAfterStop);
    return true;
  }

  // The package and the installer's own files into the stage, then the stage checked. Nothing
  // of the installation is touched yet.
  bool Stage() {
    stepText_ = kErrorExtract;
    observer_.OnNote(kNoteExtracting);
    if (!UnpackedBeside() && !UnpackFile()) return false;
    if (Cancelled()) return false;
    if (request_.mode != InstallMode::Repair && !WriteFolderFiles()) return false;
    if (!platform::IsRegularFile(work_.stage + request_.clientExe)) {
      QV_LOG(CLogWriter::Error, L" the package holds no %s ", request_.clientExe.c_str());
      return Fail(kErrorExtract);
    }
    return RecordStage();
  }

  // Whether the stage holds the whole package, unpacked beside the download. When the unpacking
  // there failed, or the download started the file over under it, the stage is emptied and the
  // verified file unpacked again, which names any real fault of the package.
  bool UnpackedBeside() {
    if (!beside_ || !beside_->Overlapped()) return false;
    const int result = beside_->FinishUnpacking();
    if (result == 0 && !beside_->StartedOver()) return true;
    QV_LOG(CLogWriter::Info, L" unpacking beside the download ended with %d%s; unpacking the downloaded package ",
           result, beside_->StartedOver() ? L" (the download started over)" : L"");
    RemoveTree(work_.stage);
    return false;
  }

  // The downloaded package into the stage.
  bool UnpackFile() {
    PackageHeader header;
    if (!CheckPackage(header)) return false;
    if (!EnoughSpaceFor(header.unpackedSize)) return Fail(kErrorDiskFull);
    if (!platform::CreateFolders(work_.stage)) return Fail(WriteFailureText(platform::GetLastError()));
    return Extract();
  }

  // The package's header: coders the extractor can decode, and the unpacked size.
  bool CheckPackage(PackageHeader& header) {
    std::string why;
    if (auto coders = ReadPackageCoders(packageFile_, why)) {
      if (auto undecodable = UndecodableReason(*coders)) {
        const std::wstring reason = NarrowToWide(*undecodable);
        QV_LOG(CLogWriter::Error, L" the package cannot be unpacked here: %s ", reason.c_str());
        return Fail(kErrorExtract);
      }
    } else {
      const std::wstring reason = NarrowToWide(why);
      QV_LOG(CLogWriter::Info, L" package coders not read (%s); the extractor decides ", reason.c_str());
    }
    const int error = ReadPackageHeader(packageFile_, header);
    if (error == 0) return true;
    QV_LOG(CLogWriter::Error, L" the package cannot be read (error %d) ", error);
    return Fail(kErrorExtract);
  }

  bool EnoughSpaceFor(uint64_t unpackedSize) {
    uint64_t available = 0, total = 0;
    if (!platform::GetDiskFreeSpace(request_.installPath, available, total)) return true;
    if (available >= unpackedSize) return true;
    QV_LOG(CLogWriter::Error, L" %llu bytes to unpack, %llu free on the installation drive ",
           static_cast<unsigned long long>(unpackedSize), static_cast<unsigned long long>(available));
    return false;
  }

  // The observer hears of each entry from the extractor itself, on its writing thread, just
  // before the window's message 2033.
  ExtractProgress ExtractionProgress() {
    return [this](int32_t percent) {
      if (percent >= 50) TestOnlyKillPoint("unpacking");
      observer_.OnExtractProgress(percent);
    };
  }

  bool Extract() {
    const std::string package = WideToNarrow(packageFile_);
    const int result = Extract7zPackage(package.c_str(), work_.stage.c_str(), request_.window, ExtractionProgress());
    return result == 0 || Fail(kErrorExtract);
  }

  bool WriteFolderFiles() {
    for (const FolderFile& file : kFolderFiles) {
      const std::wstring path = work_.stage + file.fileName;
      uint32_t error = 0;
      if (file.type) {
        error = WriteStagedResource(path, platform::FindResource(file.type, file.id));
      } else if (!WriteIconResourceFile(path)) {
        error = platform::GetLastError() ? platform::GetLastError() : platform::ERROR_WRITE_FAULT;
      }
      if (error == 0) continue;
      QV_LOG(CLogWriter::Error, L" cannot write %s (error %u) ", path.c_str(), error);
      return Fail(WriteFailureText(error));
    }
    return true;
  }

  // What the stage holds goes into the manifest; from here on a killed run is undone from it.
  bool RecordStage() {
    auto items = ListStage(work_);
    if (!items) return Fail(kErrorWrite);
    items_ = std::move(*items);
    if (!WriteManifest(work_, items_) || !Journal(InstallPhase::Verified))
      return Fail(WriteFailureText(platform::GetLastError()));
    TestOnlyKillPoint("verified");
    return true;
  }

  bool Journal(InstallPhase phase) {
    record_.phase = phase;
    return WriteJournal(work_, record_);
  }

  bool MoveIntoPlace() {
    if (Cancelled()) return false;
    if (!Journal(InstallPhase::Moving)) return Fail(WriteFailureText(platform::GetLastError()));
    moving_ = true;
    if (!MoveStageIntoPlace(work_, items_)) return Fail(WriteFailureText(platform::GetLastError()));
    if (!Journal(InstallPhase::Moved)) return Fail(WriteFailureText(platform::GetLastError()));
    return true;
  }

  bool Register() {
    if (Cancelled()) return false;
    if (const uint32_t error = RegisterInstalledClient(record_)) return Fail(WriteFailureText(error));
    Journal(InstallPhase::Committed);
    return true;
  }

  // Everything of the run goes; the installation stays as it was before it.
  InstallOutcome RollBack() {
    StopUnpackingBeside();
    bool undone = !moving_ || UndoMoves(work_, items_);
    if (undone) RemoveWork();
    if (cancelled_) {
      QV_LOG(CLogWriter::Info, L" install cancelled; the installation is as it was ");
      observer_.OnCancelled();
      return InstallOutcome::Cancelled;
    }
    observer_.OnFailed(failure_);
    return InstallOutcome::Failed;
  }

  void RemoveWork() {
    platform::DeleteFile(packageFile_);
    if (RemoveTree(work_.root)) ForgetInstallInProgress();
  }

  const InstallRequest& request_;
  OneAtATime observer_;
  CInstallerReportData* report_;
  std::function<void(uint32_t)> pause_;
  const bool checkSignature_;
  const std::atomic<bool>* cancel_;
  const std::wstring packageFile_;
  const std::wstring signatureFile_;  // the package's signature while it is read
  PackageSignatureVerifier signature_;
  SignatureDigest digest_;  // feeds signature_ as the package is written
  const WorkFolder work_;
  JournalRecord record_;
  std::vector<StagedItem> items_;
  bool moving_ = false;     // moves have begun: a rollback undoes them
  bool cancelled_ = false;
  std::wstring failure_;
  int32_t percent_ = 0;  // of the last piece downloaded
  uint32_t packageCrc_ = 0;  // of the package file, as the download wrote it
  const wchar_t* stepText_ = kErrorHttpsDownload;  // what a failure of the current step shows
  // The unpacking beside the download: stopped and joined before the observer goes.
  std::unique_ptr<UnpackingDownload> beside_;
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
  const std::wstring inFolder = JoinPath(WorkFolder(installPath).root, kPackageFileName);
  if (NarrowsToAnsi(inFolder)) return inFolder;
  const std::wstring inTemp = JoinPath(platform::GetTempPath(), kWorkFolderName);
  return NarrowsToAnsi(inTemp) ? inTemp : inFolder;
}

bool LaunchClient(const std::wstring& installPath, const std::wstring& clientExe) {
  return platform::ShellExecute(L"open", installPath + clientExe, L"", L"", platform::SW_SHOW) >
         32;
}
