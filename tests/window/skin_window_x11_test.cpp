// Skin windows on a real X server: the screen shows what the skin paints, a click on "closebtn"
// made by the X server ends the modal loop with 8, and dragging a label in the caption area
// moves the window. The window lives on the test's thread; the user (xdotool) acts from
// another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/TempMachine.h"
#include "platform/system/Resource.h"
#include "platform/window/Window.h"
#include "skin/SkinResources.h"
#include "skin/WindowImplBase.h"
#include "window/XvfbFixture.h"

namespace qvtest {
namespace {

using namespace platform;

class CompleteLikeWindow : public skin::WindowImplBase {
 public:
  std::wstring_view WindowClassName() const override { return L"SkinX11TestWndUI"; }
  std::wstring SkinFolder() const override { return {}; }
  std::wstring SkinFile() const override { return L"CompleteWnd.xml"; }
  skin::SkinResourceKind ResourceKind() const override { return skin::SkinResourceKind::ZipResource; }
  int ResourceId() const override { return 102; }
};

// Runs this thread's messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  Message msg;
  do {
    while (PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) {
      if (skin::WindowImplBase::PreTranslateMessage(msg)) continue;
      TranslateMessage(msg);
      DispatchMessage(msg);
    }
    if (condition()) return true;
    WaitForMessages(20);
  } while (std::chrono::steady_clock::now() < end);
  return condition();
}

class SkinWindowX11Test : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    machine_ = std::make_unique<TempMachine>();
    skin::SkinResources::ClearResourceZip();
    skin::SkinResources::SetResourcePath(L"C:\\skin\\");
  }
  void TearDown() override {
    if (window_.GetHWND()) DestroyWindow(window_.GetHWND());
    skin::SkinResources::ClearResourceZip();
    skin::SkinResources::SetResourcePath(L"");
  }

  // Creates the window as the installer does and moves it to (100, 100).
  WindowHandle Open() {
    WindowHandle handle = window_.Create(nullptr, L"云电脑", 0x10CE0000, 0x100);
    if (handle) SetWindowPos(handle, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return handle;
  }

  // What the skin paints, as the screen would show it inside the window's round corners:
  // 0x00RRGGBB of every opaque pixel, nullopt for the cut corners.
  std::vector<std::optional<uint32_t>> SkinPicture() {
    Rect client;
    GetClientRect(window_.GetHWND(), client);
    skin::Picture picture(client.Width(), client.Height());
    window_.GetSkinHost().Paint(picture, {0, 0, client.Width(), client.Height()});
    std::optional<WindowRegion> region = GetWindowRegion(window_.GetHWND());
    std::vector<std::optional<uint32_t>> out;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        uint32_t pixel = picture.pixels[static_cast<size_t>(y) * picture.width + x];
        bool shown = !region || region->Contains({x, y});
        out.push_back(shown ? std::optional<uint32_t>(pixel & 0xFFFFFF) : std::nullopt);
      }
    }
    return out;
  }

  std::unique_ptr<TempMachine> machine_;
  CompleteLikeWindow window_;
};

TEST_F(SkinWindowX11Test, ScreenShowsTheSkinsPicture) {
  WindowHandle handle = Open();
  ASSERT_NE(handle, nullptr);
  std::vector<std::optional<uint32_t>> expected;
  size_t mismatches = 0;
  bool same = PumpUntil([&] {
    expected = SkinPicture();
    std::vector<uint32_t> screen = Screen({100, 100, 700, 522});
    if (screen.size() != expected.size()) return false;
    mismatches = 0;
    for (size_t i = 0; i < screen.size(); ++i) {
      if (expected[i] && *expected[i] != screen[i]) ++mismatches;
    }
    return mismatches == 0;
  });
  EXPECT_TRUE(same) << mismatches << " pixels differ";
  // The corners are cut: the white root shows there.
  EXPECT_EQ(Screen({100, 100, 101, 101}), std::vector<uint32_t>{XvfbServer::kRootColour});
}

TEST_F(SkinWindowX11Test, ClickOnCloseButtonEndsTheModalLoopWithEight) {
  WindowHandle handle = Open();
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(PumpUntil([] { return Screen({100, 300, 700, 301}) != std::vector<uint32_t>(600, XvfbServer::kRootColour); }));
  std::atomic<int> clicked{-1};
  std::atomic<bool> returned{false};
  std::thread user([&] {
    // closebtn covers 577..590 x 10..23 of the client area.
    clicked = Run("xdotool mousemove 683 116 click 1");
    // Should the click be lost, end the loop anyway so that the test fails instead of hanging.
    if (!qvtest::WaitUntil([&] { return returned.load(); })) window_.Close(99);
  });
  int result = window_.RunModal();
  returned = true;
  user.join();
  EXPECT_EQ(clicked.load(), 0);
  EXPECT_EQ(result, 8);
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(SkinWindowX11Test, DraggingALabelInTheCaptionMovesTheWindow) {
  WindowHandle handle = Open();
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(PumpUntil([] { return Screen({100, 300, 700, 301}) != std::vector<uint32_t>(600, XvfbServer::kRootColour); }));
  std::atomic<int> dragged{-1};
  // The "note" label lies at 205..400 x 275..300 of the client area.
  std::thread user([&] { dragged = Run("xdotool mousemove 400 387 mousedown 1 mousemove 430 400 mousemove 450 417 mouseup 1"); });
  Rect moved;
  bool arrived = PumpUntil([&] { return GetWindowRect(handle, moved) && moved.left == 150 && moved.top == 130; });
  user.join();
  EXPECT_EQ(dragged.load(), 0);
  EXPECT_TRUE(arrived) << moved.left << "," << moved.top;
  EXPECT_EQ(moved.Width(), 600);
}

}  // namespace
}  // namespace qvtest
