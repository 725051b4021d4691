// The desktop's menu entries and icons on the host, and the rule that keeps an uninstall from
// taking folders that are no installation with it. Entries are checked by the desktop's own
// validator (desktop-file-validate); HOME and the XDG variables point into the test's machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "PackageKit.h"
#include "common/TempMachine.h"
#include "engine/DesktopEntries.h"
#include "engine/IconFile.h"
#include "engine/RemoveInstallation.h"
#include "platform/system/Machine.h"

namespace {

namespace fs = std::filesystem;

// Sets the variables for the test and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    had_ = std::getenv(name) != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, previous_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string previous_;
  bool had_ = false;
};

class DesktopEntriesTest : public ::testing::Test {
 protected:
  std::string Home() const { return machine_.Folder() + "/home"; }
  // Validates the text as a desktop entry file; the validator's complaints, empty when valid.
  std::string Complaints(const std::string& text) {
    const std::string file = machine_.Folder() + "/check.desktop";
    qvtest::WriteHostFile(file, text);
    std::string output;
    const int status = qvtest::Shell("desktop-file-validate " + qvtest::Quoted(file) + " 2>&1", &output);
    return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
  }

  qvtest::TempMachine machine_;
  ScopedEnv home_{"HOME", machine_.Folder() + "/home"};
  ScopedEnv data_{"XDG_DATA_HOME", ""};
  ScopedEnv desktop_{"XDG_DESKTOP_DIR", ""};
  ScopedEnv config_{"XDG_CONFIG_HOME", machine_.Folder() + "/home/.config"};
};

// The Exec line survives every character a folder may hold: the desktop's parser gets back the
// path byte for byte (the validator checks the quoting rules).
TEST_F(DesktopEntriesTest, AwkwardPathsMakeValidEntries) {
  const std::string paths[] = {
      "/opt/cloud/qvClient.exe",
      "/opt/Program Files/霁峦云电脑/qvClient.exe",
      "/opt/a \"quoted\" $HOME `cmd` 100%/qvClient.exe",
      "/opt/back\\slash/it's;(odd)&|<>*?#~/qvClient.exe",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string text = DesktopEntryText(path, folder, L"霁峦云电脑 \\ 客户端");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(Complaints(text), "") << text;
  }
  EXPECT_EQ(QuoteExecArgument("/a b/c"), "\"/a b/c\"");
  EXPECT_EQ(QuoteExecArgument("/a\"$`\\%/c"), "\"/a\\\\\"\\\\$\\\\`\\\\\\\\%%/c\"");
}

TEST_F(DesktopEntriesTest, APathWithAControlCharacterMakesNoEntry) {
  EXPECT_EQ(DesktopEntryText("/opt/a\nb/qvClient.exe", "/opt/a\nb", L"name"), "");
  // A name with one is kept on its line.
  const std::string text = DesktopEntryText("/opt/c/qvClient.exe", "/opt/c", L"two\nlines");
  EXPECT_NE(text.find("\nName=two lines\n"), std::string::npos) << text;
  EXPECT_EQ(Complaints(text), "");
}

TEST_F(DesktopEntriesTest, TheDesktopFolderFollowsTheVariablesThenXdgUserDirThenHome) {
  EXPECT_EQ(CurrentXdgFolders().applications, Home() + "/.local/share/applications");
  EXPECT_EQ(CurrentXdgFolders().icons, Home() + "/.local/share/icons/hicolor");
  // No user-dirs configuration: xdg-user-dir answers the home folder itself, which is no
  // desktop folder of its own.
  EXPECT_EQ(CurrentXdgFolders().desktop, Home() + "/Desktop");

  qvtest::WriteHostFile(Home() + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  if (qvtest::Shell("command -v xdg-user-dir >/dev/null") == 0)
    EXPECT_EQ(CurrentXdgFolders().desktop, Home() + "/Schreibtisch");

  ScopedEnv desktop("XDG_DESKTOP_DIR", machine_.Folder() + "/desk/");
  ScopedEnv data("XDG_DATA_HOME", machine_.Folder() + "/data");
  EXPECT_EQ(CurrentXdgFolders().desktop, machine_.Folder() + "/desk");
  EXPECT_EQ(CurrentXdgFolders().applications, machine_.Folder() + "/data/applications");
  ScopedEnv relative("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(CurrentXdgFolders().applications, Home() + "/.local/share/applications") << "a relative value counts as unset";
}

TEST_F(DesktopEntriesTest, WritingAndRemovingTouchOnlyTheEntryFiles) {
  const std::wstring folder = L"C:\\Apps\\Cloud\\";
  const std::string host = platform::ToHostPath(folder).value();
  fs::create_directories(host);
  qvtest::WriteHostFile(host + "/qvClient.exe", "client");
  // No Cloud.ico in the folder: the icons come from the installer's own icon group.
  const std::string neighbour = Home() + "/.local/share/applications/other.desktop";
  qvtest::WriteHostFile(neighbour, "[Desktop Entry]\n");

  const DesktopEntriesResult written = WriteDesktopEntries({folder, L"qvClient.exe", L"霁峦云电脑"});
  EXPECT_EQ(written.error, "");
  ASSERT_EQ(written.written.size(), std::size(kDesktopIconSizes) + 2);
  for (const std::string& file : written.written) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_FALSE(fs::exists(file + ".new"));
    if (file.ends_with(".desktop")) EXPECT_EQ(Complaints(qvtest::ReadHostFile(file)), "");
  }
  struct stat onDesktop{};
  ASSERT_EQ(stat((Home() + "/Desktop/quorvane-cloud-pc.desktop").c_str(), &onDesktop), 0);
  EXPECT_TRUE(onDesktop.st_mode & S_IXUSR) << "desktops start only executable entries";

  std::vector<std::string> removed = RemoveDesktopEntries();
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected = written.written;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  EXPECT_TRUE(fs::exists(neighbour));
  EXPECT_TRUE(RemoveDesktopEntries().empty());
}

// The icons are the installation folder's Cloud.ico at each size; a Cloud.ico that cannot be
// read gives way to the installer's own icon (a rounded tile: transparent corners).
TEST_F(DesktopEntriesTest, TheIconsAreTheInstalledCloudIcoScaled) {
  const std::wstring folder = L"C:\\Apps\\Cloud\\";
  const std::string host = platform::ToHostPath(folder).value();
  fs::create_directories(host);
  struct Case {
    const char* name;
    std::string makeIco;  // shell command run in the folder
    std::string expected;  // identify's width, height, opaqueness and centre pixel
  } cases[] = {
      {"own", "convert -size 64x64 xc:'#ff0000' -define icon:auto-resize=64 Cloud.ico", "opaque=true centre=srgba(255,0,0,1)"},
      {"damaged", "printf 'not an icon' > Cloud.ico", "opaque=false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(qvtest::Shell("cd " + qvtest::Quoted(host) + " && " + c.makeIco), 0);
    const DesktopEntriesResult written = WriteDesktopEntries({folder, L"qvClient.exe", L"x"});
    EXPECT_EQ(written.error, "");
    for (int size : kDesktopIconSizes) {
      const std::string edge = std::to_string(size);
      const std::string png = Home() + "/.local/share/icons/hicolor/" + edge + "x" + edge + "/apps/quorvane-cloud-pc.png";
      std::string identify;
      ASSERT_EQ(qvtest::Shell("identify -format '%w %h opaque=%[opaque] centre=%[pixel:p{" + std::to_string(size / 2) +
                                  "," + std::to_string(size / 2) + "}]' " + qvtest::Quoted(png),
                              &identify),
                0)
          << identify;
      EXPECT_EQ(identify.rfind(edge + " " + edge + " " + c.expected, 0), 0u) << identify;
    }
  }
}

TEST(RemoveInstallationRule, FoldersThatAreNoInstallationAreNeverRemoved) {
  qvtest::TempMachine machine;
  ScopedEnv home("HOME", machine.Folder() + "/home");
  struct Case {
    std::string folder;
    bool removable;
  } cases[] = {
      {machine.DriveC() + "/Program Files/vivivadazeduz", true},
      {"/opt/cloud", true},
      {"/", false},
      {"/opt", false},
      {"/opt/", false},
      {"/opt/cloud/..", false},
      {machine.DriveC(), false},
      {machine.Folder(), false},
      {machine.Folder() + "/home", false},
      {platform::ToHostPath(L"C:\\users").value(), false},
      {platform::ToHostPath(platform::GetTempPath()).value(), false},
      {"relative/folder", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MayRemoveInstallFolder(c.folder), c.removable) << c.folder;
}

}  // namespace
