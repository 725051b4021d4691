// The installer program on an X display of its own (Xvfb, 1280 x 800), clicked with xdotool the
// way a user clicks: the check window in the middle of the screen, the install options window in
// the same place, the agreement box that enables the install button on screen, the expanded
// window, the confirmed folder and the progress window in the same place. With QV_SCREENSHOT_DIR set, each stage is also saved there
// as a screenshot of the whole screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "InstallerProcess.h"
#include "window/XvfbFixture.h"

namespace {

using e2etest::InstallerProcessTest;
using namespace std::chrono_literals;

struct Geometry {
  std::string id;
  int x = -1, y = -1, width = 0, height = 0;
};

class InstallerScreenTest : public qvtest::XvfbFixture {
 protected:
  // The installer's window on screen (its title), or an empty id.
  static Geometry InstallerWindow() { return WindowNamed("霁峦云电脑安装程序"); }
  static Geometry ParseGeometry(const std::string& out) {
    Geometry g;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "WINDOW") g.id = value;
      if (key == "X") g.x = std::atoi(value.c_str());
      if (key == "Y") g.y = std::atoi(value.c_str());
      if (key == "WIDTH") g.width = std::atoi(value.c_str());
      if (key == "HEIGHT") g.height = std::atoi(value.c_str());
    }
    return g;
  }
  static void Click(int x, int y) {
    Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  static void Screenshot(const std::string& name) {
    const char* folder = std::getenv("QV_SCREENSHOT_DIR");
    if (folder && *folder) Run("import -window root '" + std::string(folder) + "/" + name + ".png'");
  }
  // Waits (bounded) for the process to end and returns its exit code; -1 when it still runs.
  static int ExitCode(cloudservice::testkit::ChildProcess& process) {
    auto ended = [&] {
      std::ifstream stat("/proc/" + std::to_string(process.Pid()) + "/stat");
      std::string pid, name, state;
      return !(stat >> pid >> name >> state) || state == "Z";
    };
    if (!Eventually(ended, 30s)) return -1;
    return process.Wait();
  }
  static std::string AllWindows() {
    std::string out;
    Run("xdotool search --name '.*' getwindowname %@ 2>&1", &out);
    return out;
  }
  static Geometry WindowNamed(const std::string& title) {
    std::string out;
    Run("xdotool search --name '" + title + "' getwindowgeometry --shell %@ 2>/dev/null", &out);
    return ParseGeometry(out);
  }
  // The window shows its skin, not the black of a window that has not painted yet.
  static bool Painted(const Geometry& g) {
    return PixelAt(g.x + g.width / 2, g.y + g.height - 20) != 0 &&
           PixelAt(g.x + g.width - 5, g.y + 5) != 0;
  }
  static uint32_t PixelAt(int x, int y) {
    std::vector<uint32_t> pixels = Screen({x, y, x + 1, y + 1});
    return pixels.empty() ? 0xFFFFFFFF : pixels[0];
  }

  InstallerProcessTest installer_;
};

TEST_F(InstallerScreenTest, TheUserGoesFromTheCheckToAConfirmedFolderOnScreen) {
  ASSERT_TRUE(installer_.StartService()) << installer_.Service()->Log();
  auto process = installer_.StartInstaller({});

  // Created first, then centred and painted: wait for the window where the user sees it.
  const int centredX = (1280 - 600) / 2, centredY = (800 - 422) / 2;
  Geometry check;
  ASSERT_TRUE(Eventually([&] {
    check = InstallerWindow();
    return !check.id.empty() && check.x == centredX && check.y == centredY && Painted(check);
  })) << "no check window in the middle of the screen: " << check.x << "," << check.y;
  EXPECT_EQ(check.width, 600);
  EXPECT_EQ(check.height, 422);
  Screenshot("1-check");

  Geometry options;
  ASSERT_TRUE(Eventually([&] {
    options = InstallerWindow();
    return !options.id.empty() && options.id != check.id && options.x == check.x &&
           options.y == check.y && Painted(options);
  }, 20s)) << "no install options window where the check window stood: " << options.x << ","
           << options.y;
  EXPECT_EQ(options.height, 422);
  const int left = options.x, top = options.y;
  Screenshot("2-install");

  // The install button's face (200,340 - 400,390) changes when the agreement box is ticked.
  const uint32_t disabled = PixelAt(left + 220, top + 360);
  Click(left + 34, top + 401);
  EXPECT_TRUE(Eventually([&] { return PixelAt(left + 220, top + 360) != disabled; }))
      << "the install button did not change when the agreement box was ticked";

  Click(left + 540, top + 400);  // 自定义安装
  EXPECT_TRUE(Eventually([&] { return InstallerWindow().height == 500; })) << "did not expand";
  Geometry expanded = InstallerWindow();
  EXPECT_EQ(expanded.x, left);
  EXPECT_EQ(expanded.y, top);
  Screenshot("3-install-expanded");

  Click(left + 300, top + 365);  // 快速安装
  // The folder is accepted and the progress window opens where the options window stood; the
  // install itself is the progress window's (its own end-to-end tests follow it to the end).
  ASSERT_TRUE(installer_.WaitForLog(L" ProcessWndUI at ")) << "no progress window";
  const std::wstring log = installer_.InstallerLog();
  EXPECT_NE(log.find(L" InstallWndUI closed with 1 "), std::wstring::npos);
  auto places = e2etest::WindowPlaces(log);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[2].first, L"ProcessWndUI");
  EXPECT_EQ(places[2].second, std::to_wstring(left) + L"," + std::to_wstring(top));
  EXPECT_TRUE(Eventually([&] {
    return std::filesystem::is_directory(installer_.Machine().DriveC() + "/Program Files/vivivadazeduz");
  })) << "the install did not start in the proposed folder";
  Screenshot("4-progress");
  process->Stop();
}

TEST_F(InstallerScreenTest, TheFallbackOfferIsAnsweredOnScreen) {
  auto process = installer_.StartInstaller({});
  Geometry box;
  ASSERT_TRUE(Eventually([&] { return !(box = WindowNamed("错误提示")).id.empty(); }, 20s))
      << "no message box; windows on the display: " << AllWindows()
      << "\ninstaller's errors: " << process->Errors();
  Screenshot("5-fallback");
  // OK is the first of the two buttons at the box's lower right.
  Click(box.x + box.width - 156, box.y + box.height - 31);
  EXPECT_EQ(ExitCode(*process), 0);
  EXPECT_EQ(installer_.ShellLog(), "open https://127.0.0.1:" +
                                       std::to_string(installer_.ClosedHttpsPort()) +
                                       "/person/cloud_pc.7z\n");
}

}  // namespace
