// The install options window driven headless as a user would: the agreement box and the main
// button, expand and collapse, the folder proposal, browsing, the agreement link and the checks
// of the folder before the install starts.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>

#include "InstallerTestKit.h"
#include "common/TempMachine.h"
#include "core/InstallerConfig.h"
#include "core/UIHelp.h"
#include "installer/InstallWnd.h"
#include "platform/headless/Headless.h"
#include "platform/system/Machine.h"
#include "platform/window/MessageBox.h"
#include "platform/system/Text.h"
#include "skin/Button.h"
#include "skin/Label.h"
#include "common/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using installertest::ClickControl;
using installertest::ModalRun;
using installertest::OnWindowThread;
using installertest::ReadOnWindowThread;
using namespace std::chrono_literals;

// All four edges are -1. Equality with this marker after a click shows windowRect was not written.
constexpr platform::Rect kUntouched{-1, -1, -1, -1};

// Built on NetworkTest without a service. Shell opens go to a log file, drives come from
// QV_DRIVES, and message boxes are recorded instead of shown.
class InstallWindowTest : public nettest::NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    // Loaded first, since the helpers below take the netlink and dat ini paths from this
    // configuration.
    CInstallerConfig::Instance()->Load(false);
    shellLog_ = machine_.Folder() + "/shell.log";
    // The window's shell opens are written to this file, one "open <address>" line each, and
    // ShellLog reads them back.
    setenv("QV_SHELL_LOG", shellLog_.c_str(), 1);
    // Nothing the window opens may reach a real browser or dialog: PATH holds only the
    // folder-chooser stand-in the browse test writes.
    bin_ = machine_.MakeHostFolder("bin");
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The old PATH is kept and put back in TearDown.
    setenv("PATH", bin_.c_str(), 1);
    unsetenv("DISPLAY");
    driveD_ = machine_.MakeHostFolder("drive_d");
    // Drive D is a host folder of its own. Tests remove it or add subfolders under it.
    setenv("QV_DRIVES", ("D=" + driveD_).c_str(), 1);
    // Starting from the marker lets each test see whether a click stored the window's position.
    CUIHelp::Instance()->windowRect = kUntouched;
    CUIHelp::Instance()->installPath = L"C:\\Program Files\\ViviVadaZeduz";
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("QV_SHELL_LOG");
    unsetenv("QV_DRIVES");
    // Clears the hook so recording does not carry into later tests.
    platform::testing::SetMessageBoxHook(nullptr);
    NetworkTest::TearDown();
  }

  // The window is always placed at (100, 50), so the expected window rectangles below are fixed
  // numbers.
  std::unique_ptr<ModalRun> Run(CInstallWnd& window) { return installertest::RunAtCorner(window); }

  // Gives "<no answer>" when the window thread did not run the task. It matches no expected
  // folder, and being non-empty it also ends WaitForProposal's wait.
  static std::wstring FolderText(CInstallWnd& window) {
    return ReadOnWindowThread<std::wstring>(window, [&] {
             return window.FindControlByName(L"path_edit")->GetText();
           }).value_or(L"<no answer>");
  }
  // Waits until the proposal has filled the folder field.
  static std::wstring WaitForProposal(CInstallWnd& window) {
    // The proposal fills the field some time after creation. The WaitUntil result is ignored, so
    // on timeout the empty last read is returned.
    std::wstring text;
    qvtest::WaitUntil([&] { return !(text = FolderText(window)).empty(); });
    return text;
  }
  static void SetFolderText(CInstallWnd& window, const std::wstring& text) {
    ASSERT_TRUE(OnWindowThread(window, [&] { window.FindControlByName(L"path_edit")->SetText(text); }));
  }
  // A task that was not run reads as disabled.
  static bool InstallEnabled(CInstallWnd& window) {
    return ReadOnWindowThread<bool>(window, [&] {
             return window.FindControlByName(L"install")->IsEnabled();
           }).value_or(false);
  }
  // Clicking "option" toggles the agreement check box. The install button is enabled only while it
  // is ticked.
  static void Tick(CInstallWnd& window) { ASSERT_TRUE(ClickControl(window, L"option")); }

  std::string ShellLog() const { return qvtest::ReadHostFile(shellLog_); }
  void WriteNetLink(const std::string& text) {
    qvtest::WriteHostFile(Host(CInstallerConfig::Instance()->NetLinkIniPath()), text);
  }
  void WriteDatIni(const std::string& text) {
    qvtest::WriteHostFile(Host(CInstallerConfig::Instance()->DatIniPath()), text);
  }
  // The agreement page on the service host, up to its channel.
  static std::string AgreementBase() {
    return "https://127.0.0.1:" + std::string(std::getenv("QV_HTTPS_PORT")) +
           "/pc/getAgreement?code=pcinstall&";
  }

  std::string shellLog_;
  std::string bin_;
  std::string oldPath_;
  std::string driveD_;
};

// A click on the disabled button shows no box, stores no position and leaves the window open.
// Three ticks give enabled, disabled, enabled. The link then opens the agreement while the box
// stays ticked.
TEST_F(InstallWindowTest, TheAgreementBoxEnablesTheInstallButtonAndTheLinkOpensTheAgreement) {
  WriteNetLink("[Public]\r\nchannel=1001\r\nepCode=ep01\r\n");
  CInstallWnd window;
  auto run = Run(window);
  ASSERT_NE(run->Window(), nullptr);
  WaitForProposal(window);
  // Cleared after the proposal, so any box from start-up is not counted.
  platform::testing::ClearMessageBoxRecords();

  EXPECT_FALSE(InstallEnabled(window));
  ASSERT_TRUE(ClickControl(window, L"install"));  // disabled: nothing happens at all
  EXPECT_TRUE(platform::testing::MessageBoxRecords().empty());
  EXPECT_EQ(CUIHelp::Instance()->windowRect, kUntouched);
  EXPECT_TRUE(run->StillRunningAfter(50ms));

  for (bool expected : {true, false, true}) {
    Tick(window);
    EXPECT_EQ(InstallEnabled(window), expected);
  }

  ASSERT_TRUE(ClickControl(window, L"protocol"));
  auto ticked = ReadOnWindowThread<bool>(window, [&] {
    return window.FindControl<skin::COptionUI>(L"option")->IsSelected();
  });
  EXPECT_EQ(ticked, true) << "the agreement link changed the check box";
  // channel and epCode come from the netlink file, and the parameter name is written lowercase as
  // epcode.
  EXPECT_EQ(ShellLog(), "open " + AgreementBase() + "channel=1001&epcode=ep01\n");

  ASSERT_TRUE(ClickControl(window, L"closebtn"));
  EXPECT_EQ(run->Result(), kResultDone);
}

TEST_F(InstallWindowTest, TheAgreementAddressCarriesTheChannelAsItIsWritten) {
  WriteNetLink("[Public]\r\nchannel=10 01&x\r\nepCode=ep#01\r\n");
  CInstallWnd window;
  auto run = Run(window);
  ASSERT_NE(run->Window(), nullptr);
  ASSERT_TRUE(ClickControl(window, L"protocol"));
  // "10 01&x" and "ep#01" appear in the address exactly as written, with no escaping.
  EXPECT_EQ(ShellLog(), "open " + AgreementBase() + "channel=10 01&x&epcode=ep#01\n");
  ASSERT_TRUE(ClickControl(window, L"closebtn"));
  EXPECT_EQ(run->Result(), kResultDone);
}

// One snapshot of the layout. whiteTexts holds the text colours of expand, reduce, path_edit and
// protocol, in that order.
struct LayoutState {
  platform::Rect window;
  bool expand, reduce, edit, browse;
  skin::Rect option, protocol;
  std::vector<uint32_t> whiteTexts;  // expand, reduce, path_edit, protocol
  std::wstring folder;
};

// Returns a default LayoutState when the window thread gave no answer, so the comparisons then
// fail.
LayoutState ReadLayout(CInstallWnd& window) {
  auto state = ReadOnWindowThread<LayoutState>(window, [&] {
    // Positions as the user sees them: after the paint that lays the controls out (the window's
    // first paint may still be pending on a busy machine).
    platform::UpdateWindow(window.GetHWND());
    LayoutState s;
    platform::GetWindowRect(window.GetHWND(), s.window);
    auto shown = [&](const wchar_t* name) { return window.FindControlByName(name)->IsVisible(); };
    s.expand = shown(L"expand");
    s.reduce = shown(L"reduce");
    s.edit = shown(L"path_edit");
    s.browse = shown(L"path_btn");
    s.option = window.FindControlByName(L"option")->GetPos();
    s.protocol = window.FindControlByName(L"protocol")->GetPos();
    for (const wchar_t* name : {L"expand", L"reduce", L"path_edit", L"protocol"})
      s.whiteTexts.push_back(window.FindControl<skin::CLabelUI>(name)->GetTextColor());
    s.folder = window.FindControlByName(L"path_edit")->GetText();
    return s;
  });
  return state.value_or(LayoutState{});
}

// At the corner (100, 50), collapsed is 600 x 422 (bottom 472) and expanded 600 x 500 (bottom
// 550). The agreement row moves down by the same 78 pixels (393 to 471, 390 to 468). Two rounds
// show it is repeatable and the typed folder survives.
TEST_F(InstallWindowTest, ExpandAndCollapseResizeAtTheSameCornerAndMoveTheAgreementRow) {
  CInstallWnd window;
  auto run = Run(window);
  ASSERT_NE(run->Window(), nullptr);
  WaitForProposal(window);
  // Typed before any resize, so replacing the field on expand or collapse would show.
  SetFolderText(window, L"D:\\Typed\\Here");

  LayoutState collapsed = ReadLayout(window);
  EXPECT_EQ(collapsed.window, (platform::Rect{100, 50, 700, 472}));
  EXPECT_TRUE(collapsed.expand);
  EXPECT_FALSE(collapsed.reduce || collapsed.edit || collapsed.browse);
  EXPECT_EQ(collapsed.option, (skin::Rect{26, 393, 42, 409}));
  EXPECT_EQ(collapsed.protocol, (skin::Rect{48, 390, 148, 410}));
  EXPECT_EQ(collapsed.whiteTexts[0] & 0xFFFFFF, 0xFFFFFFu) << "expand keeps the layout's grey";

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ClickControl(window, L"expand"));
    LayoutState expanded = ReadLayout(window);
    EXPECT_EQ(expanded.window, (platform::Rect{100, 50, 700, 550}));
    EXPECT_FALSE(expanded.expand);
    EXPECT_TRUE(expanded.reduce && expanded.edit && expanded.browse);
    EXPECT_EQ(expanded.option, (skin::Rect{26, 471, 42, 487}));
    EXPECT_EQ(expanded.protocol, (skin::Rect{48, 468, 148, 488}));
    for (uint32_t colour : expanded.whiteTexts) EXPECT_EQ(colour & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(expanded.folder, L"D:\\Typed\\Here");

    ASSERT_TRUE(ClickControl(window, L"reduce"));
    LayoutState again = ReadLayout(window);
    EXPECT_EQ(again.window, (platform::Rect{100, 50, 700, 472}));
    EXPECT_TRUE(again.expand);
    EXPECT_FALSE(again.reduce || again.edit || again.browse);
    EXPECT_EQ(again.option, (skin::Rect{26, 393, 42, 409}));
    EXPECT_EQ(again.protocol, (skin::Rect{48, 390, 148, 410}));
    EXPECT_EQ(again.folder, L"D:\\Typed\\Here");
  }
  // The region follows the size: corners cut on the 600 x 422 window.
  auto region = platform::GetWindowRegion(window.GetHWND());
  ASSERT_TRUE(region);
  EXPECT_EQ(region->bounds.bottom - region->bounds.top, 423);

  ASSERT_TRUE(ClickControl(window, L"closebtn"));
  EXPECT_EQ(run->Result(), kResultDone);
}

// Rejected: empty, an unknown drive, no drive letter, and a drive root in three spellings. Each
// gives one error box, and the folder and path stay as they were. Accepted folders get a backslash
// added unless they already end in a separator.
TEST_F(InstallWindowTest, TheFolderIsCheckedBeforeTheInstallStartsAndStoredWithABackslash) {
  struct Case {
    std::wstring text;
    const wchar_t* message;  // nullptr: accepted
    std::wstring stored;
  } cases[] = {
      {L"", L"路径为空，点击浏览选择安装路径", L""},
      {L"Q:\\Apps", L"安装盘符本机上不存在,点击浏览选择安装路径", L""},
      {L"Apps", L"安装盘符本机上不存在,点击浏览选择安装路径", L""},
      {L"D:\\", L"安装路径不正确，请勿安装在磁盘根目录", L""},
      {L"D:", L"安装路径不正确，请勿安装在磁盘根目录", L""},
      {L"D:/", L"安装路径不正确，请勿安装在磁盘根目录", L""},
      {L"D:\\Apps\\Cloud", nullptr, L"D:\\Apps\\Cloud\\"},
      {L"D:\\Apps\\Cloud\\", nullptr, L"D:\\Apps\\Cloud\\"},
      {L"d:/apps/cloud/", nullptr, L"d:/apps/cloud/"},
      {L"C:\\中文 目录", nullptr, L"C:\\中文 目录\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    // The singleton is reset per case. "unchanged" shows whether a rejected folder was stored.
    CUIHelp::Instance()->windowRect = kUntouched;
    CUIHelp::Instance()->installPath = L"unchanged";
    platform::testing::ClearMessageBoxRecords();
    CInstallWnd window;
    auto run = Run(window);
    ASSERT_NE(run->Window(), nullptr);
    WaitForProposal(window);
    SetFolderText(window, c.text);
    // Ticked first, since the install button is disabled until then.
    Tick(window);
    ASSERT_TRUE(ClickControl(window, L"install"));

    auto boxes = platform::testing::MessageBoxRecords();
    if (c.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_EQ(boxes[0].caption, L"错误提示");
      EXPECT_EQ(boxes[0].style, platform::MB_ICONERROR);
      EXPECT_EQ(CUIHelp::Instance()->installPath, L"unchanged");
      EXPECT_TRUE(run->StillRunningAfter(50ms));
      EXPECT_EQ(FolderText(window), c.text);
      ASSERT_TRUE(ClickControl(window, L"closebtn"));
      EXPECT_EQ(run->Result(), kResultDone);
    } else {
      EXPECT_TRUE(boxes.empty());
      // Accepting ends the modal loop with kResultAccepted.
      EXPECT_EQ(run->Result(), kResultAccepted);
      EXPECT_EQ(CUIHelp::Instance()->installPath, c.stored);
    }
    EXPECT_EQ(CUIHelp::Instance()->windowRect, (platform::Rect{100, 50, 700, 472}))
        << "every click on the install button stores where the window is";
  }
}

// The proposal was made while D existed. The box after removing it shows the drive is checked
// again at the click, not only when the proposal is made.
TEST_F(InstallWindowTest, ADriveThatVanishedAfterTheProposalIsReportedMissing) {
  setenv("QV_DRIVES", ("D=" + driveD_).c_str(), 1);
  CInstallWnd window;
  auto run = Run(window);
  ASSERT_NE(run->Window(), nullptr);
  std::wstring proposed = WaitForProposal(window);
  SetFolderText(window, L"D:\\Apps\\Cloud");
  fs::remove_all(driveD_);  // the disk is taken away while the window is open
  platform::testing::ClearMessageBoxRecords();
  Tick(window);
  ASSERT_TRUE(ClickControl(window, L"install"));
  auto boxes = platform::testing::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"安装盘符本机上不存在,点击浏览选择安装路径");
  ASSERT_TRUE(ClickControl(window, L"closebtn"));
  EXPECT_EQ(run->Result(), kResultDone);
}

// Free MiB of the filesystem that holds a host folder.
uint64_t FreeMiB(const std::string& hostFolder) {
  struct statvfs fs{};
  if (statvfs(hostFolder.c_str(), &fs) != 0) return 0;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize / 1048576;
}

// TMPDIR steers the second TempMachine onto /dev/shm. D and E share one filesystem, so they tie to
// the MiB while C has less. D wins even though E is listed first, so the tie goes to the earlier
// letter. A blank or missing InstallerPath gives the lowercase default name and an empty
// FolderName.
TEST_F(InstallWindowTest, TheProposalTakesTheDriveWithMostSpaceAndTheEarlierLetterOnATie) {
  // Drive C on a smaller filesystem (a tmpfs), D and E two folders of one larger filesystem: the
  // same free space to the MiB, listed E first.
  const std::string larger = machine_.Folder();
  setenv("TMPDIR", "/dev/shm", 1);
  std::unique_ptr<qvtest::TempMachine> smaller;
  try {
    smaller = std::make_unique<qvtest::TempMachine>();
  } catch (const std::exception&) {
  }
  unsetenv("TMPDIR");
  // The test is skipped when the tmpfs could not be made or is not smaller.
  if (!smaller || FreeMiB(smaller->Folder()) >= FreeMiB(larger))
    GTEST_SKIP() << "needs a tmpfs at /dev/shm smaller than the test folder's filesystem";
  CInstallerConfig::Instance()->Load(false);
  const std::string d = larger + "/disk-d", e = larger + "/disk-e";
  fs::create_directories(d);
  fs::create_directories(e);
  setenv("QV_DRIVES", ("E=" + e + ";D=" + d).c_str(), 1);

  struct Case {
    std::string datIni;
    std::wstring proposal, folderName;
  } cases[] = {
      {"", L"D:\\Program Files\\vivivadazeduz", L""},
      {"[Installer]\r\nInstallerPath= \r\n", L"D:\\Program Files\\vivivadazeduz", L""},
      {"[Installer]\r\nInstallerPath=MyCloud\r\n", L"D:\\Program Files\\MyCloud", L"MyCloud"},
  };
  for (const Case& c : cases) {
    WriteDatIni(c.datIni);
    CInstallWnd window;
    auto run = Run(window);
    ASSERT_NE(run->Window(), nullptr);
    EXPECT_EQ(WaitForProposal(window), c.proposal);
    EXPECT_EQ(ReadOnWindowThread<std::wstring>(window, [&] { return window.FolderName(); }),
              c.folderName);
    ASSERT_TRUE(ClickControl(window, L"closebtn"));
    EXPECT_EQ(run->Result(), kResultDone);
  }
}

// FolderName turning "MyCloud" shows the proposal's task has run. The typed "D:\Mine" must still
// be in the field afterwards.
TEST_F(InstallWindowTest, AFolderTypedBeforeTheProposalArrivesIsKept) {
  WriteDatIni("[Installer]\r\nInstallerPath=MyCloud\r\n");
  CInstallWnd window;
  // The text is in the field before the proposal's task can run: it is set on the window's
  // thread right after creation, before the loop takes any task.
  auto run = std::make_unique<ModalRun>(window, [&] {
    platform::WindowHandle handle = window.CreateInstallerWindow(L"t");
    if (handle) window.FindControlByName(L"path_edit")->SetText(L"D:\\Mine");
    return handle;
  });
  ASSERT_NE(run->Window(), nullptr);
  auto nameArrived = [&] {
    return ReadOnWindowThread<std::wstring>(window, [&] { return window.FolderName(); }) ==
           std::wstring(L"MyCloud");
  };
  ASSERT_TRUE(qvtest::WaitUntil(nameArrived));
  EXPECT_EQ(FolderText(window), L"D:\\Mine");
  ASSERT_TRUE(ClickControl(window, L"closebtn"));
  EXPECT_EQ(run->Result(), kResultDone);
}

TEST_F(InstallWindowTest, BrowsingAppendsTheFolderNameToTheChosenFolder) {
  // The folder chooser: a stand-in that prints the folder named in CHOSEN (or cancels).
  const std::string chooser = bin_ + "/zenity";
  std::ofstream(chooser) << "#!/bin/sh\n[ -n \"$CHOSEN\" ] || exit 1\necho \"$CHOSEN\"\n";
  // Made executable, so the window can run it from PATH.
  fs::permissions(chooser, fs::perms::owner_all);
  fs::create_directories(driveD_ + "/Games");

  CInstallWnd window;
  auto run = Run(window);
  ASSERT_NE(run->Window(), nullptr);
  WaitForProposal(window);
  // Expanded first, since path_btn is hidden while collapsed.
  ASSERT_TRUE(ClickControl(window, L"expand"));
  struct Case {
    std::string chosen;
    std::wstring expected;
  } cases[] = {
      {driveD_, L"D:\\vivivadazeduz"},
      {driveD_ + "/Games", L"D:\\Games\\vivivadazeduz"},
      {"", L"D:\\Games\\vivivadazeduz"},  // cancelled: the field keeps its text
  };
  for (const Case& c : cases) {
    setenv("CHOSEN", c.chosen.c_str(), 1);
    ASSERT_TRUE(ClickControl(window, L"path_btn"));
    // The chooser is modal: the window is disabled until it has answered.
    ASSERT_TRUE(qvtest::WaitUntil([&] { return platform::IsWindowEnabled(window.GetHWND()); }));
    EXPECT_EQ(FolderText(window), c.expected) << c.chosen;
  }
  unsetenv("CHOSEN");
  ASSERT_TRUE(ClickControl(window, L"closebtn"));
  EXPECT_EQ(run->Result(), kResultDone);
}

// Escape and Return leave the window open. The system Close ends it with 0, not kResultDone as
// closebtn does.
TEST_F(InstallWindowTest, KeysCloseNothingAndTheSystemCloseGivesZero) {
  CInstallWnd window;
  auto run = Run(window);
  platform::WindowHandle handle = run->Window();
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(platform::headless::InjectKeyPress(handle, platform::VK_ESCAPE));
  EXPECT_TRUE(platform::headless::InjectKeyPress(handle, platform::VK_RETURN));
  EXPECT_TRUE(run->StillRunningAfter(200ms));
  platform::PostMessage(handle, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
  EXPECT_EQ(run->Result(), 0);
}

}  // namespace
