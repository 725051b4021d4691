/*
 * Keeps a registry-like store of keys holding string and DWORD values in two text hive files under
 * the machine folder, one file per Hive. Every call reads and strictly parses the whole file into
 * HiveData. Changes run under an exclusive flock on a side ".lock" file and rewrite the hive
 * through a temporary file and a rename. A RegistryKey holds only its hive, path, access mask and
 * open flag, so each query or set goes back to the file and notices a key deleted since it was
 * opened. Test hooks can fail writes after a count or run code midway through a rewrite.
 */
#include "platform/system/Registry.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

#include "platform/system/Error.h"
#include "platform/system/LittleEndian.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"

namespace platform {

namespace {

// Parse requires the first line of every hive file to be exactly this text, so an empty file is
// damaged.
constexpr const char* kMagic = "QV-REGISTRY 1";

// The variant's alternative decides how Serialize writes the value and which type QueryValue
// reports.
struct Value {
  std::wstring name;
  std::variant<std::u16string, uint32_t> data;  // REG_SZ code units or REG_DWORD
};

// Keys are stored flat: the path is the whole backslash-separated path from the hive root, and the
// empty path is the root key.
struct Key {
  std::wstring path;
  std::vector<Value> values;
};

// Keys are kept in file order: Create appends missing ones, and SetValue puts a new root key
// first.
struct HiveData {
  std::vector<Key> keys;
};

// ---- faults for tests ----------------------------------------------------------------------

std::atomic<int> writeAllowance[2] = {-1, -1};
// StoreHive copies the hook under this mutex and calls the copy after releasing it, so the hook
// runs without the mutex held.
std::mutex hookMutex;
std::function<void()> rewriteHook;

// Index 1 is LocalMachine, 0 the other hive. With -1 the loop never runs and the write passes.
// With 2, two writes pass (2 to 1, 1 to 0) and the third sees 0 and fails. A failed weak exchange
// reloads `now` and retries.
bool ConsumeWriteAllowance(Hive hive) {
  std::atomic<int>& left = writeAllowance[hive == Hive::LocalMachine];
  int now = left.load();
  while (now > 0 && !left.compare_exchange_weak(now, now - 1)) {
  }
  return now != 0;
}

// ---- names -------------------------------------------------------------------------------

bool ValidKeyChar(wchar_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0xD800 && c <= 0xDFFF); }

// "a\b\c" -> the same text when every component is a non-empty name; nothing otherwise.
std::optional<std::wstring> NormalKeyPath(std::wstring_view subKey) {
  // The empty subkey names the hive's root key; it is valid, not an error.
  if (subKey.empty()) return std::wstring();
  size_t start = 0;
  while (true) {
    size_t end = subKey.find(L'\\', start);
    std::wstring_view part = subKey.substr(start, end == std::wstring_view::npos ? end : end - start);
    // A leading, trailing or doubled backslash yields an empty component and rejects the whole
    // path.
    if (part.empty()) return std::nullopt;
    for (wchar_t c : part)
      if (!ValidKeyChar(c)) return std::nullopt;
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  // The path is returned as given, case kept; only validity is checked.
  return std::wstring(subKey);
}

// Parse and Create keep paths unique ignoring case, so at most one key matches.
Key* FindKey(HiveData& hive, std::wstring_view path) {
  for (Key& key : hive.keys)
    if (EqualIgnoringCase(key.path, path)) return &key;
  return nullptr;
}

Value* FindValue(Key& key, std::wstring_view name) {
  for (Value& value : key.values)
    if (EqualIgnoringCase(value.name, name)) return &value;
  return nullptr;
}

// ---- UTF-16 data ---------------------------------------------------------------------------

// REG_SZ data as it is passed in and out: UTF-16LE bytes. An odd last byte is ignored.
std::u16string UnitsFromBytes(const uint8_t* bytes, size_t size) {
  // The loop stops before an odd trailing byte: 5 bytes give 2 units.
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2)
    units.push_back(static_cast<char16_t>(ReadLe16(bytes + i)));
  return units;
}

std::vector<uint8_t> BytesFromUnits(std::u16string_view units) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : units) {
    // The low byte goes first, so 'A' (0x0041) becomes 41 00.
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// ---- text form -----------------------------------------------------------------------------
//
// Hives are read as strict UTF-8: a byte outside a valid sequence makes the hive damaged
// (ERROR_BADDB), and a damaged hive is never rewritten. Read the lossless way host names are,
// such a byte would come back as a \udcXX escape at the next rewrite and change stored data
// behind its writer's back.

// Characters the text form writes as \uXXXX and never as they are: controls, and the surrogates
// of code units that form no pair.
bool Escaped(wchar_t c) { return c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF); }

std::string Quote(std::u16string_view units) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (wchar_t c : FromUtf16(units)) {
    if (c == L'\\' || c == L'"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (Escaped(c)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(c >> shift) & 0xF]);
    } else {
      out += ToUtf8(std::wstring_view(&c, 1));
    }
  }
  out.push_back('"');
  return out;
}

// The layout is the magic line, then per key a blank line and "[path]", then one line per value,
// such as "name"=sz:"text" or "n"=dword:0000002a for 42. Key paths are written unquoted between
// the brackets.
std::string Serialize(const HiveData& hive) {
  std::string out = std::string(kMagic) + "\n";
  for (const Key& key : hive.keys) {
    out += "\n[" + ToUtf8(key.path) + "]\n";
    for (const Value& value : key.values) {
      out += Quote(ToUtf16(value.name)) + "=";
      if (const auto* text = std::get_if<std::u16string>(&value.data)) {
        out += "sz:" + Quote(*text) + "\n";
      } else {
        char dword[16];
        std::snprintf(dword, sizeof dword, "%08x", std::get<uint32_t>(value.data));
        out += std::string("dword:") + dword + "\n";
      }
    }
  }
  return out;
}

// Both letter cases are accepted. Callers pass exactly 4 or 8 digits, so the 32-bit result cannot
// overflow.
bool HexValue(std::string_view digits, uint32_t& out) {
  out = 0;
  for (char d : digits) {
    int v = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10
          : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
    if (v < 0) return false;
    out = (out << 4) | static_cast<uint32_t>(v);
  }
  return true;
}

// Parses a quoted text starting at line[i] == '"'; i ends after the closing quote.
bool Unquote(std::string_view line, size_t& i, std::u16string& out) {
  if (i >= line.size() || line[i] != '"') return false;
  ++i;
  while (i < line.size()) {
    char ch = line[i];
    if (ch == '"') {
      ++i;
      return true;
    }
    if (ch == '\\') {
      if (i + 1 >= line.size()) return false;
      char e = line[i + 1];
      if (e == '\\' || e == '"') {
        out.push_back(static_cast<char16_t>(e));
        i += 2;
      } else if (e == 'u') {
        uint32_t unit;
        // An escape needs the backslash, the u and exactly four hex digits, six bytes in all.
        if (i + 6 > line.size() || !HexValue(line.substr(i + 2, 4), unit)) return false;
        // The unit may be a lone surrogate; this is how unpaired units survive a rewrite.
        out.push_back(static_cast<char16_t>(unit));
        i += 6;
      } else {
        return false;
      }
      continue;
    }
    // Text up to the next escape or the closing quote (neither byte occurs inside a UTF-8
    // sequence).
    size_t end = line.find_first_of("\"\\", i);
    if (end == std::string_view::npos) return false;
    std::wstring text;
    // Raw text must be strict UTF-8 and hold no character that Quote would have escaped, so only
    // the form Serialize writes is accepted.
    if (!FromUtf8Strict(line.substr(i, end - i), text)) return false;
    for (wchar_t c : text)
      if (Escaped(c)) return false;
    out += ToUtf16(text);
    i = end;
  }
  // The line ended before a closing quote.
  return false;
}

bool ParseValue(std::string_view line, Value& value) {
  size_t i = 0;
  std::u16string name;
  if (!Unquote(line, i, name) || i >= line.size() || line[i] != '=') return false;
  value.name = FromUtf16(name);
  std::string_view rest = line.substr(i + 1);
  if (rest.substr(0, 3) == "sz:") {
    std::u16string text;
    size_t j = 3;
    // Nothing may follow the closing quote of the data.
    if (!Unquote(rest, j, text) || j != rest.size()) return false;
    value.data = std::move(text);
    return true;
  }
  // 14 is the 6 bytes of "dword:" plus exactly eight hex digits.
  if (rest.substr(0, 6) == "dword:" && rest.size() == 14) {
    uint32_t number;
    if (!HexValue(rest.substr(6), number)) return false;
    value.data = number;
    return true;
  }
  return false;
}

// Lines end at \n, and a trailing \r is dropped. A value line belongs to the most recent "[path]"
// line. Any duplicate or malformed line makes the whole text damaged.
bool Parse(std::string_view text, HiveData& hive) {
  size_t pos = 0;
  bool first = true;
  Key* current = nullptr;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != kMagic) return false;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    if (line.front() == '[') {
      // "[]" is accepted and names the root key.
      if (line.size() < 2 || line.back() != ']') return false;
      std::wstring wide;
      if (!FromUtf8Strict(line.substr(1, line.size() - 2), wide)) return false;
      auto path = NormalKeyPath(wide);
      // A key repeated, even in different case, damages the hive.
      if (!path || FindKey(hive, *path)) return false;
      hive.keys.push_back({*path, {}});
      // `current` is taken again after each push_back, since growing the vector can move earlier
      // keys.
      current = &hive.keys.back();
      continue;
    }
    Value value;
    // A value before any key header, or a name repeated within a key, is rejected.
    if (!current || !ParseValue(line, value) || FindValue(*current, value.name)) return false;
    current->values.push_back(std::move(value));
  }
  // Text without even the magic line fails.
  return !first;
}

// ---- files and locks -------------------------------------------------------------------

class FileLock {
 public:
  // Opens, creating if needed, the lock file and blocks in flock until the lock is granted,
  // retrying on EINTR. On any other failure Held is false and errno tells why.
  FileLock(const std::string& path, int operation) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (flock(fd_, operation) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Permission and read-only errors all become ERROR_ACCESS_DENIED.
uint32_t ErrorOf(int err) {
  if (err == EACCES || err == EPERM || err == EROFS) return ERROR_ACCESS_DENIED;
  return ErrorFromErrno(err);
}

std::string RegistryFolder() { return MachineFolder() + "/registry"; }

// Reads and parses the hive file; a missing file is an empty hive.
uint32_t LoadHive(const std::string& path, HiveData& hive) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file leaves `hive` untouched, so it reads as an empty hive.
  if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS_CODE : ErrorOf(errno);
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int err = errno;
      close(fd);
      // A directory where the hive file should be counts as a damaged hive.
      return err == EISDIR ? ERROR_BADDB : ErrorOf(err);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return Parse(text, hive) ? ERROR_SUCCESS_CODE : ERROR_BADDB;
}

// A write that returns 0 counts as failure, so the loop cannot spin forever.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t done = write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

// Replaces the hive file: temporary file, flush, rename, flush of the folder.
uint32_t StoreHive(const std::string& path, const HiveData& hive) {
  std::string text = Serialize(hive);
  std::string temporary = path + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return ErrorOf(errno);
  // The text goes out in two halves so the test hook runs with half the new text in the temporary
  // file. The real hive stays whole until the rename.
  size_t half = text.size() / 2;
  bool ok = WriteAll(fd, text.data(), half);
  if (ok) {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(hookMutex);
      hook = rewriteHook;
    }
    if (hook) hook();
  }
  ok = ok && WriteAll(fd, text.data() + half, text.size() - half) && fsync(fd) == 0;
  // errno is saved here because close can overwrite it. It only matters when the write or fsync
  // failed.
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // On any failure the temporary file is removed, and the old hive file stays in place.
    unlink(temporary.c_str());
    return ErrorOf(err);
  }
  // Flushing the folder makes the rename itself durable; a failure here is not reported.
  int dir = open(RegistryFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return ERROR_SUCCESS_CODE;
}

uint32_t ReadHive(Hive hive, HiveData& data) {
  std::string path = HiveFilePath(hive);
  struct stat st{};
  // A missing hive reads as empty without creating a lock file. Other stat errors fall through for
  // LoadHive to report.
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return ERROR_SUCCESS_CODE;
  // The rename makes every read see a whole hive; the shared lock keeps readers in step with
  // writers all the same, as the hive's other users expect.
  FileLock lock(path + ".lock", LOCK_SH);
  return LoadHive(path, data);
}

// Runs a change under the hive's exclusive lock. `change` edits the data and returns an error
// number; it sets `changed` when the hive must be rewritten.
template <typename Change>
uint32_t ModifyHive(Hive hive, Change change) {
  // The test allowance is consumed first, so an injected failure touches no files.
  if (!ConsumeWriteAllowance(hive)) return ERROR_ACCESS_DENIED;
  if (!MakeHostFolders(RegistryFolder())) return GetLastError();
  std::string path = HiveFilePath(hive);
  // The exclusive lock covers load, change and store, so two writers cannot lose each other's
  // edits.
  FileLock lock(path + ".lock", LOCK_EX);
  if (!lock.Held()) return ErrorOf(errno);
  HiveData data;
  // A damaged hive stops here with ERROR_BADDB and is never rewritten.
  if (uint32_t err = LoadHive(path, data)) return err;
  bool changed = false;
  if (uint32_t err = change(data, changed)) return err;
  return changed ? StoreHive(path, data) : ERROR_SUCCESS_CODE;
}

// Sets the last error and returns the same code, so callers can fail in one statement.
uint32_t Fail(uint32_t code) {
  SetLastError(code);
  return code;
}

}  // namespace

std::string HiveFilePath(Hive hive) {
  return RegistryFolder() + (hive == Hive::LocalMachine ? "/system.reg" : "/user.reg");
}

// Creating a key that already exists changes nothing and does not rewrite the file. The resulting
// handle always has KEY_ALL_ACCESS.
uint32_t RegistryKey::Create(Hive hive, std::wstring_view subKey, RegistryKey& out) {
  auto path = NormalKeyPath(subKey);
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  uint32_t err = ModifyHive(hive, [&](HiveData& data, bool& changed) {
    // Every missing parent becomes a key of its own, as on Windows.
    for (size_t end = 0; end != std::wstring::npos && !path->empty();) {
      // For "a\b\c", end goes to 1, 3 and then npos, giving "a", "a\b" and "a\b\c". The root
      // (empty path) gets no entry.
      end = path->find(L'\\', end + (end != 0));
      std::wstring prefix = path->substr(0, end);
      if (!FindKey(data, prefix)) {
        data.keys.push_back({prefix, {}});
        changed = true;
      }
    }
    return ERROR_SUCCESS_CODE;
  });
  if (err) return Fail(err);
  out.hive_ = hive;
  out.path_ = *path;
  out.access_ = KEY_ALL_ACCESS;
  out.open_ = true;
  return ERROR_SUCCESS_CODE;
}

// The root always opens, even in an empty hive. `access` is only stored here; SetValue and
// QueryValue check it.
uint32_t RegistryKey::Open(Hive hive, std::wstring_view subKey, uint32_t access, RegistryKey& out) {
  auto path = NormalKeyPath(subKey);
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  HiveData data;
  if (uint32_t err = ReadHive(hive, data)) return Fail(err);
  if (!path->empty() && !FindKey(data, *path)) return Fail(ERROR_FILE_NOT_FOUND);
  out.hive_ = hive;
  out.path_ = *path;
  out.access_ = access;
  out.open_ = true;
  return ERROR_SUCCESS_CODE;
}

uint32_t RegistryKey::SetValue(std::wstring_view name, uint32_t type, const void* data, uint32_t size) {
  if (!open_) return Fail(ERROR_INVALID_HANDLE);
  if (!(access_ & KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
  Value value{std::wstring(name), std::u16string()};
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A null pointer with size 0 is allowed and stores an empty string.
  if (size > 0 && !data) return Fail(ERROR_INVALID_PARAMETER);
  if (type == REG_SZ) {
    // Units are stored as given, including any terminating nul units.
    if (size % 2 != 0) return Fail(ERROR_INVALID_PARAMETER);
    value.data = UnitsFromBytes(bytes, size);
  } else if (type == REG_DWORD) {
    if (size != 4) return Fail(ERROR_INVALID_PARAMETER);
    // Bytes 2a 00 00 00 give 42.
    value.data = ReadLe32(bytes);
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  for (wchar_t c : name)
    if (c == 0 || c > 0x10FFFF) return Fail(ERROR_INVALID_PARAMETER);
  uint32_t err = ModifyHive(hive_, [&](HiveData& hive, bool& changed) {
    Key* key = FindKey(hive, path_);
    // The root key gets an entry only at its first value, placed first so the file lists it first.
    if (!key && path_.empty()) {
      hive.keys.insert(hive.keys.begin(), Key{L"", {}});
      key = &hive.keys.front();
    }
    if (!key) return ERROR_FILE_NOT_FOUND;  // deleted since it was opened
    if (Value* existing = FindValue(*key, name))
      existing->data = std::move(value.data);  // in place, keeping the first spelling
    else
      key->values.push_back(std::move(value));
    changed = true;
    return ERROR_SUCCESS_CODE;
  });
  return err ? Fail(err) : ERROR_SUCCESS_CODE;
}

// The root cannot be deleted. Deleting "a" also removes "a\b" but not "ab", since the prefix must
// end in a backslash. Nothing matching gives ERROR_FILE_NOT_FOUND without a rewrite.
uint32_t DeleteRegistryTree(Hive hive, std::wstring_view subKey) {
  auto path = NormalKeyPath(subKey);
  if (!path || path->empty()) return Fail(ERROR_INVALID_PARAMETER);
  const std::wstring below = *path + L"\\";
  uint32_t err = ModifyHive(hive, [&](HiveData& data, bool& changed) {
    const size_t before = data.keys.size();
    std::erase_if(data.keys, [&](const Key& key) {
      return EqualIgnoringCase(key.path, *path) ||
             (key.path.size() > below.size() &&
              EqualIgnoringCase(std::wstring_view(key.path).substr(0, below.size()), below));
    });
    changed = data.keys.size() != before;
    return changed ? ERROR_SUCCESS_CODE : ERROR_FILE_NOT_FOUND;
  });
  return err ? Fail(err) : ERROR_SUCCESS_CODE;
}

// With `data` null the call only reports type and size. If the buffer is too small, it gives
// ERROR_MORE_DATA and the needed size in *size. No terminating nul is added to string data.
uint32_t RegistryKey::QueryValue(std::wstring_view name, uint32_t* type, void* data,
                                 uint32_t* size) const {
  if (!open_) return Fail(ERROR_INVALID_HANDLE);
  if (!(access_ & KEY_QUERY_VALUE)) return Fail(ERROR_ACCESS_DENIED);
  if (data && !size) return Fail(ERROR_INVALID_PARAMETER);
  HiveData hive;
  if (uint32_t err = ReadHive(hive_, hive)) return Fail(err);
  Key* key = FindKey(hive, path_);
  Value* value = key ? FindValue(*key, name) : nullptr;
  if (!value) return Fail(ERROR_FILE_NOT_FOUND);
  std::vector<uint8_t> bytes;
  if (const auto* text = std::get_if<std::u16string>(&value->data)) {
    bytes = BytesFromUnits(*text);
    if (type) *type = REG_SZ;
  } else {
    uint32_t number = std::get<uint32_t>(value->data);
    // The DWORD is returned as four little-endian bytes, so 42 gives 2a 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(number >> shift));
    if (type) *type = REG_DWORD;
  }
  auto needed = static_cast<uint32_t>(bytes.size());
  if (data && *size < needed) {
    *size = needed;
    return Fail(ERROR_MORE_DATA);
  }
  if (data && needed) std::memcpy(data, bytes.data(), needed);
  if (size) *size = needed;
  return ERROR_SUCCESS_CODE;
}

// With `canonical`, gives back the text as Serialize writes it, so callers can compare it with the
// original.
bool ReadHiveText(std::string_view text, std::string* canonical) {
  HiveData hive;
  if (!Parse(text, hive)) return false;
  if (canonical) *canonical = Serialize(hive);
  return true;
}

// No terminating nul is appended.
std::vector<uint8_t> Utf16Bytes(std::wstring_view text) { return BytesFromUnits(ToUtf16(text)); }

std::wstring TextFromUtf16Bytes(const void* data, size_t size) {
  std::u16string units = UnitsFromBytes(static_cast<const uint8_t*>(data), size);
  // The text stops at the first nul unit, or covers all units when there is none.
  return FromUtf16(std::u16string_view(units).substr(0, units.find(u'\0')));
}

namespace testing {

// The count applies to one hive. After that many successful writes, every write fails with
// ERROR_ACCESS_DENIED until this is called with a negative number.
void FailRegistryWritesAfter(Hive hive, int successfulWrites) {
  writeAllowance[hive == Hive::LocalMachine].store(successfulWrites < 0 ? -1 : successfulWrites);
}

// The hook runs during every hive rewrite, after half of the temporary file is written; an empty
// function removes it.
void SetRewriteInterruption(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(hookMutex);
  rewriteHook = std::move(hook);
}

}  // namespace testing

}  // namespace platform
