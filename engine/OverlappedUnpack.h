// Unpacking the package beside its download: the extractor runs on a thread of its own over the
// package as it arrives (GrowingPackage.h) while the download writes it, so that the install
// takes the time of the slower half instead of the sum of both.
//
//   OverlappedUnpack unpack(package, stageFolder, window);
//   PackageArrival arrival(package);           // the download's watcher (flushEvery: kFlushEvery)
//   unpack.Start();
//   DownloadResult result = download_package(request with arrival);
//   arrival.End(result.Succeeded());           // readers no longer wait
//   int extracted = unpack.Join();             // the extractor's result
//
// The download's file is announced to the package as it reaches the system; a download that
// starts the file over cancels the package (what was unpacked may not match the new bytes): the
// extractor ends with an error at its next read, and the caller unpacks the verified file
// afterwards instead. Destroyed while the extractor runs, an OverlappedUnpack cancels the package
// and waits for it.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/Extract7zPackage.h"
#include "engine/GrowingPackage.h"
#include "engine/PackageAhead.h"
#include "http/HttpLibDownLoad.h"
#include "platform/window/Window.h"

class PackageArrival : public DownloadWatcher {
 public:
  // How often the download flushes the file for the extractor: a waiting reader wakes for no
  // less, and fewer flushes keep the download's writes large.
  static constexpr uint64_t kFlushEvery = GrowingPackage::kMinWakeBytes;

  explicit PackageArrival(GrowingPackage& package) : package_(package) {}
  void OnFileBytes(uint64_t bytes) override { package_.Arrived(bytes); }
  void OnStartOver() override {
    startedOver_ = true;
    package_.Cancel();
  }
  // The download has ended: complete (every byte in the file) or not.
  void End(bool complete) {
    if (complete) package_.Complete();
    else package_.Fail();
  }
  bool StartedOver() const { return startedOver_; }

 private:
  GrowingPackage& package_;
  bool startedOver_ = false;
};

class OverlappedUnpack {
 public:
  // folder: where the entries go (it must exist); window and progress: hear of each entry
  // (Extract7zPackage.h).
  OverlappedUnpack(GrowingPackage& package, std::wstring folder, platform::WindowHandle window,
                   ExtractProgress progress = {})
      : package_(package), folder_(std::move(folder)), window_(window), progress_(std::move(progress)) {}
  ~OverlappedUnpack();
  OverlappedUnpack(const OverlappedUnpack&) = delete;
  OverlappedUnpack& operator=(const OverlappedUnpack&) = delete;

  // Starts the extractor's thread; false when no thread could be had (nothing runs then).
  bool Start();
  // Waits for the extractor; its result (Extract7zPackage.h), or 1 when it never ran.
  int Join();
  // The extractor stops at its next read.
  void Cancel() { package_.Cancel(); }

 private:
  GrowingPackage& package_;
  const std::wstring folder_;
  platform::WindowHandle window_;
  const ExtractProgress progress_;
  std::thread thread_;
  int result_ = 1;
};

// The install's download with the unpacking beside it, when the package allows it:
//
//   UnpackingDownload download(request, stageFolder, window, progress, accept);
//   DownloadResult result = download.Run();   // the start and end first, then the body
//   ... check the download and its CRC-32; on a failure: download.StopUnpacking()
//   int unpacked = download.FinishUnpacking();  // 0 when the stage holds the whole package
//
// Run fetches the package's start and end ahead (PackageAhead.h). When that does not work out,
// it downloads the package as before and Overlapped() is false (Why() says why): the caller
// unpacks the file afterwards. Otherwise `accept` is asked with the package (its head and tail
// in hand) and what its end header told: Unpack goes on; DownloadOnly downloads it as before
// (the caller unpacks the file afterwards, and decides about it then); Refuse ends Run before the
// body is fetched (Refused(); the result is an empty success). Then the extractor starts on the
// stage and the body is downloaded beside it. Nothing is moved anywhere: the stage is the
// caller's.
class UnpackingDownload {
 public:
  enum class Verdict { Unpack, DownloadOnly, Refuse };
  using Accept = std::function<Verdict(GrowingPackage& package, const PackageHeaderAhead& header)>;

  UnpackingDownload(DownloadRequest request, std::wstring stage, platform::WindowHandle window,
                    ExtractProgress progress, Accept accept)
      : request_(std::move(request)),
        stage_(std::move(stage)),
        window_(window),
        progress_(std::move(progress)),
        accept_(std::move(accept)) {}

  DownloadResult Run();
  bool Overlapped() const { return unpack_ != nullptr; }
  bool Refused() const { return refused_; }
  const std::string& Why() const { return why_; }
  int RangeRequests() const { return rangeRequests_; }
  // The extractor's result once it has ended; 1 when nothing was unpacked beside the download.
  int FinishUnpacking() { return unpack_ ? unpack_->Join() : 1; }
  // Stops the extractor at its next read and waits for it.
  void StopUnpacking() {
    if (!unpack_) return;
    unpack_->Cancel();
    unpack_->Join();
  }
  // The download started the file over: what was unpacked beside it no longer counts.
  bool StartedOver() const { return arrival_ && arrival_->StartedOver(); }

 private:
  DownloadRequest request_;
  const std::wstring stage_;
  platform::WindowHandle window_;
  ExtractProgress progress_;
  Accept accept_;
  std::unique_ptr<GrowingPackage> package_;
  std::unique_ptr<PackageArrival> arrival_;
  std::unique_ptr<OverlappedUnpack> unpack_;
  bool refused_ = false;
  std::string why_;
  int rangeRequests_ = 0;
};
