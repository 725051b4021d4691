// The registry: hives as text files in the test's own machine folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/TempMachine.h"
#include "platform/system/Registry.h"

namespace {

using platform::Hive;
using platform::RegistryKey;

// Encodes the text as UTF-16 bytes and, when asked, appends two zero bytes, which is one NUL unit,
// so "abc" is stored as 6 bytes or as 8 with the terminator. SetValue's status is returned
// unchanged, so tests can compare it with the platform error codes.
uint32_t SetText(RegistryKey& key, const wchar_t* name, std::wstring_view text, bool terminator = false) {
  std::vector<uint8_t> data = platform::Utf16Bytes(text);
  if (terminator) data.insert(data.end(), {0, 0});
  return key.SetValue(name, platform::REG_SZ, data.data(), static_cast<uint32_t>(data.size()));
}

// Opens its own read-only handle, so it reads what the hive file holds rather than what an open
// key remembers. Failures come back as marker strings that EXPECT_EQ can show. n goes in as the
// 1024-byte capacity and comes back as the stored size, so a value longer than 512 UTF-16 units
// gets ERROR_MORE_DATA and reads as "<no value>".
std::wstring QueryText(Hive hive, const wchar_t* key, const wchar_t* name, uint32_t* size = nullptr) {
  RegistryKey k;
  if (RegistryKey::Open(hive, key, platform::KEY_QUERY_VALUE, k) != 0) return L"<no key>";
  std::vector<uint8_t> data(1024);
  uint32_t n = static_cast<uint32_t>(data.size());
  if (k.QueryValue(name, nullptr, data.data(), &n) != 0) return L"<no value>";
  if (size) *size = n;
  return platform::TextFromUtf16Bytes(data.data(), n);
}

class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Undoes the write limit and the interruption hook that single tests install, so neither leaks
    // into the tests that run after them.
    platform::testing::FailRegistryWritesAfter(Hive::CurrentUser, -1);
    platform::testing::SetRewriteInterruption(nullptr);
  }
  std::string HiveText(Hive hive = Hive::CurrentUser) {
    // Reads the raw file behind the hive, so a test checks the on-disk text and not a parsed view
    // of it.
    return qvtest::ReadHostFile(platform::HiveFilePath(hive));
  }
  // Each test gets a fresh machine folder, so every hive file starts absent; a hive nothing wrote
  // to reads as empty text.
  qvtest::TempMachine machine_;
};

TEST_F(RegistryTest, HiveFileHasTheDocumentedFormat) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(Hive::CurrentUser, L"Software\\Quorvane\\ZidedIR", key), 0u);
  SetText(key, L"installDir", L"C:\\Program Files\\ViviVadaZeduz\\");
  SetText(key, L"Start", L"qvClient.exe");
  uint32_t count = 42;
  ASSERT_EQ(key.SetValue(L"Count", platform::REG_DWORD, &count, 4), 0u);

  // Every ancestor key gets its own section even without values, a blank line comes before each
  // section, and values keep their write order. Backslashes are doubled inside quotes, and a dword
  // is written as eight hex digits, so 42 becomes 0000002a.
  EXPECT_EQ(HiveText(), "QV-REGISTRY 1\n\n[Software]\n\n[Software\\Quorvane]\n\n[Software\\Quorvane\\ZidedIR]\n"
                        "\"installDir\"=sz:\"C:\\\\Program Files\\\\ViviVadaZeduz\\\\\"\n"
                        "\"Start\"=sz:\"qvClient.exe\"\n"
                        "\"Count\"=dword:0000002a\n");
  EXPECT_TRUE(HiveText(Hive::LocalMachine).empty());  // the other hive is untouched
}

TEST_F(RegistryTest, FirstWriteMakesTheMachineFolderItLivesIn) {
  // Points the machine prefix at three folder levels that do not exist yet, so Create alone must
  // build the whole chain down to the hive file.
  std::string nested = machine_.Folder() + "/not/yet/there";
  setenv("QV_PREFIX", nested.c_str(), 1);
  RegistryKey key;
  EXPECT_EQ(RegistryKey::Create(Hive::LocalMachine, L"SOFTWARE", key), 0u);
  EXPECT_TRUE(qvtest::HostPathExists(nested + "/registry/system.reg"));
  // Puts the prefix back so the rest of the test and TearDown use the test's own machine folder.
  setenv("QV_PREFIX", machine_.Folder().c_str(), 1);
}

TEST_F(RegistryTest, AFileWhereTheRegistryFolderBelongsFailsTheWriteAndStays) {
  std::string folder = machine_.Folder() + "/registry";
  std::filesystem::remove_all(folder);
  qvtest::WriteHostFile(folder, "not a folder");
  RegistryKey key;
  // A plain file sits where the registry folder should be: Create fails with ERROR_ALREADY_EXISTS,
  // and the file keeps its contents.
  EXPECT_EQ(RegistryKey::Create(Hive::CurrentUser, L"Software", key), platform::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(qvtest::ReadHostFile(folder), "not a folder");
}

TEST_F(RegistryTest, QueryReportsTheBytesTheWriterStored) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(Hive::CurrentUser, L"K", key), 0u);
  SetText(key, L"plain", L"abc");
  SetText(key, L"terminated", L"abc", true);
  SetText(key, L"empty", L"");
  SetText(key, L"wide", L"霁峦😀");  // the emoji takes two UTF-16 units

  struct {
    const wchar_t* name;
    uint32_t size;
    std::wstring text;
  } cases[] = {{L"plain", 6, L"abc"}, {L"terminated", 8, L"abc"}, {L"empty", 0, L""}, {L"wide", 8, L"霁峦😀"}};
  for (const auto& c : cases) {
    uint32_t size = 0, type = 0;
    // A null data pointer asks only for the type and the size.
    EXPECT_EQ(key.QueryValue(c.name, &type, nullptr, &size), 0u);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(type, platform::REG_SZ);
    EXPECT_EQ(QueryText(Hive::CurrentUser, L"K", c.name), c.text);
  }
}

TEST_F(RegistryTest, SmallBufferGetsMoreDataAndTheNeededSize) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(Hive::CurrentUser, L"K", key), 0u);
  SetText(key, L"long", std::wstring(200, L'x'));
  std::vector<uint8_t> buffer(260, 0xEE);
  uint32_t size = 260;
  // 200 units need 400 bytes, which is more than the 260-byte buffer, so the call reports the size
  // it needs.
  EXPECT_EQ(key.QueryValue(L"long", nullptr, buffer.data(), &size), platform::ERROR_MORE_DATA);
  EXPECT_EQ(size, 400u);
  EXPECT_EQ(buffer[0], 0xEE);  // nothing copied
}

TEST_F(RegistryTest, MissingKeysAndValuesAndWrongAccessFail) {
  RegistryKey key;
  // Covers each failure in turn: a key that is missing, then a value that is missing, then a write
  // through a handle opened only for queries, then a path with an empty segment, and then REG_SZ
  // data with an odd byte count.
  EXPECT_EQ(RegistryKey::Open(Hive::CurrentUser, L"Software\\Nothing", platform::KEY_READ, key),
            platform::ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegistryKey::Create(Hive::CurrentUser, L"Software\\A\\B", key), 0u);
  uint32_t size = 0;
  EXPECT_EQ(key.QueryValue(L"none", nullptr, nullptr, &size), platform::ERROR_FILE_NOT_FOUND);

  RegistryKey reader;
  ASSERT_EQ(RegistryKey::Open(Hive::CurrentUser, L"Software\\A", platform::KEY_QUERY_VALUE, reader), 0u);
  EXPECT_EQ(SetText(reader, L"v", L"x"), platform::ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegistryKey::Create(Hive::CurrentUser, L"bad\\\\path", key), platform::ERROR_INVALID_PARAMETER);
  uint32_t odd = 3;
  EXPECT_EQ(key.SetValue(L"odd", platform::REG_SZ, "abc", odd), platform::ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, NamesAreMatchedWithoutCaseAndKeepTheirFirstSpelling) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(Hive::LocalMachine, L"SOFTWARE\\Vendor", key), 0u);
  SetText(key, L"DisplayName", L"first");
  SetText(key, L"InstallSource", L"x");
  // The value is matched without regard to case. It keeps its first spelling and its place before
  // InstallSource.
  SetText(key, L"DISPLAYNAME", L"second");  // replaced in place, not added

  // Key paths are matched without regard to case as well.
  EXPECT_EQ(QueryText(Hive::LocalMachine, L"software\\VENDOR", L"displayname"), L"second");
  std::string text = HiveText(Hive::LocalMachine);
  // The section header keeps the spelling the key was created with.
  EXPECT_NE(text.find("[SOFTWARE\\Vendor]\n\"DisplayName\"=sz:\"second\"\n\"InstallSource\""), std::string::npos)
      << text;
  EXPECT_EQ(text.find("DISPLAYNAME"), std::string::npos);
}

TEST_F(RegistryTest, DeletingATreeRemovesTheKeyAndEverythingBelowItOnly) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(Hive::CurrentUser, L"Software\\Vendor\\App\\Sub", key), 0u);
  SetText(key, L"deep", L"x");
  ASSERT_EQ(RegistryKey::Create(Hive::CurrentUser, L"Software\\Vendor\\AppOther", key), 0u);
  SetText(key, L"kept", L"y");

  // The path is matched without regard to case. The key goes, along with every subkey below it.
  EXPECT_EQ(platform::DeleteRegistryTree(Hive::CurrentUser, L"software\\vendor\\APP"), 0u);
  RegistryKey gone;
  EXPECT_EQ(RegistryKey::Open(Hive::CurrentUser, L"Software\\Vendor\\App", platform::KEY_READ, gone),
            platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegistryKey::Open(Hive::CurrentUser, L"Software\\Vendor\\App\\Sub", platform::KEY_READ, gone),
            platform::ERROR_FILE_NOT_FOUND);
  // A sibling whose name merely begins like it, and the parent, stay.
  EXPECT_EQ(QueryText(Hive::CurrentUser, L"Software\\Vendor\\AppOther", L"kept"), L"y");
  EXPECT_EQ(RegistryKey::Open(Hive::CurrentUser, L"Software\\Vendor", platform::KEY_READ, gone), 0u);

  // Deleting the key a second time fails as not found, and an empty path is refused instead of
  // meaning the whole hive.
  EXPECT_EQ(platform::DeleteRegistryTree(Hive::CurrentUser, L"Software\\Vendor\\App"),
            platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::DeleteRegistryTree(Hive::CurrentUser, L""), platform::ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, AwkwardTextSurvivesTheRoundTrip) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(Hive::CurrentUser, L"K", key), 0u);
  std::wstring awkward = L"quote \" backslash \\ newline \n tab \t ]\r end";
  SetText(key, L"name with \"quotes\"", awkward);
  std::string text = HiveText();
  // Four newlines are the header line, the blank line, the section line and the single value line.
  // So quote, backslash, newline, tab, bracket and carriage return must all be escaped inside the
  // value.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);  // no line broken by the value
  EXPECT_EQ(QueryText(Hive::CurrentUser, L"K", L"name with \"quotes\""), awkward);
}

TEST_F(RegistryTest, DamagedHiveFailsAndIsNeverRewritten) {
  // Each of these is refused: a file without the header, a value before any section, an
  // unterminated quote, a type word the reader does not know, and a dword with too few digits.
  const char* damaged[] = {
      "not a registry\n",
      "QV-REGISTRY 1\n\"orphan\"=sz:\"value outside any key\"\n",
      "QV-REGISTRY 1\n[K]\n\"v\"=sz:\"unterminated\n",
      "QV-REGISTRY 1\n[K]\n\"v\"=binary:\"00\"\n",
      "QV-REGISTRY 1\n[K]\n\"v\"=dword:12\n",
  };
  for (const char* content : damaged) {
    SCOPED_TRACE(content);
    qvtest::WriteHostFile(platform::HiveFilePath(Hive::CurrentUser), content);
    RegistryKey key;
    // Create on a damaged hive must fail as well and must not write a fresh file over it.
    EXPECT_EQ(RegistryKey::Create(Hive::CurrentUser, L"Other", key), platform::ERROR_BADDB);
    EXPECT_EQ(RegistryKey::Open(Hive::CurrentUser, L"K", platform::KEY_READ, key), platform::ERROR_BADDB);
    EXPECT_EQ(HiveText(), content);
  }
}

TEST_F(RegistryTest, WriterKilledMidRewriteLeavesTheOldHive) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(Hive::CurrentUser, L"Software\\Quorvane\\ZidedIR", key), 0u);
  SetText(key, L"Version", L"1.0");
  std::string before = HiveText();

  // The child shares the open key through fork. The write of 100000 characters makes the rewrite
  // large enough for the hook to fire partway through.
  pid_t writer = fork();
  if (writer == 0) {
    // Dies with half of the new hive written to the temporary file.
    platform::testing::SetRewriteInterruption([] { raise(SIGKILL); });
    SetText(key, L"Version", L"2.0 " + std::wstring(100000, L'x'));
    // Reached only if the hook never fires; the parent then fails WIFSIGNALED.
    _exit(0);
  }
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  // The old file is untouched byte for byte, so the new hive must replace it only once it is
  // complete.
  EXPECT_EQ(HiveText(), before);
  EXPECT_EQ(QueryText(Hive::CurrentUser, L"Software\\Quorvane\\ZidedIR", L"Version"), L"1.0");
  // The next writer gets the lock the dead one held and replaces its leftover.
  EXPECT_EQ(SetText(key, L"Version", L"3.0"), 0u);
  EXPECT_EQ(QueryText(Hive::CurrentUser, L"Software\\Quorvane\\ZidedIR", L"Version"), L"3.0");
}

TEST_F(RegistryTest, WritersInSeveralProcessesLoseNothing) {
  RegistryKey key;
  // Three forked children each write 20 names of their own through the same key. Each SetValue
  // rewrites the hive, so all 60 values survive only if writers in separate processes exclude one
  // another. A child exits with status 1 on its first failed write.
  ASSERT_EQ(RegistryKey::Create(Hive::CurrentUser, L"Shared", key), 0u);
  std::vector<pid_t> writers;
  for (int w = 0; w < 3; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < 20; ++i)
        if (SetText(key, (L"w" + std::to_wstring(w) + L"_" + std::to_wstring(i)).c_str(), L"v") != 0) _exit(1);
      _exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(QueryText(Hive::CurrentUser, L"Shared", (L"w" + std::to_wstring(w) + L"_" + std::to_wstring(i)).c_str()), L"v");
}

TEST_F(RegistryTest, WriteFaultFailsWithAccessDeniedAfterTheAllowedWrites) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(Hive::CurrentUser, L"K", key), 0u);
  // Allows one more write on this hive. The Create above came before the limit, so it does not
  // count.
  platform::testing::FailRegistryWritesAfter(Hive::CurrentUser, 1);
  EXPECT_EQ(SetText(key, L"a", L"1"), 0u);
  EXPECT_EQ(SetText(key, L"b", L"2"), platform::ERROR_ACCESS_DENIED);
  // The refused write leaves no value behind.
  EXPECT_EQ(QueryText(Hive::CurrentUser, L"K", L"b"), L"<no value>");
}

}  // namespace
