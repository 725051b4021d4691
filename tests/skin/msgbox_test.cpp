// The skin's message box, and what happens when a window's layout cannot be built: one box at
// most, then the end of the process with exit code 1 - tested in this process through the exit
// hook, and for real with windowview as a child process.
#include <sys/wait.h>

#include <cstdio>
#include <set>

#include "SkinWindowFixture.h"
#include "skin/MsgBoxWnd.h"

namespace skintest {
namespace {

using skin::CMsgBoxWnd;

// Layout the test package gives the box. It is 200 wide with a 30-pixel caption and has the named
// floats the tests look up. BtnOk spans x 20-90 and BtnCancel x 110-180, both in y 110-140, which
// is where the clicks at (55,125) and (145,125) land.
const char kBoxLayout[] =
    "<Window size=\"200,150\" caption=\"0,0,0,30\"><VerticalLayout bkcolor=\"0xFF202020\">"
    "<Label name=\"LabelTitle\" float=\"true\" pos=\"10,5,190,25\"/>"
    "<Control name=\"CtrlIcon\" float=\"true\" pos=\"20,30,52,120\"/>"
    "<Label name=\"TextContent\" float=\"true\" pos=\"60,30,190,100\"/>"
    "<Button name=\"BtnOk\" float=\"true\" pos=\"20,110,90,140\" text=\"OK\"/>"
    "<Button name=\"BtnCancel\" float=\"true\" pos=\"110,110,180,140\" text=\"Cancel\"/>"
    "</VerticalLayout></Window>";

// A 96×32 strip of three 32-pixel squares: red, then green, then blue. The source rectangles
// 0,0,32,32, 32,0,64,32 and 64,0,96,32 each pick out one square.
std::string IconStrip() {
  return MakePng(96, 32, [](int x, int) { return x < 32 ? 0xFFFF0000u : x < 64 ? 0xFF00FF00u : 0xFF0000FFu; });
}

// Read from the cases, the client is the text size plus 130 each way, with the width never below
// 200. For example, 100×20 gives 230×150, while 30×20 would give 160 wide and becomes 200.
TEST(MsgBoxGeometry, ClientAreaAndIconFollowTheMessageSize) {
  struct Case {
    skin::Size text;
    skin::Size client;
    int iconTop;
  };
  // The expected iconTop is (text height + 30) / 2 in integer division. For example, 55 gives 85 /
  // 2 = 42, and 0 gives 15.
  const Case cases[] = {
      {{100, 20}, {230, 150}, 25},
      {{30, 20}, {200, 150}, 25},  // never narrower than 200
      {{0, 0}, {200, 130}, 15},
      {{900, 55}, {1030, 185}, 42},
  };
  for (const Case& c : cases) {
    skin::MsgBoxGeometry geometry = skin::LayoutMsgBox(c.text);
    EXPECT_EQ(geometry.client, c.client) << c.text.cx << "x" << c.text.cy;
    EXPECT_EQ(geometry.iconTop, c.iconTop) << c.text.cx << "x" << c.text.cy;
  }
}

// Plain.xml is always in the archive; the box's layout and icon are added only on request.
class MsgBoxTest : public SkinWindowTest {
 protected:
  // With withBox false, MsgBoxWnd.xml is left out, so a box cannot build its own layout.
  void InstallBoxPackage(bool withBox) {
    std::vector<std::pair<std::string, std::string>> files{{"Plain.xml", "<Window size=\"300,200\"><VerticalLayout/></Window>"}};
    if (withBox) {
      files.emplace_back("MsgBoxWnd.xml", kBoxLayout);
      files.emplace_back("MsgBoxIcon.png", IconStrip());
    }
    InstallArchive(files);
  }
};

TEST_F(MsgBoxTest, BoxTypesChooseIconButtonsAndTexts) {
  InstallBoxPackage(true);
  struct Case {
    int32_t type;
    const wchar_t* iconSource;
    bool cancelVisible;
    const wchar_t* okText;
    const wchar_t* cancelText;
  };
  const Case cases[] = {
      {skin::kMsgBoxOk, L"32,0,64,32", false, L"OK", L"Cancel"},
      {skin::kMsgBoxOkCancel, L"0,0,32,32", true, L"确定", L"取消"},
      {skin::kMsgBoxYesNo, L"64,0,96,32", true, L"是", L"否"},
      {7, nullptr, true, L"OK", L"Cancel"},  // an unknown type only fills the texts and the size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CMsgBoxWnd box;
    // One CRLF in the message comes back with an empty line between the two lines, which is why
    // the text area below counts three lines.
    box.messageText = L"第一行\r\n第二行";
    box.boxType = c.type;
    // Create builds MsgBoxWnd.xml from the installed archive; a null handle means the layout could
    // not be built.
    ASSERT_NE(box.Create(nullptr, L"MsgBoxWnd", WS_POPUP, 0), nullptr);
    EXPECT_EQ(box.FindControlByName(L"TextContent")->GetText(), L"第一行\r\n\r\n第二行");
    EXPECT_EQ(box.FindControlByName(L"LabelTitle")->GetText(), L"SkinUI");
    EXPECT_EQ(box.FindControlByName(L"BtnCancel")->IsVisible(), c.cancelVisible);
    EXPECT_EQ(box.FindControlByName(L"BtnOk")->GetText(), c.okText);
    EXPECT_EQ(box.FindControlByName(L"BtnCancel")->GetText(), c.cancelText);
    // BtnOk starts with the skin focus, which is what Return and Space act on in the next test.
    EXPECT_EQ(box.GetSkinHost().GetFocus(), box.FindControlByName(L"BtnOk"));

    // Three lines of text (one of them empty) in the default font.
    Rect client;
    GetClientRect(box.GetHWND(), client);
    // 130 is the fixed part of the client height, as in the geometry test, so what remains is the
    // text's height.
    int textHeight = client.Height() - 130;
    EXPECT_EQ(textHeight, 3 * box.GetSkinHost().GetFont(-1)->Height());
    EXPECT_GE(client.Width(), 200);
    // Same formula as LayoutMsgBox. For example, a 54-pixel text gives (54 + 30) / 2 = 42, and a
    // dest from 42 to 74.
    int top = (textHeight + 30) / 2;
    std::wstring icon = box.FindControlByName(L"CtrlIcon")->GetBkImage();
    if (c.iconSource) {
      EXPECT_EQ(icon, L"file='MsgBoxIcon.png' source='" + std::wstring(c.iconSource) + L"' dest='0," +
                          std::to_wstring(top) + L",32," + std::to_wstring(top + 32) + L"'");
    } else {
      EXPECT_EQ(icon, L"");
    }
    DestroyWindow(box.GetHWND());
  }
}

TEST_F(MsgBoxTest, ResultsOfTheBoxButtonsAndKeys) {
  InstallBoxPackage(true);
  struct Case {
    const char* name;
    std::function<void(WindowHandle)> user;
    int expected;
  };
  // Every way out gives 1 except a click on BtnCancel, which gives 2.
  const Case cases[] = {
      {"Escape", [](WindowHandle h) { headless::InjectKeyPress(h, VK_ESCAPE); }, 1},
      {"Return on BtnOk", [](WindowHandle h) { headless::InjectKeyPress(h, VK_RETURN); }, 1},
      {"Space on BtnOk", [](WindowHandle h) { headless::InjectKeyPress(h, VK_SPACE); }, 1},
      {"BtnCancel", [](WindowHandle h) { headless::InjectClick(h, {145, 125}); }, 2},
      {"BtnOk", [](WindowHandle h) { headless::InjectClick(h, {55, 125}); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMsgBoxWnd box;
    box.boxType = skin::kMsgBoxOkCancel;
    WindowHandle handle = box.Create(nullptr, L"MsgBoxWnd", WS_POPUP, 0);
    ASSERT_NE(handle, nullptr);
    int result;
    {
      // The user acts from another thread because RunModal does not return until a key or button
      // ends the box.
      UserThread user([&] { c.user(handle); });
      result = box.RunModal();
    }
    EXPECT_EQ(result, c.expected);
  }
}

// Answers every load-failure box that appears, with Escape, until the test says stop.
class BoxAnswerer {
 public:
  // Every 5 ms the thread looks at the last activated window. A MsgBoxWnd it has not met before
  // gets one Escape. The set keeps every handle seen, so a box is neither answered nor counted
  // twice.
  BoxAnswerer()
      : thread_([this] {
          while (!stop_) {
            WindowHandle active = headless::LastActivatedWindow();
            if (active && IsWindow(active) && GetWindowClassName(active) == L"MsgBoxWnd" &&
                boxes_.insert(active).second) {
              headless::InjectKeyPress(active, VK_ESCAPE);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~BoxAnswerer() { Stop(); }
  // Joining before size() means the count is read only after the polling thread has stopped adding
  // to the set.
  size_t Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return boxes_.size();
  }

 private:
  // Set by the test thread and read by the polling thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::set<WindowHandle> boxes_;
  std::thread thread_;
};

// The exit hook records codes instead of ending this process. Both cases expect exactly one exit,
// with code 1, whether or not a box could be shown.
TEST_F(MsgBoxTest, LayoutThatCannotBeBuiltShowsOneBoxAtMostThenEndsWithExitCodeOne) {
  struct Case {
    const char* name;
    bool boxLayout;
    size_t boxes;
  };
  // Without MsgBoxWnd.xml the box itself cannot be built, so no box appears, yet the exit still
  // comes.
  const Case cases[] = {{"the box has a layout", true, 1}, {"the box has none either", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallBoxPackage(c.boxLayout);
    std::vector<int> exits;
    skin::testing::SetSkinFailureExitHandler([&exits](int code) { exits.push_back(code); });
    BoxAnswerer answerer;
    TestWindow window(L"Missing.xml");
    // Missing.xml is not in the package, so creation fails and returns null.
    EXPECT_EQ(window.CreateAsInstaller(), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for a second box
    // Stop comes after the pause so that a second box, had one appeared, would be counted.
    EXPECT_EQ(answerer.Stop(), c.boxes);
    EXPECT_EQ(exits, std::vector<int>{1});
    // Cleared so that later cases and tests do not record into this case's vector.
    skin::testing::SetSkinFailureExitHandler(nullptr);
  }
}

// windowview, run as the installer would meet a broken skin: the process itself must end.
struct ChildRun {
  // Stays -1 when popen fails or the child does not exit normally.
  int exitCode = -1;
  std::string output;
};

ChildRun RunWindowView(const std::string& argument) {
  // timeout 60 bounds a child that never ends, and 2>&1 puts its stderr into the captured output.
  // The argument is single-quoted for the shell.
  std::string command = "timeout 60 " QV_BINARY_DIR "/bin/windowview '" + argument + "' 2>&1";
  ChildRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  // pclose returns the child's wait status. A child ended by a signal, including timeout's, is
  // reported as -1.
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The real program runs with no exit hook, so only the process's own exit status shows what
// happened.
TEST_F(MsgBoxTest, WindowViewWithABrokenLayoutEndsWithExitCodeOne) {
  WriteSkinFile("Broken.xml", "<Window size=\"100,100\"><VerticalLayout name='single'/></Window>");
  struct Case {
    const char* name;
    std::string argument;
  };
  // The first argument is a name looked up in the skin package; the second is a full path to the
  // file written above.
  const Case cases[] = {
      {"a layout the skin package lacks", "NoSuchWnd.xml"},
      {"a layout file that does not parse", skinFolder_ + "/Broken.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildRun run = RunWindowView(c.argument);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // Neither line may be printed: the child must end inside the window's creation, before it
    // reaches either message.
    EXPECT_EQ(run.output.find("result"), std::string::npos) << "no window ran";
    EXPECT_EQ(run.output.find("could not be created"), std::string::npos)
        << "the process ends inside the window's creation";
  }
}

}  // namespace
}  // namespace skintest
