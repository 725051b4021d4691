/*
 * Reads the installer's windows off the X display through xdotool and the screen's pixels, and
 * clicks into them. Visible turns one geometry query into an OnScreen through ParseWindowGeometry.
 * WaitForWindow polls Visible every 50 ms and accepts a window only when its geometry repeats,
 * meets the placement and, if asked, passes Painted, which reads single pixels through PixelAt.
 */
#include "InstallerOnScreen.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/WaitUntil.h"

namespace e2etest {

// Keys that never appear keep their defaults, so empty output gives an empty id at -1,-1 with size
// 0, and a non-numeric value reads as 0 through atoi.
OnScreen ParseWindowGeometry(const std::string& out) {
  OnScreen g;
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

// %@ makes xdotool print the geometry of every match, and each key overwrites the one before, so
// several matching windows yield the fields of the last one printed.
OnScreen InstallerScreenFixture::Visible(const std::string& windowClass) {
  std::string out;
  Run("xdotool search --onlyvisible --classname '^" + windowClass +
          "$' getwindowgeometry --shell %@ 2>/dev/null",
      &out);
  return ParseWindowGeometry(out);
}

OnScreen InstallerScreenFixture::WaitForWindow(const std::string& windowClass, const Placement& placed,
                                               std::chrono::milliseconds timeout, bool painted) {
  OnScreen last, shown;
  qvtest::WaitUntil(
      [&] {
        OnScreen now = Visible(windowClass);
        // The first poll can never succeed, because last starts with an empty id: a window must
        // show the same place and size on two polls at least 50 ms apart.
        const bool still = !now.id.empty() && now == last;
        last = now;
        if (!still || !placed(now) || (painted && !Painted(now))) return false;
        shown = now;
        return true;
      },
      timeout, std::chrono::milliseconds(50));
  return shown;
}

bool InstallerScreenFixture::Centred(const OnScreen& window) {
  return window.x == (qvtest::XvfbServer::kWidth - window.width) / 2 &&
         window.y == (qvtest::XvfbServer::kHeight - window.height) / 2;
}

InstallerScreenFixture::Placement InstallerScreenFixture::At(int x, int y) {
  return [x, y](const OnScreen& window) { return window.x == x && window.y == y; };
}

bool InstallerScreenFixture::Painted(const OnScreen& window) {
  return PixelAt(window.x + window.width / 2, window.y + window.height - 20) != 0 &&
         PixelAt(window.x + window.width - 5, window.y + 5) != 0;
}

uint32_t InstallerScreenFixture::PixelAt(int x, int y) {
  std::vector<uint32_t> pixels = Screen({x, y, x + 1, y + 1});
  return pixels.empty() ? 0xFFFFFFFF : pixels[0];
}

void InstallerScreenFixture::ClickIn(const OnScreen& window, int x, int y) {
  Run("xdotool mousemove " + std::to_string(window.x + x) + " " + std::to_string(window.y + y) +
      " click 1");
}

std::string InstallerScreenFixture::Title(const OnScreen& window) {
  std::string title;
  Run("xdotool getwindowname " + window.id + " 2>/dev/null", &title);
  return title.substr(0, title.find('\n'));
}

// A missing or unreadable stat file, as after the child was reaped, counts as ended, and so does
// state Z.
bool InstallerScreenFixture::Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return !(stat >> pidText >> name >> state) || state == "Z";
}

}  // namespace e2etest
