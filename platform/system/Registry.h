// The registry: two hives kept as text files in the machine folder,
//
//   HKEY_CURRENT_USER   $QV_PREFIX/registry/user.reg
//   HKEY_LOCAL_MACHINE  $QV_PREFIX/registry/system.reg
//
// Keys hold REG_SZ and REG_DWORD values. The installer writes its product key and uninstall entry
// here and reads the product key back on the next run, so the operations keep the results and
// sizes that code written for the Windows registry relies on:
//
//  - Results are Windows error numbers: 0 success, 2 key or value missing, 5 access denied
//    (a key opened for reading only, or a hive file the process may not write), 87 bad argument,
//    234 (ERROR_MORE_DATA) when a query's buffer is too small, 1009 (ERROR_BADDB) when a hive
//    file is not in the format below. A hive that cannot be read is never rewritten, so nothing
//    in it is lost.
//  - String data is UTF-16 little-endian, and sizes count bytes, as RegSetValueExW and
//    RegQueryValueExW count them: a query reports exactly the bytes the writer stored (with a
//    terminating zero only when the writer included one).
//  - Key paths and value names are compared without regard to case; the spelling first written
//    is kept. Creating a key creates every missing parent; opening a missing key fails.
//
// File format (UTF-8; one block per key; inside quotes backslash and double quote are escaped
// with a backslash, and code units that are not printable text as \uXXXX):
//
//   QV-REGISTRY 1
//
//   [Software\Quorvane\ZidedIR]
//   "installDir"=sz:"C:\\Program Files\\ViviVadaZeduz\\"
//   "Count"=dword:0000002a
//
// Every change rewrites the whole hive: a temporary file beside it is written, flushed and
// renamed over the hive, under an exclusive flock on "<hive>.lock"; readers hold a shared lock.
// A writer killed at any moment leaves either the old or the new hive, never a torn one.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Error.h"

namespace platform {

enum class Hive { CurrentUser, LocalMachine };

constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_DWORD = 4;

constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

constexpr uint32_t ERROR_BADDB = 1009;  // the hive file is not a registry

// An open key: the hive, the key's path and the access it was opened with. The hive file is
// read again on every query and rewritten on every change, so several holders (threads or
// processes) always see each other's writes.
class RegistryKey {
 public:
  RegistryKey() = default;

  // RegCreateKey: opens the key with full access, creating it and its missing parents.
  static uint32_t Create(Hive hive, std::wstring_view subKey, RegistryKey& out);
  // RegOpenKeyEx: opens an existing key with the given access (KEY_QUERY_VALUE and/or
  // KEY_SET_VALUE, or KEY_READ / KEY_ALL_ACCESS).
  static uint32_t Open(Hive hive, std::wstring_view subKey, uint32_t access, RegistryKey& out);

  bool IsOpen() const { return open_; }
  void Close() { open_ = false; }

  // RegSetValueEx: REG_SZ data is UTF-16LE code units (size even, it may include zeros);
  // REG_DWORD data is 4 bytes. An existing value of that name is replaced in place.
  uint32_t SetValue(std::wstring_view name, uint32_t type, const void* data, uint32_t size);
  // RegQueryValueEx: type and size are optional. With data null only the type and size are
  // reported. When *size is smaller than the value, nothing is copied, *size is set to the
  // value's size and the result is ERROR_MORE_DATA.
  uint32_t QueryValue(std::wstring_view name, uint32_t* type, void* data, uint32_t* size) const;

 private:
  Hive hive_ = Hive::CurrentUser;
  std::wstring path_;
  uint32_t access_ = 0;
  bool open_ = false;
};

// RegDeleteTree: removes the key with every value and every key below it (the parents stay).
// 2 when the key does not exist; 87 for the hive's root or a malformed path.
uint32_t DeleteRegistryTree(Hive hive, std::wstring_view subKey);

// UTF-16LE bytes of a text, as REG_SZ data is passed: two bytes per code unit, no terminator.
std::vector<uint8_t> Utf16Bytes(std::wstring_view text);
// The text in UTF-16LE bytes up to the first zero code unit (or the end); an odd last byte is
// ignored.
std::wstring TextFromUtf16Bytes(const void* data, size_t size);

// Host path of a hive's file.
std::string HiveFilePath(Hive hive);

// Reads the text of a hive file as every operation does. False when it is not in the format
// above (what the operations report as ERROR_BADDB). Otherwise canonical, when not null,
// receives the hive as a change would write it back.
bool ReadHiveText(std::string_view text, std::string* canonical);

namespace testing {
// Lets the next `successfulWrites` changes of the hive succeed and fails every one after them
// with ERROR_ACCESS_DENIED, as a hive the user may not write does (root can write any file, so
// tests cannot take the right away). A negative count removes the fault.
void FailRegistryWritesAfter(Hive hive, int successfulWrites);
// Called while a rewrite has written part of the temporary file and before it is flushed and
// renamed: a test process kills itself here to show that the hive survives. Empty: removed.
void SetRewriteInterruption(std::function<void()> hook);
}  // namespace testing

}  // namespace platform
