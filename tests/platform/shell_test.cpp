// The shell: COM results, shortcuts as desktop entries, "open" and the folder browser.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/TempMachine.h"
#include "platform/system/Shell.h"
#include "platform/window/Window.h"
#include "common/WaitUntil.h"

namespace fs = std::filesystem;
using qvtest::ReadHostFile;
using qvtest::WriteHostFile;

namespace {

// Waits for a file that a detached program writes.
std::string WaitForFile(const std::string& path) {
  // Waits for a trailing newline and not merely a file, so a line still being written is not read
  // half done.
  qvtest::WaitUntil([&] {
    std::string text = ReadHostFile(path);
    return !text.empty() && text.back() == '\n';
  });
  return ReadHostFile(path);
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // bin_ holds the fake tools. PATH is saved because FakeTool and some tests replace it, and
    // TearDown restores it.
    bin_ = machine_.MakeHostFolder("bin");
    log_ = machine_.Folder() + "/shell.log";
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The shell appends each request to this log, and the tests compare against it.
    setenv("QV_SHELL_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QV_SHELL_LOG");
    setenv("PATH", oldPath_.c_str(), 1);
  }
  // Puts a script of the test's own first on PATH under `name`.
  void FakeTool(const std::string& name, const std::string& body) {
    WriteHostFile(bin_ + "/" + name, "#!/bin/sh\n" + body);
    // Makes the script executable so it can be found and run.
    fs::permissions(bin_ + "/" + name, fs::perms::owner_all);
    // bin_ comes first, so the fake shadows any real tool of the same name in /usr/bin or /bin.
    setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
  }

  qvtest::TempMachine machine_;
  std::string bin_, log_, oldPath_;
};

TEST_F(ShellTest, ComIsCountedPerThreadAndShellLinksNeedIt) {
  std::optional<platform::ShellLink> link;
  // Without CoInitialize on this thread, creating a link fails.
  EXPECT_EQ(platform::ShellLink::Create(link), platform::CO_E_NOTINITIALIZED);
  EXPECT_EQ(platform::CoInitialize(), platform::S_OK);
  // A second call on the same thread gives S_FALSE, and it must be matched by a second
  // CoUninitialize before links fail again.
  EXPECT_EQ(platform::CoInitialize(), platform::S_FALSE);
  std::thread other([] {
    std::optional<platform::ShellLink> mine;
    EXPECT_EQ(platform::ShellLink::Create(mine), platform::CO_E_NOTINITIALIZED);  // COM is per thread
  });
  other.join();
  EXPECT_EQ(platform::ShellLink::Create(link), platform::S_OK);
  platform::CoUninitialize();
  platform::CoUninitialize();
  EXPECT_EQ(platform::ShellLink::Create(link), platform::CO_E_NOTINITIALIZED);
}

TEST_F(ShellTest, ShortcutIsADesktopEntryWithHostPaths) {
  fs::create_directories(machine_.DriveC() + "/links");
  platform::CoInitialize();
  std::optional<platform::ShellLink> link;
  ASSERT_EQ(platform::ShellLink::Create(link), platform::S_OK);
  link->SetPath(L"C:\\Program Files\\100% \"Cloud\"\\qvClient.exe");
  link->SetIconLocation(L"C:\\Program Files\\100% \"Cloud\"\\\\Cloud.ico", 0);
  // Windows paths become host paths under drive C, and Name is the file name without ".lnk". Exec
  // is quoted with % doubled, and each quote there is preceded by two backslashes. Icon stays raw,
  // and the doubled backslash collapses to one slash.
  EXPECT_EQ(link->Save(L"C:\\links\\My Cloud.lnk", true), platform::S_OK);
  platform::CoUninitialize();

  std::string c = machine_.DriveC();
  EXPECT_EQ(ReadHostFile(c + "/links/My Cloud.lnk"),
            "[Desktop Entry]\nType=Application\nName=My Cloud\n"
            "Exec=\"" + c + "/Program Files/100%% \\\\\"Cloud\\\\\"/qvClient.exe\"\n"
            "Icon=" + c + "/Program Files/100% \"Cloud\"/Cloud.ico\n");
}

TEST_F(ShellTest, ShortcutIsNotSavedWhereItCannotBe) {
  platform::CoInitialize();
  std::optional<platform::ShellLink> link;
  ASSERT_EQ(platform::ShellLink::Create(link), platform::S_OK);
  link->SetPath(L"C:\\app\\qvClient.exe");
  // Saving fails when the target folder is missing or its drive letter maps to nothing.
  EXPECT_TRUE(platform::Failed(link->Save(L"C:\\missing folder\\a.lnk", true)));
  EXPECT_TRUE(platform::Failed(link->Save(L"Q:\\unmapped\\a.lnk", true)));
  link->SetPath(L"Q:\\unmapped\\qvClient.exe");
  fs::create_directories(machine_.DriveC() + "/links");
  // A target path on an unmapped drive gives E_INVALIDARG, and no file is left behind.
  EXPECT_EQ(link->Save(L"C:\\links\\a.lnk", true), platform::E_INVALIDARG);
  EXPECT_FALSE(qvtest::HostPathExists(machine_.DriveC() + "/links/a.lnk"));
  platform::CoUninitialize();
}

TEST_F(ShellTest, OpenStartsAProgramDetachedInItsOwnFolder) {
  std::string app = machine_.MakeHostFolder("drive_c/app");
  // The fake program records its working folder, its argument count and its first argument, so
  // "app 0" means it ran in its own folder with no arguments.
  WriteHostFile(app + "/qvClient.exe", "#!/bin/sh\necho \"$(pwd) $# $1\" > started.txt\n");
  fs::permissions(app + "/qvClient.exe", fs::perms::owner_all);

  // As with ShellExecute, a result above 32 means success.
  EXPECT_GT(platform::ShellExecute(L"open", L"C:\\app\\qvClient.exe", L"", L"", 5), 32);
  EXPECT_EQ(WaitForFile(app + "/started.txt"), app + " 0 \n");
  EXPECT_EQ(ReadHostFile(log_), "open C:\\app\\qvClient.exe\n");
}

TEST_F(ShellTest, OpenOfAMissingFileFailsButIsLogged) {
  // The request is logged before the file is checked.
  EXPECT_EQ(platform::ShellExecute(L"open", L"C:\\nothing\\qvClient.exe", L"", L"", 5), platform::SE_ERR_FNF);
  EXPECT_EQ(ReadHostFile(log_), "open C:\\nothing\\qvClient.exe\n");
}

TEST_F(ShellTest, AddressesAndDocumentsGoToXdgOpen) {
  std::string seen = machine_.Folder() + "/seen.txt";
  FakeTool("xdg-open", "echo \"$1\" >> '" + seen + "'\n");
  WriteHostFile(machine_.DriveC() + "/readme.txt", "doc");

  EXPECT_GT(platform::ShellExecute(L"open", L"https://example.invalid/person/cloud_pc.7z", L"", L"", 5), 32);
  EXPECT_EQ(WaitForFile(seen), "https://example.invalid/person/cloud_pc.7z\n");
  // Clears the file, so the next wait sees only the second request.
  fs::remove(seen);
  // An empty verb acts as "open", and a local document is handed over as its host path.
  EXPECT_GT(platform::ShellExecute(L"", L"C:\\readme.txt", L"", L"", 5), 32);
  EXPECT_EQ(WaitForFile(seen), machine_.DriveC() + "/readme.txt\n");

  // With only bin_ on PATH and the fake removed, no opener exists at all.
  setenv("PATH", bin_.c_str(), 1);
  fs::remove(bin_ + "/xdg-open");  // no opener on this machine
  EXPECT_EQ(platform::ShellExecute(L"open", L"http://example.invalid/", L"", L"", 5), platform::SE_ERR_NOASSOC);
}

TEST_F(ShellTest, FolderBrowserAsksZenityAndCancelsWithoutIt) {
  std::string chosen = machine_.MakeHostFolder("drive_c/Chosen Folder");
  FakeTool("zenity", "echo '" + chosen + "'\n");
  // The host path zenity prints is turned back into a drive C path.
  EXPECT_EQ(platform::BrowseForFolder(L"Choose"), std::optional<std::wstring>(L"C:\\Chosen Folder"));

  FakeTool("zenity", "exit 1\n");  // the user pressed cancel
  EXPECT_EQ(platform::BrowseForFolder(L"Choose"), std::nullopt);

  fs::remove(bin_ + "/zenity");
  setenv("PATH", bin_.c_str(), 1);
  // With no zenity on PATH, the browser returns nothing instead of failing loudly.
  EXPECT_EQ(platform::BrowseForFolder(L"Choose"), std::nullopt);
}

// While the chooser is open the owner takes no input, and the calling thread's windows keep
// getting their messages (they repaint, their tasks run), as under the system's own chooser.
struct BrowseProbe {
  static inline platform::WindowHandle owner = nullptr;
  static inline bool handled = false;
  // Starts true, so a message that never arrives also fails the enabled check.
  static inline bool ownerEnabledThen = true;
  static platform::LResult Procedure(platform::WindowHandle window, uint32_t message,
                                     platform::WParam wParam, platform::LParam lParam) {
    // A private message posted before the chooser opens; handling it records whether the owner
    // accepted input at that moment.
    if (message == platform::WM_USER + 7) {
      handled = true;
      ownerEnabledThen = platform::IsWindowEnabled(owner);
      return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
  }
};

TEST_F(ShellTest, FolderBrowserKeepsTheThreadsWindowsRunningAndItsOwnerDisabled) {
  std::string chosen = machine_.MakeHostFolder("drive_c/Picked");
  // The sleep keeps the chooser open long enough for queued messages to need dispatching during
  // the call.
  FakeTool("zenity", "sleep 0.3\necho '" + chosen + "'\n");
  ASSERT_TRUE(platform::RegisterWindowClass({L"BrowseProbe", 0, &BrowseProbe::Procedure}));
  BrowseProbe::owner = platform::CreateWindowEx(0, L"BrowseProbe", L"owner", 0, 0, 0, 100, 100,
                                                nullptr, nullptr);
  ASSERT_NE(BrowseProbe::owner, nullptr);
  ASSERT_TRUE(platform::PostMessage(BrowseProbe::owner, platform::WM_USER + 7, 0, 0));
  // The quit is posted before the call, so the chooser's own message loop must leave it queued.
  platform::PostQuitMessage(3);  // the caller's loop must still see it afterwards

  EXPECT_EQ(platform::BrowseForFolder(L"Choose", BrowseProbe::owner),
            std::optional<std::wstring>(L"C:\\Picked"));
  EXPECT_TRUE(BrowseProbe::handled) << "the thread's messages waited for the chooser";
  EXPECT_FALSE(BrowseProbe::ownerEnabledThen) << "the owner took input while the chooser was open";
  EXPECT_TRUE(platform::IsWindowEnabled(BrowseProbe::owner));
  platform::Message message;
  // GetMessage returns 0 for the quit, with the posted code 3 in wParam.
  EXPECT_EQ(platform::GetMessage(message), 0);
  EXPECT_EQ(message.wParam, 3u);
  platform::DestroyWindow(BrowseProbe::owner);
}

}  // namespace
