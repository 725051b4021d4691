// The client package while it is still being downloaded, as the extractor reads it: unpacking
// runs beside the download instead of after it.
//
// A 7z package is read in a fixed way: its first bytes (the 32-byte start header), then its end
// header at the very end of the file, then everything from byte 32 on, in order. So the download
// fetches the end of the package first (SetTail: kept here, in memory) and then writes the file
// from its start, telling after each piece how many bytes from the start are in the file
// (Arrived). A reader is served from what is in hand -- the file's beginning up to what has
// arrived, the head and the tail -- and waits when it catches up with the download, until enough bytes
// are there or the download has ended.
//
// The download ends with Complete (every byte arrived) or Fail. Each wakes every waiting reader;
// after Fail a reader that needs a byte not in hand gets an error instead of waiting, so a reader
// never waits for ever as long as the download ends one way or another (a GrowingPackageFeed
// fails the package when the downloading code leaves without saying how it ended). Bytes the
// download has announced stay readable after Fail. Cancel, at any time, even after Complete,
// makes every later read fail: the unpacking stops at its next read (the install was cancelled,
// or the download started the file over and what was read may not match it any more).
//
// The writer must have handed the bytes to the system (written, not held in a buffer of its
// own) before it calls Arrived: readers read the file through handles of their own.
//
// A reader made with `waitForDownload` false never waits: a read of a byte not in hand fails at
// once and the reader remembers where (MissingOffset). That is how the end header is read before
// the body download starts, and how the download learns which part of the tail it still lacks.
//
// Threads: one writer and any number of readers, each reader used by one thread at a time;
// every call of the package is safe from any thread. Waiting readers sleep on a condition
// variable and are woken only once a useful amount of bytes (WakeBytes(), or the rest of the
// package) has arrived, not for every piece.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/system/File.h"

class GrowingPackage {
 public:
  enum class State { Growing, Complete, Failed, Cancelled };

  // A waiting reader wakes once WakeBytes() past its position are in hand (or the rest): a
  // sixteenth of the package, between these bounds. On a link slower than the decoder, larger
  // steps let it decode in longer runs with fewer sleeps, each of which costs it its warm caches
  // (about 4 % of the install's processor time on a 43 MiB package at 100 Mbit/s, against
  // 64 KiB steps), while the unpacking left after the last byte arrives stays at one step; a
  // small package still unpacks in small steps beside its download.
  static constexpr uint64_t kMinWakeBytes = 64 * 1024;
  static constexpr uint64_t kMaxWakeBytes = 1024 * 1024;

  // file: the package file the download writes (a Windows path); size: the package's size.
  GrowingPackage(std::wstring file, uint64_t size);
  GrowingPackage(const GrowingPackage&) = delete;
  GrowingPackage& operator=(const GrowingPackage&) = delete;

  uint64_t Size() const { return size_; }
  uint64_t WakeBytes() const { return wakeBytes_; }
  const std::wstring& FilePath() const { return file_; }

  // ---- the download's side ----
  // The package's first bytes, fetched ahead (the start header): served from memory, so that
  // the end header can be read before the download has written anything. False when a head is
  // in hand already or `bytes` is empty or longer than the package.
  bool AddHead(std::string bytes);
  // The bytes from `offset` to the end of the package, fetched ahead. A first tail must end at
  // the package's end; a later one must end where the tail in hand begins (it extends it
  // toward the start). False, and nothing kept, otherwise.
  bool AddTail(uint64_t offset, std::string bytes);
  // Bytes 0 to bytesFromStart - 1 are in the file. Never goes back; beyond Size() is held at it.
  void Arrived(uint64_t bytesFromStart);
  // Every byte has arrived; when fewer than Size() have, the package has failed instead.
  void Complete();
  void Fail();
  // No more reads, whatever is in hand.
  void Cancel();

  // ---- what readers and the pipeline see ----
  State CurrentState() const;
  uint64_t ArrivedBytes() const;
  uint64_t TailOffset() const;  // Size() while no tail is in hand

  class Reader {
   public:
    Reader(Reader&&) = default;
    // Up to `size` bytes at the position, which moves past them: more than 0; 0 at the end of
    // the package; -1 when the bytes cannot be had (ErrorText says why).
    int64_t Read(void* buffer, size_t size);
    // whence: 0 begin, 1 current, 2 end. Never waits; a position beyond the end reads as the
    // end. False for a negative position.
    bool Seek(int64_t offset, int whence, int64_t& position);
    uint64_t Position() const { return position_; }
    const char* ErrorText() const { return error_; }
    // The first position a reader that does not wait wanted and did not find in hand; -1 when
    // none.
    int64_t MissingOffset() const { return missing_; }
    // Called on the reader's thread each time it is about to wait for the download (not under
    // any lock), so that its user can hand on what it holds before it sleeps.
    void SetBeforeWait(std::function<void()> beforeWait) { beforeWait_ = std::move(beforeWait); }

   private:
    friend class GrowingPackage;
    Reader(GrowingPackage& package, bool waitForDownload) : package_(&package), wait_(waitForDownload) {}
    int64_t ReadFile(void* buffer, uint64_t size);

    GrowingPackage* package_;
    bool wait_;
    platform::File file_;  // opened at the first read from the file
    uint64_t position_ = 0;
    uint64_t filePosition_ = UINT64_MAX;  // where the handle stands
    const char* error_ = "";
    int64_t missing_ = -1;
    std::function<void()> beforeWait_;
  };
  Reader OpenReader(bool waitForDownload = true) { return Reader(*this, waitForDownload); }

 private:
  // Where the bytes at `position` are found: in the tail (tail set), in the file (fileBytes > 0),
  // or nowhere (neither; `error` says why).
  struct Span {
    std::shared_ptr<const std::string> tail;  // or the head, with tailOffset 0
    uint64_t tailOffset = 0;
    uint64_t fileBytes = 0;
    const char* error = nullptr;
  };
  Span Locate(uint64_t position, bool wait, const std::function<void()>& beforeWait);
  Span InHand(uint64_t position) const;  // under the lock

  const std::wstring file_;
  const uint64_t size_;
  const uint64_t wakeBytes_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  State state_ = State::Growing;
  uint64_t arrivedBytes_ = 0;
  std::shared_ptr<const std::string> head_;  // bytes from 0 on
  std::shared_ptr<const std::string> tail_;  // bytes from tailOffset_ to the end
  uint64_t tailOffset_;
  uint64_t wakeAt_ = UINT64_MAX;  // the least arrival a waiting reader needs
};

// The download's hold on a growing package: whichever way the downloading code leaves, the
// package ends. Destroyed before Complete or Cancel, it fails the package.
class GrowingPackageFeed {
 public:
  explicit GrowingPackageFeed(GrowingPackage& package) : package_(package) {}
  ~GrowingPackageFeed() {
    if (package_.CurrentState() == GrowingPackage::State::Growing) package_.Fail();
  }
  GrowingPackageFeed(const GrowingPackageFeed&) = delete;
  GrowingPackageFeed& operator=(const GrowingPackageFeed&) = delete;
  GrowingPackage& operator*() const { return package_; }
  GrowingPackage* operator->() const { return &package_; }

 private:
  GrowingPackage& package_;
};
