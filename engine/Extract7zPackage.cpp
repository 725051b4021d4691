#include "engine/Extract7zPackage.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/File.h"
#include "platform/Text.h"
#include "platform/ThreadLocale.h"

namespace {

// The decoder's error numbers that the trace and the result speak of.
constexpr int SZ_OK = 0;
constexpr int SZ_ERROR_DATA = 1;
constexpr int SZ_ERROR_MEM = 2;
constexpr int SZ_ERROR_CRC = 3;
constexpr int SZ_ERROR_UNSUPPORTED = 4;
constexpr int SZ_ERROR_INPUT_EOF = 6;
constexpr int SZ_ERROR_READ = 8;
constexpr int SZ_ERROR_FAIL = 11;
constexpr int SZ_ERROR_ARCHIVE = 16;
constexpr int SZ_ERROR_NO_ARCHIVE = 17;
// Set by us when the archive is refused before anything is written; its message is printed
// where it is found.
constexpr int REFUSED = -1;

constexpr uint32_t kReadBlock = 256 * 1024;

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// ---- the package as libarchive reads it ---------------------------------------------------

struct Source {
  platform::File file;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kReadBlock);
};

la_ssize_t ReadPackage(archive* a, void* data, const void** block) {
  auto* source = static_cast<Source*>(data);
  uint32_t got = 0;
  if (!source->file.Read(source->buffer.data(), kReadBlock, &got)) {
    archive_set_error(a, EIO, "can not read the package");
    return -1;
  }
  *block = source->buffer.data();
  return got;
}

la_int64_t SeekPackage(archive* a, void* data, la_int64_t offset, int whence) {
  auto* source = static_cast<Source*>(data);
  int64_t position = 0;
  int from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
  if (!source->file.Seek(offset, from, &position)) {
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

// One pass over the package. The source outlives the archive that reads from it.
class Package {
 public:
  // False when the file cannot be opened for reading.
  bool OpenFile(const std::wstring& path) {
    source_.file = platform::File::Open(path, platform::GENERIC_READ, 1, platform::OPEN_EXISTING,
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

 private:
  Source source_;
  std::unique_ptr<archive, ArchiveCloser> reader_;
};

// Turns what libarchive says into the decoder's error numbers.
int ErrorNumber(archive* a) {
  if (!a) return SZ_ERROR_MEM;
  int err = archive_errno(a);
  const char* text = archive_error_string(a);
  std::string message = text ? text : "";
  auto has = [&](const char* word) { return message.find(word) != std::string::npos; };
  if (err == ENOMEM || has("allocate")) return SZ_ERROR_MEM;
  if (has("CRC")) return SZ_ERROR_CRC;
  if (has("nsupported") || has("Unknown codec") || has("Unexpected codec") || has("not supported"))
    return SZ_ERROR_UNSUPPORTED;
  if (has("Unrecognized archive format")) return SZ_ERROR_NO_ARCHIVE;
  if (has("runcated") || has("Premature end")) return SZ_ERROR_INPUT_EOF;
  if (err == EIO) return SZ_ERROR_READ;
  if (has("Damaged") || has("Decompression failed") || has("orrupt") || has("Invalid"))
    return SZ_ERROR_DATA;
  return SZ_ERROR_ARCHIVE;
}

// ---- entries ------------------------------------------------------------------------------

struct Entry {
  std::wstring name;  // as stored, "/" or "\" between its parts
  bool folder = false;
  bool readOnly = false;
  bool executable = false;  // the stored mode marks it as a program
};

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::vector<std::wstring> Components(const std::wstring& name) {
  std::vector<std::wstring> parts(1);
  for (wchar_t c : name) {
    if (IsSeparator(c)) parts.emplace_back();
    else parts.back().push_back(c);
  }
  return parts;
}

// Why the entry name could reach outside the output folder; nothing when it cannot.
std::optional<std::string> UnsafeName(const std::wstring& name) {
  if (name.empty()) return "entry without a name";
  if (IsSeparator(name[0])) return "absolute entry name";
  if (name.size() >= 2 && name[1] == L':') return "absolute entry name";
  for (const auto& part : Components(name))
    if (part == L"..") return "entry name climbs out of the output folder";
  return std::nullopt;
}

bool IsLink(uint32_t attributes) {
  return attributes != platform::INVALID_FILE_ATTRIBUTES &&
         (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT);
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
    if (checked.insert(path).second && IsLink(platform::GetFileAttributes(path))) return true;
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
    while (!name.empty() && IsSeparator(name.back())) name.pop_back();
  return name;
}

// Reads the whole list and checks it. Returns SZ_OK, an error number, or REFUSED after printing
// why the archive is refused.
int ScanEntries(Package& package, const std::wstring& outputFolder, std::vector<Entry>& entries) {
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
    if (ThroughLink(outputFolder, entry, checked)) {
      Print("\nERROR: refusing the archive: a link in the output folder stands on the way of \"" +
            shown + "\"\n");
      return REFUSED;
    }
    entries.push_back(std::move(entry));
  }
  return r == ARCHIVE_EOF ? SZ_OK : ErrorNumber(a);
}

// ---- writing ------------------------------------------------------------------------------

std::string OemName(const std::wstring& name) {
  std::string out;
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
  std::unordered_set<std::wstring> written;  // files written by this run

  void Make(const std::wstring& path) {
    if (made.insert(path).second && platform::CreateFolder(path)) fresh.insert(path);
  }
  // Whether nothing can stand at the file's place yet: its folder is new and the archive has
  // not written this name before.
  bool Untouched(const std::wstring& file) const {
    size_t slash = file.rfind(L'\\');
    return slash != std::wstring::npos && fresh.count(file.substr(0, slash)) && !written.count(file);
  }
};

// Creates the folders named in the entry's name below the output folder; failures show later,
// when the file cannot be created.
void CreateEntryFolders(const std::wstring& outputFolder, const std::wstring& name, Folders& folders) {
  std::wstring path = outputFolder;
  for (wchar_t c : name) {
    if (IsSeparator(c)) {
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

// Makes room for the new file: a link standing there is removed (never written through), and
// a read-only file loses the attribute so that it can be replaced.
void ClearDestination(const std::wstring& path) {
  uint32_t attributes = platform::GetFileAttributes(path);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) return;
  if (IsLink(attributes)) {
    platform::DeleteFile(path);
    return;
  }
  if (attributes & platform::FILE_ATTRIBUTE_READONLY)
    platform::SetFileAttributes(path, platform::FILE_ATTRIBUTE_NORMAL);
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

// Writes one file entry. The first block is decoded before the file is created, so that a
// coder the decoder does not know leaves nothing behind; a decoding failure later removes the
// partly written file.
int WriteFileEntry(archive* a, const std::wstring& path, const Entry& entry, Folders& folders) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  int r = archive_read_data_block(a, &block, &size, &offset);
  if (r != ARCHIVE_OK && r != ARCHIVE_EOF) return ErrorNumber(a);

  if (!folders.Untouched(path)) ClearDestination(path);
  folders.written.insert(path);
  platform::File file = platform::File::Open(path, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS,
                                             platform::FILE_ATTRIBUTE_NORMAL);
  if (!file) {
    Print("\nERROR: can not open output file\n");
    return SZ_ERROR_FAIL;
  }
  int64_t position = 0;
  for (; r == ARCHIVE_OK; r = archive_read_data_block(a, &block, &size, &offset)) {
    if (WriteAt(file, position, block, size, offset)) continue;
    file.Close();
    platform::DeleteFile(path);
    Print("\nERROR: can not write output file\n");
    return SZ_ERROR_FAIL;
  }
  file.Close();
  if (r != ARCHIVE_EOF) {
    platform::DeleteFile(path);
    return ErrorNumber(a);
  }
  // A package made on a host with execute bits marks its programs; one made on Windows does not,
  // and its programs are started by their ".exe" names.
  if (entry.executable) platform::SetFileExecutable(path);
  if (entry.readOnly) platform::SetFileAttributes(path, platform::FILE_ATTRIBUTE_READONLY);
  return SZ_OK;
}

int ExtractEntries(Package& package, const std::wstring& outputFolder, const std::vector<Entry>& entries,
                   platform::WindowHandle window) {
  archive* a = package.Reader();
  Folders folders;
  size_t count = entries.size();
  for (size_t i = 0; i < count; ++i) {
    const Entry& entry = entries[i];
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a, &e);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return ErrorNumber(a);
    if (EntryName(e) != entry.name) return SZ_ERROR_ARCHIVE;  // the file changed under us

    if (window) {
      auto percent = static_cast<platform::WParam>(static_cast<double>(i) * 100.0 / static_cast<double>(count));
      platform::SendMessage(window, WM_EXTRACT_PROGRESS, percent, 0);
    }
    Print("Extracting " + OemName(entry.name));
    if (entry.folder) Print("/");

    std::wstring path = Destination(outputFolder, entry.name);
    CreateEntryFolders(outputFolder, entry.name, folders);
    if (entry.folder) {
      folders.Make(path);
    } else if (int err = WriteFileEntry(a, path, entry, folders)) {
      return err;
    }
    Print("\n");
  }
  return SZ_OK;
}

int Finish(int err) {
  if (err == SZ_OK) {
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

}  // namespace

int Extract7zPackage(const char* packagePath, const wchar_t* outputFolder, platform::WindowHandle window) {
  if (!packagePath) return -1;
  std::wstring output;
  if (outputFolder) {
    output = outputFolder;
    if (output.empty() || output.back() != L'\\') output.push_back(L'\\');
    if (!platform::PathExists(output)) return -1;
  }

  // libarchive hands names over in the thread's locale: make it UTF-8 so that no name is lost.
  platform::Utf8ThreadLocale utf8;
  Print(std::string("\n7z ANSI-C Decoder 16.04 (") + archive_version_string() + ")\n\n");

  auto wide = platform::WidenPath(packagePath);
  Package scan;
  if (!wide || !scan.OpenFile(*wide)) {
    Print("\nERROR: can not open input file\n");
    std::fflush(stdout);
    return 1;
  }
  if (!scan.OpenArchive()) return Finish(ErrorNumber(scan.Reader()));

  // The first pass reads only the headers: it counts the entries for the progress and refuses
  // an unsafe archive before a single file is written.
  std::vector<Entry> entries;
  if (int err = ScanEntries(scan, output, entries)) return Finish(err);
  if (entries.empty()) return Finish(SZ_OK);

  Package package;
  if (!package.OpenFile(*wide)) {
    Print("\nERROR: can not open input file\n");
    std::fflush(stdout);
    return 1;
  }
  if (!package.OpenArchive()) return Finish(ErrorNumber(package.Reader()));
  return Finish(ExtractEntries(package, output, entries, window));
}
