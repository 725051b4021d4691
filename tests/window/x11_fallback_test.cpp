// A display that cannot be opened: the window layer runs headless and says so once. Its own test
// program, since the layer chooses its backend once per process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/headless/Headless.h"
#include "platform/window/WindowBackend.h"
#include "platform/window_test_support.h"

namespace qvtest {
namespace {

using namespace platform;

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(X11Fallback, AnUnreachableDisplayRunsHeadlessAndSaysSoOnce) {
  struct stat info;
  ASSERT_NE(stat("/tmp/.X11-unix/X987", &info), 0) << "display :987 is in use here";
  setenv("QV_BACKEND", "x11", 1);
  setenv("DISPLAY", ":987", 1);
  ::testing::internal::CaptureStderr();
  std::string first = ActiveBackend().Name();
  std::string second = ActiveBackend().Name();
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, "headless");
  EXPECT_EQ(second, "headless");
  EXPECT_EQ(Count(said, "\":987\" cannot be opened; windows run headless"), 1u) << said;

  // Windows still work, without a display.
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {10, 10, 30, 30});
  ASSERT_NE(window, nullptr);
  uint32_t pixels[4] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
  EXPECT_TRUE(PresentPicture(window, pixels, 2, 2, 2));
  EXPECT_EQ(headless::PixelAt(window, {1, 1}), 0xFFAABBCCu);
  DestroyWindow(window);
}

}  // namespace
}  // namespace qvtest
