// The client's shortcuts, saved as desktop entries in the machine folder's user profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/TempMachine.h"
#include "engine/Shortcuts.h"
#include "platform/system/Machine.h"
#include "platform/system/Shell.h"

namespace fs = std::filesystem;
using qvtest::ReadHostFile;

namespace {

// Each test gets its own machine, so the profile's desktop and programs folders start fresh for
// every case.
class ShortcutsTest : public ::testing::Test {
 protected:
  // Both special folders are asked for in Windows form and turned into host paths; the conversions
  // are dereferenced unchecked.
  void SetUp() override {
    std::wstring desktop, programs;
    platform::GetSpecialFolderPath(platform::SpecialFolder::Desktop, desktop, true);
    platform::GetSpecialFolderPath(platform::SpecialFolder::Programs, programs, true);
    desktop_ = *platform::ToHostPath(desktop);
    programs_ = *platform::ToHostPath(programs);
  }

  qvtest::TempMachine machine_;
  std::string desktop_;
  std::string programs_;
};

TEST_F(ShortcutsTest, BothShortcutsStartTheClientAndShowCloudIcon) {
  // With an empty name setting the shortcuts take the default display name, which is also
  // returned.
  std::wstring name = CreateClientShortcuts({L"C:\\Apps\\Cloud\\", L"qvClient.exe", L""});
  EXPECT_EQ(name, L"霁峦云电脑");

  // Exec is the quoted host path of folder plus client; Icon is Cloud.ico in the install folder,
  // unquoted; both shortcuts carry identical bytes.
  std::string expected = "[Desktop Entry]\nType=Application\nName=霁峦云电脑\n"
                         "Exec=\"" + machine_.DriveC() + "/Apps/Cloud/qvClient.exe\"\n"
                         "Icon=" + machine_.DriveC() + "/Apps/Cloud/Cloud.ico\n";
  EXPECT_EQ(ReadHostFile(programs_ + "/霁峦云电脑.lnk"), expected);
  EXPECT_EQ(ReadHostFile(desktop_ + "/霁峦云电脑.lnk"), expected);
}

// The second run uses the same name, so it overwrites the first run's files; no trace of the old
// folder may stay in either.
TEST_F(ShortcutsTest, SettingNamesTheShortcutsAndARerunReplacesThem) {
  CreateClientShortcuts({L"C:\\Old\\", L"qvClient.exe", L"Vivi Cloud"});
  std::wstring name = CreateClientShortcuts({L"C:\\New Place\\", L"other.exe", L"Vivi Cloud"});
  EXPECT_EQ(name, L"Vivi Cloud");
  for (const std::string& folder : {programs_, desktop_}) {
    std::string entry = ReadHostFile(folder + "/Vivi Cloud.lnk");
    EXPECT_NE(entry.find("Name=Vivi Cloud\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=\"" + machine_.DriveC() + "/New Place/other.exe\"\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("/Old/"), std::string::npos) << entry;
  }
}

TEST_F(ShortcutsTest, AShortcutThatCannotBeSavedDoesNotStopTheOther) {
  // Removing the programs folder makes that save fail; the desktop shortcut must still be written.
  fs::remove_all(programs_);  // the start-menu folder is missing; it is not created
  CreateClientShortcuts({L"C:\\Apps\\Cloud\\", L"qvClient.exe", L""});
  EXPECT_FALSE(qvtest::HostPathExists(programs_));
  EXPECT_FALSE(ReadHostFile(desktop_ + "/霁峦云电脑.lnk").empty());
}

// COM not being initialised here shows that the shortcut step paired its own COM setup with a
// matching release on this thread.
TEST_F(ShortcutsTest, ComIsReleasedAgainForTheCallingThread) {
  CreateClientShortcuts({L"C:\\Apps\\Cloud\\", L"qvClient.exe", L""});
  // A thread that never initialised COM itself still has none after the shortcut step.
  std::optional<platform::ShellLink> link;
  EXPECT_EQ(platform::ShellLink::Create(link), platform::CO_E_NOTINITIALIZED);
}

}  // namespace
