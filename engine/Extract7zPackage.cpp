#include "engine/Extract7zPackage.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/ArchiveErrors.h"
#include "engine/GrowingPackage.h"
#include "platform/system/Error.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"
#include "platform/system/Thread.h"
#include "platform/system/ThreadLocale.h"

namespace {

// Besides the decoder's error numbers (ArchiveErrors.h): set by us when the archive is refused
// before anything is written; its message is printed where it is found.
constexpr int REFUSED = -1;
// Set by us when the package file cannot be opened for reading.
constexpr int NOT_OPENED = -2;

constexpr uint32_t kReadBlock = 256 * 1024;

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// ---- the package as libarchive reads it ---------------------------------------------------

// A finished package file, or a package still being downloaded (its reader waits for the bytes).
struct Source {
  platform::File file;
  std::optional<GrowingPackage::Reader> growing;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kReadBlock);
};

la_ssize_t ReadPackage(archive* a, void* data, const void** block) {
  auto* source = static_cast<Source*>(data);
  *block = source->buffer.data();
  if (source->growing) {
    int64_t got = source->growing->Read(source->buffer.data(), kReadBlock);
    if (got < 0) archive_set_error(a, EIO, "%s", source->growing->ErrorText());
    return got < 0 ? -1 : static_cast<la_ssize_t>(got);
  }
  uint32_t got = 0;
  if (!source->file.Read(source->buffer.data(), kReadBlock, &got)) {
    archive_set_error(a, EIO, "can not read the package");
    return -1;
  }
  return got;
}

la_int64_t SeekPackage(archive* a, void* data, la_int64_t offset, int whence) {
  auto* source = static_cast<Source*>(data);
  int64_t position = 0;
  int from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
  bool moved = source->growing ? source->growing->Seek(offset, from, position)
                               : source->file.Seek(offset, from, &position);
  if (!moved) {
    archive_set_error(a, EIO, "can not read the package");
    return ARCHIVE_FATAL;
  }
  return position;
}

la_int64_t SkipPackage(archive* a, void* data, la_int64_t request) {
  return SeekPackage(a, data, request, SEEK_CUR) < 0 ? 0 : request;
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Where a pass reads the package from: a file by its path, or a package still arriving.
struct Origin {
  std::wstring path;
  GrowingPackage* growing = nullptr;
  bool wait = true;  // for the growing package's bytes still to come
};

// One pass over the package. The source outlives the archive that reads from it.
class Package {
 public:
  // False when the file cannot be opened for reading.
  bool Open(const Origin& origin) {
    if (origin.growing) {
      source_.growing.emplace(origin.growing->OpenReader(origin.wait));
      return true;
    }
    source_.file = platform::File::Open(origin.path, platform::GENERIC_READ, 1, platform::OPEN_EXISTING,
                                        platform::FILE_ATTRIBUTE_NORMAL);
    return source_.file.IsValid();
  }
  // True when libarchive accepted the file as a 7z archive.
  bool OpenArchive() {
    reader_.reset(archive_read_new());
    if (!reader_) return false;
    archive* a = reader_.get();
    archive_read_support_format_7zip(a);
    archive_read_set_read_callback(a, ReadPackage);
    archive_read_set_seek_callback(a, SeekPackage);
    archive_read_set_skip_callback(a, SkipPackage);
    archive_read_set_callback_data(a, &source_);
    return archive_read_open1(a) == ARCHIVE_OK;
  }
  archive* Reader() const { return reader_.get(); }
  // For a growing package: called before the reader waits for the download.
  void SetBeforeWait(std::function<void()> beforeWait) {
    if (source_.growing) source_.growing->SetBeforeWait(std::move(beforeWait));
  }
  // Why a growing package could not give the bytes a read wanted; null when it always could.
  const char* SourceFailure() const {
    return source_.growing && *source_.growing->ErrorText() ? source_.growing->ErrorText() : nullptr;
  }
  // Where a growing package's reader that does not wait found a gap; -1 when none.
  int64_t MissingOffset() const { return source_.growing ? source_.growing->MissingOffset() : -1; }

 private:
  Source source_;
  std::unique_ptr<archive, ArchiveCloser> reader_;
};

// Turns what libarchive says into the decoder's error numbers.
int ErrorNumber(archive* a) {
  if (!a) return SZ_ERROR_MEM;  // the reader itself could not be made
  const char* text = archive_error_string(a);
  return DecoderErrorNumber(archive_errno(a), text ? text : "");
}

// ---- entries ------------------------------------------------------------------------------

struct Entry {
  std::wstring name;  // as stored, "/" or "\" between its parts
  bool folder = false;
  bool readOnly = false;
  bool executable = false;  // the stored mode marks it as a program
  uint64_t size = 0;        // unpacked bytes, as the header gives them
};

std::vector<std::wstring> Components(const std::wstring& name) {
  std::vector<std::wstring> parts(1);
  for (wchar_t c : name) {
    if (platform::IsPathSeparator(c)) parts.emplace_back();
    else parts.back().push_back(c);
  }
  return parts;
}

// Why the entry name could reach outside the output folder; nothing when it cannot.
std::optional<std::string> UnsafeName(const std::wstring& name) {
  if (name.empty()) return "entry without a name";
  if (platform::IsPathSeparator(name[0])) return "absolute entry name";
  if (name.size() >= 2 && name[1] == L':') return "absolute entry name";
  for (const auto& part : Components(name))
    if (part == L"..") return "entry name climbs out of the output folder";
  return std::nullopt;
}

// Whether writing the entry would pass through a link standing in the output folder: any
// folder on its way, or the entry itself when it is a folder. A file standing as a link is
// replaced, not followed, so it does not count. `checked` holds the folders found safe so far,
// so that each folder is looked at once however many entries it holds.
bool ThroughLink(const std::wstring& outputFolder, const Entry& entry, std::unordered_set<std::wstring>& checked) {
  auto parts = Components(entry.name);
  std::wstring path = outputFolder;
  size_t last = entry.folder ? parts.size() : parts.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    if (parts[i].empty()) continue;
    path += parts[i];
    if (checked.insert(path).second && platform::IsLinkAttributes(platform::GetFileAttributes(path)))
      return true;
    path += L"\\";
  }
  return false;
}

// The name as the archive stores it: libarchive adds a "/" to folder names, which the trace
// adds itself.
std::wstring EntryName(archive_entry* e) {
  std::wstring name;
  if (const wchar_t* wide = archive_entry_pathname_w(e))
    name = wide;
  else if (const char* utf8 = archive_entry_pathname_utf8(e))
    name = platform::FromUtf8(utf8);
  if (archive_entry_filetype(e) == AE_IFDIR)
    while (!name.empty() && platform::IsPathSeparator(name.back())) name.pop_back();
  return name;
}

// Reads the whole list and checks it. Returns SZ_OK, an error number, or REFUSED after printing
// why the archive is refused.
// Without an output folder (headerOnly) the links standing in a folder are not looked for.
int ScanEntries(Package& package, const std::wstring& outputFolder, std::vector<Entry>& entries,
                bool headerOnly = false) {
  archive* a = package.Reader();
  archive_entry* e = nullptr;
  std::unordered_set<std::wstring> checked;
  int r;
  while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    Entry entry;
    entry.name = EntryName(e);
    std::string shown = platform::ToUtf8(entry.name);
    if (auto why = UnsafeName(entry.name)) {
      Print("\nERROR: refusing the archive: " + *why + ": \"" + shown + "\"\n");
      return REFUSED;
    }
    mode_t type = archive_entry_filetype(e);
    if (type == AE_IFLNK || archive_entry_hardlink(e) || archive_entry_symlink(e)) {
      Print("\nERROR: refusing the archive: entry is a link: \"" + shown + "\"\n");
      return REFUSED;
    }
    if (type != AE_IFREG && type != AE_IFDIR) {
      Print("\nERROR: refusing the archive: entry is neither a file nor a folder: \"" + shown + "\"\n");
      return REFUSED;
    }
    entry.folder = type == AE_IFDIR;
    entry.readOnly = !(archive_entry_perm(e) & 0222);
    entry.executable = (archive_entry_perm(e) & 0111) != 0;
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0)
      entry.size = static_cast<uint64_t>(archive_entry_size(e));
    if (!headerOnly && ThroughLink(outputFolder, entry, checked)) {
      Print("\nERROR: refusing the archive: a link in the output folder stands on the way of \"" +
            shown + "\"\n");
      return REFUSED;
    }
    entries.push_back(std::move(entry));
  }
  return r == ARCHIVE_EOF ? SZ_OK : ErrorNumber(a);
}

// ---- writing ------------------------------------------------------------------------------

// Most names are plain ASCII, which every ANSI code page keeps as it is; only the others are
// converted, character by character.
std::string OemName(const std::wstring& name) {
  std::string out;
  if (std::all_of(name.begin(), name.end(), [](wchar_t c) { return c > 0 && c < 0x80; }))
    return std::string(name.begin(), name.end());
  for (wchar_t c : name) {
    std::string one;
    if (platform::WideToMultiByte(platform::CP_OEMCP, std::wstring_view(&c, 1), one) && !one.empty())
      out += one;
    else
      out.push_back('_');
  }
  return out;
}

// The folders of one run: those already made (each is made once however many entries name
// it) and those that did not exist before the run, which hold nothing but what this run wrote.
struct Folders {
  std::unordered_set<std::wstring> made;
  std::unordered_set<std::wstring> fresh;
  std::vector<std::wstring> freshInOrder;  // parents before their children
  // Files written by this run, by the hash of their path: a package of many small files would
  // otherwise hold every path in memory. Two paths with the same hash only cost a needless
  // look at the destination.
  std::unordered_set<size_t> written;

  void Make(const std::wstring& path) {
    if (made.insert(path).second && platform::CreateFolder(path)) {
      fresh.insert(path);
      freshInOrder.push_back(path);
    }
  }
  // After a failed run: removes the folders this run made that hold nothing, children first.
  // Folders that were there before, and those holding files of this run, stay.
  void RemoveEmptyFresh() const {
    for (auto it = freshInOrder.rbegin(); it != freshInOrder.rend(); ++it) platform::RemoveFolder(*it);
  }
  // Whether nothing can stand at the file's place yet: its folder is new and the archive has
  // not written this name before.
  bool Untouched(const std::wstring& file) const {
    size_t slash = file.rfind(L'\\');
    return slash != std::wstring::npos && fresh.count(file.substr(0, slash)) && !written.count(Hash(file));
  }
  void Written(const std::wstring& file) { written.insert(Hash(file)); }
  static size_t Hash(const std::wstring& file) { return std::hash<std::wstring>{}(file); }
};

// Creates the folders named in the entry's name below the output folder; failures show later,
// when the file cannot be created.
void CreateEntryFolders(const std::wstring& outputFolder, const std::wstring& name, Folders& folders) {
  std::wstring path = outputFolder;
  for (wchar_t c : name) {
    if (platform::IsPathSeparator(c)) {
      folders.Make(path);
      path.push_back(L'\\');
    } else {
      path.push_back(c);
    }
  }
}

std::wstring Destination(const std::wstring& outputFolder, const std::wstring& name) {
  std::wstring path = outputFolder + name;
  for (size_t i = outputFolder.size(); i < path.size(); ++i)
    if (path[i] == L'/') path[i] = L'\\';
  return path;
}

// A link standing where the file goes is removed, never written through or renamed onto.
void RemoveLinkAt(const std::wstring& path) {
  if (platform::IsLinkAttributes(platform::GetFileAttributes(path))) platform::DeleteFile(path);
}

// A new file beside path, under a name nothing uses yet. An existing file is never opened for
// writing: the new content is moved over it once complete, so that a hard link to a file
// outside the folder, a read-only file or a file in use is replaced, not modified.
platform::File CreateBeside(const std::wstring& path, std::wstring& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The name keeps its ending: a program's new file is made runnable like the old one.
    size_t slash = path.rfind(L'\\') + 1;
    temporary = path.substr(0, slash) + L".qvnew" + std::to_wstring(attempt) + L"-" + path.substr(slash);
    platform::File file = platform::File::Open(temporary, platform::GENERIC_WRITE, 0,
                                               platform::CREATE_NEW, platform::FILE_ATTRIBUTE_NORMAL);
    if (file) return file;
    if (platform::GetLastError() != platform::ERROR_FILE_EXISTS) break;
  }
  temporary.clear();
  return {};
}

bool WriteAt(platform::File& file, int64_t& position, const void* data, size_t size, int64_t offset) {
  if (offset != position && !file.Seek(offset, 0, &position)) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t left = size; left > 0;) {
    uint32_t piece = left > 0x40000000 ? 0x40000000 : static_cast<uint32_t>(left);
    uint32_t written = 0;
    if (!file.Write(bytes, piece, &written) || written != piece) return false;
    bytes += piece;
    left -= piece;
  }
  position = offset + static_cast<int64_t>(size);
  return true;
}

// What the decoding side hands to the writing side, in archive order: an entry begins (for a
// file, once its first block has decoded), the file's bytes, the file's end, or the end of the
// run with the decoder's error number.
struct Piece {
  enum class Kind { Entry, Data, End, Stop };
  Kind kind = Kind::Stop;
  size_t entry = 0;    // Entry: index in the list
  int error = SZ_OK;   // Entry: not a byte of the file could be decoded; Stop: why the run ends
  int64_t offset = 0;  // Data: where the bytes go in the file
  size_t size = 0;     // Data
};

// Everything the run does to the output folder, the trace and the window, entry by entry in
// archive order. It shares nothing with the decoding side but the pieces it is handed, so it
// can run on a thread of its own.
class EntryWriter {
 public:
  EntryWriter(const std::wstring& outputFolder, const std::vector<Entry>& entries, platform::WindowHandle window,
              const ExtractProgress& progress)
      : outputFolder_(outputFolder), entries_(entries), window_(window), progress_(progress) {}

  // Takes the next piece; false once the run has ended, Error() telling why.
  bool Take(const Piece& piece, const unsigned char* data) {
    switch (piece.kind) {
      case Piece::Kind::Entry: return Begin(piece.entry, piece.error);
      case Piece::Kind::Data: return Write(piece, data);
      case Piece::Kind::End: return EndFile();
      case Piece::Kind::Stop: break;
    }
    return Fail(piece.error);
  }
  int Error() const { return error_; }
  // After a failed run: the empty folders it made go again.
  void RemoveEmptyFolders() const { folders_.RemoveEmptyFresh(); }

 private:
  bool Begin(size_t index, int error) {
    const Entry& entry = entries_[index];
    Announce(index);
    if (error) return Fail(error);
    current_ = index;
    path_ = Destination(outputFolder_, entry.name);
    CreateEntryFolders(outputFolder_, entry.name, folders_);
    if (!entry.folder) return OpenFile();
    folders_.Make(path_);
    Print("\n");
    return true;
  }

  // The caller, the window and the trace hear of an entry before anything of it is written.
  void Announce(size_t index) {
    if (window_ || progress_) {
      double done = static_cast<double>(index) * 100.0 / static_cast<double>(entries_.size());
      if (progress_) progress_(static_cast<int32_t>(done));
      if (window_) platform::SendMessage(window_, WM_EXTRACT_PROGRESS, static_cast<platform::WParam>(done), 0);
    }
    Print("Extracting " + OemName(entries_[index].name));
    if (entries_[index].folder) Print("/");
  }

  // In a folder this run made, nothing can stand at the file's place: it is written there
  // directly. Anywhere else it is written beside its place and moved there at its end.
  bool OpenFile() {
    bool untouched = folders_.Untouched(path_);
    folders_.Written(path_);
    writing_ = path_;
    if (untouched) {
      file_ = platform::File::Open(path_, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS,
                                   platform::FILE_ATTRIBUTE_NORMAL);
    } else {
      file_ = CreateBeside(path_, writing_);
    }
    position_ = 0;
    if (file_) return true;
    Print("\nERROR: can not open output file\n");
    error_ = SZ_ERROR_FAIL;
    return false;
  }

  bool Write(const Piece& piece, const unsigned char* data) {
    if (WriteAt(file_, position_, data, piece.size, piece.offset)) return true;
    Fail(SZ_ERROR_FAIL);
    Print("\nERROR: can not write output file\n");
    return false;
  }

  bool EndFile() {
    file_.Close();
    if (writing_ != path_) {
      RemoveLinkAt(path_);
      if (!platform::ReplaceFileWith(writing_, path_)) {
        platform::DeleteFile(writing_);
        Print("\nERROR: can not open output file\n");
        error_ = SZ_ERROR_FAIL;
        return false;
      }
    }
    // A package made on a host with execute bits marks its programs; one made on Windows does
    // not, and its programs are started by their ".exe" names.
    if (entries_[current_].executable) platform::SetFileExecutable(path_);
    if (entries_[current_].readOnly) platform::SetFileAttributes(path_, platform::FILE_ATTRIBUTE_READONLY);
    Print("\n");
    return true;
  }

  // Ends the run; a file left partly written is removed (the file it was to replace stays).
  bool Fail(int error) {
    if (file_) {
      file_.Close();
      platform::DeleteFile(writing_);
    }
    error_ = error;
    return false;
  }

  const std::wstring& outputFolder_;
  const std::vector<Entry>& entries_;
  platform::WindowHandle window_;
  const ExtractProgress& progress_;
  Folders folders_;
  size_t current_ = 0;
  std::wstring path_;
  std::wstring writing_;  // path_, or the new file beside it that will replace it
  platform::File file_;
  int64_t position_ = 0;
  int error_ = SZ_OK;
};

// Carries the pieces from the decoder to the writer.
class Handoff {
 public:
  virtual ~Handoff() = default;
  // False once the writer has ended the run: the decoder stops there.
  virtual bool Put(const Piece& piece, const void* data = nullptr) = 0;
  // The decoder is about to wait for its input: what it handed over should be written now.
  virtual void Flush() {}
};

// The writer on the decoding thread itself, straight from libarchive's blocks.
class DirectHandoff : public Handoff {
 public:
  explicit DirectHandoff(EntryWriter& writer) : writer_(writer) {}
  bool Put(const Piece& piece, const void* data) override {
    return writer_.Take(piece, static_cast<const unsigned char*>(data));
  }

 private:
  EntryWriter& writer_;
};

// The writer on a thread of its own, so that the file system's work (creating, writing,
// closing files, the progress window's answer) runs beside the decoding instead of after it.
// libarchive's blocks live only until its next read, so their bytes are copied into a ring of
// fixed size; the decoder waits when the ring is full, which bounds the memory whatever the
// package holds.
class ThreadHandoff : public Handoff {
 public:
  explicit ThreadHandoff(EntryWriter& writer) : writer_(writer) {}
  ~ThreadHandoff() override { Finish(); }

  // False when no thread or ring could be had: the caller writes on its own thread.
  bool Start() {
    ring_.reset(new (std::nothrow) unsigned char[kRingBytes]);
    if (!ring_) return false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      ring_.reset();
      return false;
    }
    return true;
  }

  bool Put(const Piece& piece, const void* data) override {
    if (piece.kind != Piece::Kind::Data) return Push(piece, 0, 0);
    // Large blocks go in parts, so that a part always fits in the ring once it is empty.
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t done = 0; done < piece.size;) {
      Piece part = piece;
      part.offset = piece.offset + static_cast<int64_t>(done);
      part.size = std::min(piece.size - done, kRingBytes / 4);
      size_t at = 0, held = 0;
      if (!Reserve(part.size, at, held)) return false;
      std::memcpy(ring_.get() + at, bytes + done, part.size);
      if (!Push(part, at, held)) return false;
      done += part.size;
    }
    return true;
  }

  void Flush() override {
    std::lock_guard<std::mutex> lock(mutex_);
    flushing_ = true;
    if (!queue_.empty()) work_.notify_one();
  }

  // No more pieces: waits until the writer has taken every one (or ended the run).
  void Finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    work_.notify_one();
    thread_.join();
  }

 private:
  static constexpr size_t kRingBytes = 2 * 1024 * 1024;
  static constexpr size_t kBatchBytes = kRingBytes / 4;
  static constexpr size_t kBatchPieces = 64;

  struct Queued {
    Piece piece;
    size_t at;    // where its bytes are in the ring
    size_t held;  // ring bytes it holds: its own, and the ring's end when it skipped that
  };

  // Room for size bytes in one stretch of the ring; false when the writer has ended the run.
  bool Reserve(size_t size, size_t& at, size_t& held) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stopped_) return false;
      if (used_ == 0) head_ = 0;
      bool wrap = head_ + size > kRingBytes;  // the ring's end is too short: start over
      size_t skip = wrap ? kRingBytes - head_ : 0;
      if (used_ + skip + size <= kRingBytes) {
        at = wrap ? 0 : head_;
        held = skip + size;
        head_ = at + size;
        used_ += held;
        return true;
      }
      decoderWaiting_ = true;
      work_.notify_one();
      room_.wait(lock);
      decoderWaiting_ = false;
    }
  }

  bool Push(const Piece& piece, size_t at, size_t held) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    queue_.push_back({piece, at, held});
    if (BatchReady()) work_.notify_one();
    return true;
  }

  // Whether an idle writer should wake: waking it for every piece costs the decoder a system
  // call each time, so it sleeps until a batch has gathered, the decoder waits for room, or
  // nothing more comes.
  bool BatchReady() const {
    return closed_ || decoderWaiting_ || flushing_ || queue_.size() >= kBatchPieces || used_ >= kBatchBytes;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (queue_.empty()) {
        if (closed_) return;
        flushing_ = false;
        work_.wait(lock, [this] { return closed_ || (!queue_.empty() && BatchReady()); });
        continue;
      }
      Queued next = queue_.front();
      queue_.pop_front();
      lock.unlock();
      bool going = writer_.Take(next.piece, ring_.get() + next.at);
      lock.lock();
      used_ -= next.held;
      stopped_ = !going;
      if (decoderWaiting_ || stopped_) room_.notify_one();
      if (stopped_) return;
    }
  }

  EntryWriter& writer_;
  std::unique_ptr<unsigned char[]> ring_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable room_;  // the decoder waits for room in the ring
  std::condition_variable work_;  // the writer waits for pieces
  std::deque<Queued> queue_;
  size_t head_ = 0;  // where the next bytes go
  size_t used_ = 0;  // ring bytes held by pieces not yet written
  bool closed_ = false;          // the decoder has handed over everything
  bool stopped_ = false;         // the writer has ended the run
  bool decoderWaiting_ = false;  // for room in the ring
  bool flushing_ = false;        // until the queue is empty: the decoder waits for its input
};

Piece EntryPiece(size_t index, int error = SZ_OK) {
  Piece piece;
  piece.kind = Piece::Kind::Entry;
  piece.entry = index;
  piece.error = error;
  return piece;
}

Piece StopPiece(int error) {
  Piece piece;
  piece.kind = Piece::Kind::Stop;
  piece.error = error;
  return piece;
}

// Decodes one entry and hands it over; false when the run ends here. A file's first block is
// decoded before the file is announced, so that a coder the decoder does not know leaves
// nothing behind; a failure later ends the run and the writer removes the partly written file.
bool DecodeEntry(archive* a, size_t index, const Entry& entry, Handoff& handoff) {
  if (entry.folder) return handoff.Put(EntryPiece(index));
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  int r = archive_read_data_block(a, &block, &size, &offset);
  if (r != ARCHIVE_OK && r != ARCHIVE_EOF) {
    handoff.Put(EntryPiece(index, ErrorNumber(a)));
    return false;
  }
  if (!handoff.Put(EntryPiece(index))) return false;
  for (; r == ARCHIVE_OK; r = archive_read_data_block(a, &block, &size, &offset)) {
    Piece data;
    data.kind = Piece::Kind::Data;
    data.offset = offset;
    data.size = size;
    if (!handoff.Put(data, block)) return false;
  }
  if (r != ARCHIVE_EOF) {
    handoff.Put(StopPiece(ErrorNumber(a)));
    return false;
  }
  Piece end;
  end.kind = Piece::Kind::End;
  return handoff.Put(end);
}

void DecodeEntries(archive* a, const std::vector<Entry>& entries, Handoff& handoff) {
  for (size_t i = 0; i < entries.size(); ++i) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a, &e);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      handoff.Put(StopPiece(ErrorNumber(a)));
      return;
    }
    if (EntryName(e) != entries[i].name) {  // the file changed under us
      handoff.Put(StopPiece(SZ_ERROR_ARCHIVE));
      return;
    }
    if (!DecodeEntry(a, i, entries[i], handoff)) return;
  }
}

// A window of the calling thread is served only while this thread handles its messages, so
// then everything stays on this thread; otherwise the files are written on a second one.
int ExtractEntries(Package& package, const std::wstring& outputFolder, const std::vector<Entry>& entries,
                   platform::WindowHandle window, const ExtractProgress& progress) {
  EntryWriter writer(outputFolder, entries, window, progress);
  bool ownWindow = window && platform::GetWindowThreadId(window) == platform::GetCurrentThreadId();
  ThreadHandoff threaded(writer);
  if (!ownWindow && threaded.Start()) {
    // While the decoder waits for a package still arriving, the files decoded so far are
    // written out rather than held back for a fuller batch.
    package.SetBeforeWait([&threaded] { threaded.Flush(); });
    DecodeEntries(package.Reader(), entries, threaded);
    threaded.Finish();
  } else {
    DirectHandoff direct(writer);
    DecodeEntries(package.Reader(), entries, direct);
  }
  if (writer.Error() != SZ_OK) writer.RemoveEmptyFolders();
  return writer.Error();
}

// A package still arriving that could not give its bytes (the download failed or was cancelled)
// is a read error, whatever libarchive made of the missing bytes (often "truncated").
int SourceError(const Package& package, int err) {
  const char* failure = package.SourceFailure();
  if (err == SZ_OK || err == REFUSED || !failure) return err;
  Print(std::string("\nERROR: ") + failure + "\n");
  return SZ_ERROR_READ;
}

int ListEntries(const Origin& origin, const std::wstring& outputFolder, std::vector<Entry>& entries,
                bool headerOnly = false) {
  Package scan;
  if (!scan.Open(origin)) return NOT_OPENED;
  if (!scan.OpenArchive()) return SourceError(scan, ErrorNumber(scan.Reader()));
  return SourceError(scan, ScanEntries(scan, outputFolder, entries, headerOnly));
}

int Finish(int err) {
  if (err == NOT_OPENED) {
    Print("\nERROR: can not open input file\n");
  } else if (err == SZ_OK) {
    Print("\nEverything is Ok\n");
  } else if (err == SZ_ERROR_UNSUPPORTED) {
    Print("\nERROR: decoder doesn't support this archive\n");
  } else if (err == SZ_ERROR_MEM) {
    Print("\nERROR: can not allocate memory\n");
  } else if (err == SZ_ERROR_CRC) {
    Print("\nERROR: CRC error\n");
  } else if (err != REFUSED) {
    Print("\nERROR #" + std::to_string(err) + "\n");
  }
  std::fflush(stdout);
  return err == SZ_OK ? 0 : 1;
}

// Both passes over the package, the trace and the result, wherever the package comes from.
int ExtractFrom(const Origin& origin, const std::wstring& output, platform::WindowHandle window,
                const ExtractProgress& progress) {
  // libarchive hands names over in the thread's locale: make it UTF-8 so that no name is lost.
  platform::Utf8ThreadLocale utf8;
  Print(std::string("\n7z ANSI-C Decoder 16.04 (") + archive_version_string() + ")\n\n");
  if (origin.path.empty() && !origin.growing) return Finish(NOT_OPENED);
  // The first pass reads only the headers: it counts the entries for the progress and refuses
  // an unsafe archive before a single file is written. Its reader is gone before the second
  // pass decodes.
  std::vector<Entry> entries;
  if (int err = ListEntries(origin, output, entries)) return Finish(err);
  if (entries.empty()) return Finish(SZ_OK);

  Package package;
  if (!package.Open(origin)) return Finish(NOT_OPENED);
  if (!package.OpenArchive()) return Finish(SourceError(package, ErrorNumber(package.Reader())));
  return Finish(SourceError(package, ExtractEntries(package, output, entries, window, progress)));
}

// The output folder with its trailing backslash; false when it is given and does not exist.
bool OutputFolder(const wchar_t* outputFolder, std::wstring& output) {
  if (!outputFolder) return true;
  output = outputFolder;
  // An empty folder stays empty and so does not exist: a lone "\" would name the root of the
  // drive.
  if (!output.empty() && output.back() != L'\\') output.push_back(L'\\');
  return platform::PathExists(output);
}

}  // namespace

int ReadPackageHeader(const std::wstring& packagePath, PackageHeader& header) {
  platform::Utf8ThreadLocale utf8;
  std::vector<Entry> entries;
  Origin origin;
  origin.path = packagePath;
  int err = ListEntries(origin, L"", entries, true);
  if (err == NOT_OPENED) return SZ_ERROR_READ;
  if (err == REFUSED) return SZ_ERROR_ARCHIVE;
  if (err != SZ_OK) return err;
  header = PackageHeader();
  header.entries = entries.size();
  for (const Entry& entry : entries) header.unpackedSize += entry.size;
  return SZ_OK;
}

int Extract7zPackage(const char* packagePath, const wchar_t* outputFolder, platform::WindowHandle window,
                     const ExtractProgress& progress) {
  std::wstring output;
  if (!packagePath || !OutputFolder(outputFolder, output)) return -1;
  Origin origin;
  if (auto wide = platform::WidenPath(packagePath)) origin.path = *wide;
  return ExtractFrom(origin, output, window, progress);
}

int Extract7zPackage(GrowingPackage& package, const wchar_t* outputFolder, platform::WindowHandle window,
                     const ExtractProgress& progress) {
  std::wstring output;
  if (!OutputFolder(outputFolder, output)) return -1;
  Origin origin;
  origin.growing = &package;
  return ExtractFrom(origin, output, window, progress);
}

int ReadPackageHeaderAhead(GrowingPackage& package, PackageHeaderAhead& header) {
  platform::Utf8ThreadLocale utf8;
  Origin origin;
  origin.growing = &package;
  origin.wait = false;
  header = PackageHeaderAhead();
  Package scan;
  scan.Open(origin);
  int err = scan.OpenArchive() ? SZ_OK : ErrorNumber(scan.Reader());
  std::vector<Entry> entries;
  // Links in the output folder are looked for when unpacking; here there is no folder yet.
  if (err == SZ_OK) err = ScanEntries(scan, L"", entries, true);
  header.missingOffset = scan.MissingOffset();
  if (err == REFUSED) return SZ_ERROR_ARCHIVE;
  if (err != SZ_OK) return err;
  header.entries = entries.size();
  for (const Entry& entry : entries) header.unpackedSize += entry.size;
  return SZ_OK;
}
