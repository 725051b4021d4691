/*
 * Runs the extractor on a thread of its own over a GrowingPackage, and drives the download that
 * feeds it. UnpackingDownload::Run makes its checks first: the package fetched ahead, the verdict,
 * the stage, and the thread starting. Each check that fails before the thread runs falls back to a
 * plain download and leaves the reason in why_. The arrival watcher joins the request only once
 * the extractor runs, so the package hears of bytes and of a start-over only while someone reads
 * it.
 */
#include "engine/OverlappedUnpack.h"

#include <system_error>

#include "engine/Extract7zPackage.h"
#include "http/PackageRange.h"
#include "platform/system/File.h"

OverlappedUnpack::~OverlappedUnpack() {
  if (!thread_.joinable()) return;
  // Cancel comes before join: an extractor waiting for bytes wakes at its next read and ends,
  // instead of holding the join forever.
  Cancel();
  thread_.join();
}

bool OverlappedUnpack::Start() {
  try {
    // The thread writes result_; Join reads it only after joining, so the read sees the write.
    thread_ = std::thread([this] { result_ = Extract7zPackage(package_, folder_.c_str(), window_, progress_); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

int OverlappedUnpack::Join() {
  if (thread_.joinable()) thread_.join();
  return result_;
}

DownloadResult UnpackingDownload::Run() {
  const PackageAddress address = request_.address;
  const bool httpsFirst = request_.httpsFirst;
  PackageAhead ahead = FetchPackageAhead(
      request_.target, [&address, httpsFirst](uint64_t first, uint64_t last, const httplib::Headers& headers) {
        return comm::fetch_package_range(address, httpsFirst, first, last, headers);
      });
  rangeRequests_ = ahead.rangeRequests;
  if (!ahead.package) {
    why_ = ahead.why;
    return download_package(request_);
  }
  const Verdict verdict = accept_ ? accept_(*ahead.package, ahead.header) : Verdict::Unpack;
  if (verdict == Verdict::Refuse) {
    refused_ = true;
    return {};
  }
  if (verdict == Verdict::DownloadOnly) {
    why_ = "the package is to be checked whole before it is unpacked";
    return download_package(request_);
  }
  if (!platform::CreateFolders(stage_)) {
    why_ = "the stage cannot be made";
    return download_package(request_);
  }
  // package_ is declared before arrival_ and unpack_, so it is destroyed after them: the extractor
  // has been joined before the package it reads goes away.
  package_ = std::move(ahead.package);
  arrival_ = std::make_unique<PackageArrival>(*package_);
  auto unpack = std::make_unique<OverlappedUnpack>(*package_, stage_, window_, progress_);
  if (!unpack->Start()) {
    why_ = "no thread for the extractor";
    return download_package(request_);
  }
  unpack_ = std::move(unpack);
  request_.watchers.push_back(arrival_.get());
  request_.flushEvery = PackageArrival::kFlushEvery;
  DownloadResult result = download_package(request_);
  arrival_->End(result.Succeeded());
  return result;
}
