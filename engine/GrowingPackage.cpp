/*
 * Serves reads of a package from three sources under one mutex: the head and tail fetched ahead
 * into memory, and the file the download writes, up to the bytes announced by Arrived. The
 * download calls AddHead, AddTail and Arrived, then Complete, Fail or Cancel, and each call that
 * can unblock a reader notifies the condition variable. A Reader asks Locate where its position
 * lies, then copies from memory or reads through its own file handle. It sleeps inside Locate
 * while its byte is nowhere in hand and the package is still growing.
 */
#include "engine/GrowingPackage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kDownloadFailed = "the package download ended before this part of it arrived";
constexpr const char* kCancelled = "the install was cancelled";
constexpr const char* kNotInHand = "this part of the package has not been fetched yet";
constexpr const char* kUnreadable = "can not read the package";

}  // namespace

// The wake step is a sixteenth of the size, held between 64 KiB and 1 MiB. A 43 MiB package gives
// about 2.7 MiB, cut to 1 MiB; a 512 KiB package gives 32 KiB, raised to 64 KiB. A tailOffset_
// equal to the size means no tail.
GrowingPackage::GrowingPackage(std::wstring file, uint64_t size)
    : file_(std::move(file)),
      size_(size),
      wakeBytes_(std::clamp(size / 16, kMinWakeBytes, kMaxWakeBytes)),
      tailOffset_(size) {}

bool GrowingPackage::AddHead(std::string bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (head_ || bytes.empty() || bytes.size() > size_) return false;
  head_ = std::make_shared<const std::string>(std::move(bytes));
  arrived_.notify_all();
  return true;
}

bool GrowingPackage::AddTail(uint64_t offset, std::string bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A piece must end exactly where the tail in hand starts, or at the package's end for the first
  // piece. With size 1000 and a tail from 900, only offset 800 with 100 bytes fits, and those
  // bytes go in front to form one string for 800 to 999.
  if (bytes.empty() || offset > tailOffset_ || bytes.size() != tailOffset_ - offset) return false;
  if (tail_) bytes += *tail_;
  tail_ = std::make_shared<const std::string>(std::move(bytes));
  tailOffset_ = offset;
  arrived_.notify_all();  // a reader may wait for bytes that now lie in the tail
  return true;
}

void GrowingPackage::Arrived(uint64_t bytesFromStart) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clamped to the size and never lowered. Readers are woken only once the threshold they
  // registered is reached; the threshold is then cleared so the next waiter sets its own.
  arrivedBytes_ = std::max(arrivedBytes_, std::min(bytesFromStart, size_));
  if (arrivedBytes_ >= wakeAt_) {
    wakeAt_ = UINT64_MAX;
    arrived_.notify_all();
  }
}

void GrowingPackage::Complete() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::Growing) return;
  state_ = arrivedBytes_ == size_ ? State::Complete : State::Failed;
  arrived_.notify_all();
}

void GrowingPackage::Fail() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::Growing) return;
  state_ = State::Failed;
  arrived_.notify_all();
}

void GrowingPackage::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = State::Cancelled;
  arrived_.notify_all();
}

GrowingPackage::State GrowingPackage::CurrentState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

uint64_t GrowingPackage::ArrivedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return arrivedBytes_;
}

uint64_t GrowingPackage::TailOffset() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tailOffset_;
}

GrowingPackage::Span GrowingPackage::InHand(uint64_t position) const {
  Span span;
  // Order matters here. A cancel wins over any bytes in hand. The tail serves its whole range, and
  // the head serves only bytes the file does not yet hold. The file serves up to the tail's start,
  // so fileBytes is never 0 on that branch. An empty span with no error means wait.
  if (state_ == State::Cancelled) {
    span.error = kCancelled;
  } else if (tail_ && position >= tailOffset_) {
    span.tail = tail_;
    span.tailOffset = tailOffset_;
  } else if (head_ && position < head_->size() && position >= arrivedBytes_) {
    span.tail = head_;
  } else if (position < arrivedBytes_) {
    span.fileBytes = std::min(arrivedBytes_, tailOffset_) - position;
  } else if (state_ != State::Growing) {
    span.error = kDownloadFailed;
  }
  return span;
}

GrowingPackage::Span GrowingPackage::Locate(uint64_t position, bool wait,
                                            const std::function<void()>& beforeWait) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Without a callback the reader counts as already told. With one, the callback runs once per
  // Locate, outside the lock.
  bool told = !beforeWait;
  for (;;) {
    Span span = InHand(position);
    if (span.tail || span.fileBytes || span.error) return span;
    if (!wait) {
      span.error = kNotInHand;
      return span;
    }
    if (!told) {
      told = true;
      lock.unlock();
      beforeWait();
      lock.lock();
      continue;  // the bytes may have come meanwhile
    }
    // Woken for a useful amount, not for every piece: the rest of the package up to the tail,
    // or WakeBytes() past the position, whichever comes first.
    uint64_t need = std::min({position + wakeBytes_, tailOffset_, size_});
    // With WakeBytes 64 KiB, position 100000 and a tail from 120000, need is 120000. The least
    // need among waiters is kept, and a wake without the bytes loops back to InHand.
    wakeAt_ = std::min(wakeAt_, need);
    arrived_.wait(lock);
  }
}

int64_t GrowingPackage::Reader::Read(void* buffer, size_t size) {
  if (position_ >= package_->Size() || size == 0) return 0;
  Span span = package_->Locate(position_, wait_, beforeWait_);
  if (span.error) {
    error_ = span.error;
    // Only a reader that does not wait records where it missed, and only its first miss.
    if (!wait_ && missing_ < 0) missing_ = static_cast<int64_t>(position_);
    return -1;
  }
  if (span.tail) {
    // The head comes with tailOffset 0, so the same arithmetic copies from head or tail, never
    // past the string's end.
    size_t from = static_cast<size_t>(position_ - span.tailOffset);
    size_t n = std::min(size, span.tail->size() - from);
    std::memcpy(buffer, span.tail->data() + from, n);
    position_ += n;
    return static_cast<int64_t>(n);
  }
  // Capped at fileBytes, so the file is never read past what has arrived or into the tail's range.
  return ReadFile(buffer, std::min<uint64_t>(size, span.fileBytes));
}

int64_t GrowingPackage::Reader::ReadFile(void* buffer, uint64_t size) {
  if (!file_) {
    // Shared for reading and writing: the download still writes the file.
    file_ = platform::File::Open(package_->FilePath(), platform::GENERIC_READ, 1 | 2,
                                 platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
    filePosition_ = UINT64_MAX;
  }
  // Seeks only when the reader has moved since the last file read. A failed seek leaves the
  // position unknown, and the read below then fails.
  if (file_ && filePosition_ != position_) {
    filePosition_ = file_.Seek(static_cast<int64_t>(position_), 0) ? position_ : UINT64_MAX;
  }
  uint32_t got = 0;
  uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
  if (!file_ || filePosition_ == UINT64_MAX || !file_.Read(buffer, want, &got) || got == 0) {
    // The file holds less than the download announced: it was cut or replaced under us.
    error_ = kUnreadable;
    return -1;
  }
  position_ += got;
  filePosition_ += got;
  return got;
}

bool GrowingPackage::Reader::Seek(int64_t offset, int whence, int64_t& position) {
  int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<int64_t>(position_)
                                               : static_cast<int64_t>(package_->Size());
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return false;
  position_ = static_cast<uint64_t>(base + offset);
  position = base + offset;
  return true;
}
