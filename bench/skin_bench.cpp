// Skin benchmark: how long each installer window takes to build its layout from the embedded
// skin package and paint its first picture (fonts opened, images and animations decoded), and
// how long a full repaint of a built 600×422 window takes. Prints figures; it is no test.
//
//   skin_bench [RUNS]   (default 50 builds and 500 repaints per window)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system/Resource.h"
#include "platform/system/Text.h"
#include "skin/LayoutBuilder.h"
#include "skin/SkinHost.h"
#include "skin/SkinResources.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
  double median;
  double mean;
  double min;
  double max;
};

Stats Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  return {ms[ms.size() / 2], sum / static_cast<double>(ms.size()), ms.front(), ms.back()};
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A window as the installer shows it: layout built, root attached, first picture painted.
struct Window {
  skin::OffscreenWindow native;
  skin::CSkinHostUI host;
  skin::Picture picture;

  bool Open(const std::wstring& layout) {
    host.Init(&native);
    skin::CLayoutBuilder builder;
    skin::CControlUI* root = builder.Create(layout, "", nullptr, &host);
    if (!root) return false;
    host.AttachDialog(root);
    skin::Size size = native.GetClientSize();
    picture.Resize(size.cx, size.cy);
    host.Paint(picture, {0, 0, size.cx, size.cy});
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const platform::ResourceEntry* zip = platform::FindResource("ZIPRES", 102);
  const void* bytes = platform::LoadResource(zip);
  if (!bytes || !skin::SkinResources::SetResourceZip(bytes, platform::SizeofResource(zip))) {
    std::fprintf(stderr, "skin_bench: no skin package in this build\n");
    return 1;
  }

  const char* layouts[] = {"CheckWnd.xml", "InstallWnd.xml", "ProcessWnd.xml", "CompleteWnd.xml",
                           "StartUpdateWnd.xml"};
  std::printf("%-20s %28s %28s\n", "", "build + first paint (ms)", "full repaint 600x422 (ms)");
  std::printf("%-20s %9s %9s %9s %9s %9s %9s\n", "layout", "median", "mean", "max", "median",
              "mean", "max");
  for (const char* layout : layouts) {
    std::wstring name = platform::FromUtf8(layout);
    std::vector<double> builds;
    for (int i = 0; i < runs; ++i) {
      Clock::time_point start = Clock::now();
      Window window;
      if (!window.Open(name)) {
        std::fprintf(stderr, "skin_bench: %s does not build\n", layout);
        return 1;
      }
      builds.push_back(Since(start));
    }

    Window window;
    window.Open(name);
    std::vector<double> repaints;
    skin::Rect all{0, 0, window.picture.width, window.picture.height};
    for (int i = 0; i < runs * 10; ++i) {
      Clock::time_point start = Clock::now();
      window.host.Paint(window.picture, all);
      repaints.push_back(Since(start));
    }
    Stats b = Summarise(builds), r = Summarise(repaints);
    std::printf("%-20s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f\n", layout, b.median, b.mean, b.max,
                r.median, r.mean, r.max);
  }
  return 0;
}
