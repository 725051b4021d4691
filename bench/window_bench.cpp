// X11 windows under an Xvfb of the benchmark's own: how long a 600 x 422 installer-sized window
// takes from CreateWindowEx until its first picture is on the screen, and what presenting the
// changing part of it (600 x 312, as the progress window's lower part) costs at 10 frames a second.
//
//   window_bench [--seconds N] [--rounds N]
//
// Prints wall time, frames shown and the CPU time of this process (getrusage) and of the X
// server (from /proc), so a change to the present path shows in both.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/Thread.h"
#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"
#include "platform/x11/X11Testing.h"
#include "window/XvfbFixture.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kWidth = 600, kHeight = 422;
// Left, top, right, bottom: rows 110 to 421, so the height is 422 - 110 = 312. Only this lower
// part of each frame is presented during the animation.
constexpr Rect kChanging{0, 110, kWidth, kHeight};

// Every message goes to default handling, since the benchmark times creation and presenting rather
// than any behaviour of its own.
LResult Proc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User plus system time of this process in seconds; a timeval of 1 s and 250000 µs counts as 1.25.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// CPU seconds used so far by process pid, or 0 when its stat line cannot be read or is too short.
// The command name may hold spaces, so splitting starts after the last ')'. close + 2 skips that
// bracket and the following space, making fields[0] field 3; field 14 is therefore at index 11 and
// field 15 at index 12.
double ServerCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    fields.push_back(line.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (fields.size() < 13) return 0;  // utime and stime are fields 14 and 15 of the line
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Pump() {
  Message msg;
  while (PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
}

// A fully opaque picture that differs per number: bits 16-23 follow x + 7·number, bits 8-15 follow
// y + 3·number, and bits 0-7 stay 0x40. Frame(1) at x = 0, y = 0 is 0xFF070340.
Picture Frame(int number) {
  Picture picture(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      picture.pixels[static_cast<size_t>(y) * kWidth + x] =
          0xFF000000u | static_cast<uint32_t>(((x + number * 7) & 0xFF) << 16 | ((y + number * 3) & 0xFF) << 8 | 0x40);
  return picture;
}

bool OnScreen(const Rect& at, const Picture& picture) {
  // Three rows across the window are enough to know the picture is there.
  for (int32_t y : {0, kHeight / 2, kHeight - 1}) {
    // Reads one row, one pixel tall, at the window's screen position; a failed read counts as not
    // yet shown. Read-back values are compared with the top byte of each picture pixel masked off.
    std::optional<std::vector<uint32_t>> row = x11::testing::ScreenPixels({at.left, at.top + y, at.right, at.top + y + 1});
    if (!row) return false;
    for (int32_t x = 0; x < kWidth; ++x)
      if ((*row)[x] != (picture.pixels[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF)) return false;
  }
  return true;
}

// Returns the seconds from CreateWindowEx until OnScreen sees the picture, pumping messages
// between checks. After 10 s the loop gives up and returns that time, with no separate failure
// signal.
double TimeToFirstPicture(const Picture& picture) {
  Rect at{100, 100, 100 + kWidth, 100 + kHeight};
  auto start = Clock::now();
  WindowHandle window = CreateWindowEx(0, L"QvBenchWindow", L"bench", WS_POPUP | WS_VISIBLE, at.left, at.top,
                                       kWidth, kHeight, nullptr, nullptr);
  PresentPicture(window, picture.pixels.data(), kWidth, kHeight, kWidth);
  while (!OnScreen(at, picture)) {
    Pump();
    if (Clock::now() - start > std::chrono::seconds(10)) break;
  }
  double took = Seconds(Clock::now() - start);
  DestroyWindow(window);
  Pump();
  return took;
}

// wall spans the whole animation loop, and cpu and server are CPU-time differences over that loop.
// presentWall sums only the time spent inside PresentPictureArea.
struct Animation {
  int frames = 0;
  double wall = 0, cpu = 0, server = 0, presentWall = 0;
};

Animation Animate(double seconds, pid_t server) {
  WindowHandle window = CreateWindowEx(0, L"QvBenchWindow", L"bench", WS_POPUP | WS_VISIBLE, 100, 100, kWidth,
                                       kHeight, nullptr, nullptr);
  // The ten frames are built before timing starts, and frame 0 is presented in full and pumped.
  // Neither picture generation nor the first full present is therefore counted.
  std::vector<Picture> frames;
  for (int i = 0; i < 10; ++i) frames.push_back(Frame(i));
  PresentPicture(window, frames[0].pixels.data(), kWidth, kHeight, kWidth);
  Pump();
  Animation result;
  double cpu0 = ProcessCpuSeconds(), server0 = ServerCpuSeconds(server);
  auto start = Clock::now();
  auto next = start;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    const Picture& frame = frames[static_cast<size_t>(result.frames % 10)];
    auto before = Clock::now();
    PresentPictureArea(window, frame.pixels.data(), kWidth, kHeight, kWidth, kChanging);
    result.presentWall += Seconds(Clock::now() - before);
    ++result.frames;
    // Deadlines advance by a fixed 100 ms from start, so a present that overruns does not shift
    // later frames: the wait loop is skipped and the next frame follows at once.
    next += std::chrono::milliseconds(100);
    while (Clock::now() < next) {
      Pump();
      // Waits for the whole milliseconds left. Under 1 ms the count is 0, so WaitForMessages is
      // skipped and the loop keeps pumping until the deadline passes.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      if (left > 0) WaitForMessages(static_cast<uint32_t>(left));
    }
  }
  result.wall = Seconds(Clock::now() - start);
  result.cpu = ProcessCpuSeconds() - cpu0;
  result.server = ServerCpuSeconds(server) - server0;
  DestroyWindow(window);
  Pump();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int rounds = 5;
  // Options are read in name-value pairs; an unknown name is skipped along with its value, and a
  // lone trailing argument is ignored. rounds is kept at least 1, so firsts is never empty below.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  qvtest::XvfbServer server;
  std::string error;
  if (!qvtest::XvfbServer::Installed() || !server.Start(error)) {
    std::fprintf(stderr, "window_bench: no Xvfb (%s)\n", error.c_str());
    return 1;
  }
  // Both variables are set before ActiveBackend() is asked, so the backend it reports can see the
  // benchmark's own Xvfb display.
  setenv("DISPLAY", server.DisplayName().c_str(), 1);
  setenv("QV_BACKEND", "x11", 1);
  if (std::string(ActiveBackend().Name()) != "x11") {
    std::fprintf(stderr, "window_bench: the X11 backend did not start\n");
    return 1;
  }
  RegisterWindowClass({L"QvBenchWindow", 0, Proc});

  std::vector<double> firsts;
  // Each round presents a different frame, so pixels left on screen by the previous round do not
  // match the new picture. With 5 rounds the median is firsts[2] after sorting.
  for (int i = 0; i < rounds; ++i) firsts.push_back(TimeToFirstPicture(Frame(i)));
  std::sort(firsts.begin(), firsts.end());
  std::printf("first picture on screen (%d x %d, CreateWindowEx to pixels read back): min %.1f ms, median %.1f ms\n",
              kWidth, kHeight, firsts.front() * 1e3, firsts[firsts.size() / 2] * 1e3);

  Animation a = Animate(seconds, server.Pid());
  std::printf("%d x %d part presented at 10 fps: %d frames in %.2f s wall (%.1f fps)\n", kChanging.Width(),
              kChanging.Height(), a.frames, a.wall, a.frames / a.wall);
  // The per-present time is guarded against zero frames, which a --seconds of 0 or less would
  // give.
  std::printf("  CPU: this process %.3f s (%.1f%% of wall), X server %.3f s; %.2f ms per present call\n", a.cpu,
              100 * a.cpu / a.wall, a.server, a.frames ? 1e3 * a.presentWall / a.frames : 0.0);
  server.Stop();
  return 0;
}
