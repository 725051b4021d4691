// Helpers of the skin window tests: a skin window over the embedded skin package (or an archive
// made by the test), message pumping on the test's thread, a helper thread that acts as the
// user while the test's thread runs a modal loop, and tiny GIF files with chosen frame delays.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SkinFixture.h"
#include "platform/system/Clock.h"
#include "platform/headless/Headless.h"
#include "platform/window/Window.h"
#include "skin/GifAnim.h"
#include "skin/WindowImplBase.h"

namespace skintest {

using namespace platform;

constexpr uint32_t kInstallerStyle = 0x10CE0000;
constexpr uint32_t kInstallerExStyle = 0x100;

// A skin window as the installer makes one: the layout from the "ZIPRES" resource 102 (or
// whatever archive is installed already), the base's default keys unless told otherwise.
class TestWindow : public skin::WindowImplBase {
 public:
  explicit TestWindow(std::wstring file, bool baseKeys = true) : file_(std::move(file)), baseKeys_(baseKeys) {}

  std::wstring_view WindowClassName() const override { return L"SkinTestWndUI"; }
  std::wstring SkinFolder() const override { return {}; }
  std::wstring SkinFile() const override { return file_; }
  skin::SkinResourceKind ResourceKind() const override { return skin::SkinResourceKind::ZipResource; }
  int ResourceId() const override { return 102; }
  bool OnDefaultKey(WParam key) override { return baseKeys_ && WindowImplBase::OnDefaultKey(key); }
  void Notify(skin::SkinNotification& n) override {
    notified.push_back(n.type + L"/" + (n.sender ? n.sender->GetName() : L""));
    WindowImplBase::Notify(n);
  }

  WindowHandle CreateAsInstaller() { return Create(nullptr, L"测试", kInstallerStyle, kInstallerExStyle); }

  std::vector<std::wstring> notified;  // "type/sender" of every notification, in order

 private:
  std::wstring file_;
  bool baseKeys_;
};

// Runs every message of this thread that is due now, without waiting.
inline void PumpPending() {
  Message msg;
  for (int i = 0; i < 100000 && PeekMessage(msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (skin::WindowImplBase::PreTranslateMessage(msg)) continue;
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
}

// A second thread that acts on a window while the test's thread runs its modal loop; joined
// when the object goes.
class UserThread {
 public:
  explicit UserThread(std::function<void()> act) : thread_(std::move(act)) {}
  ~UserThread() { thread_.join(); }

 private:
  std::thread thread_;
};

// Client point to screen point, for WM_NCHITTEST.
inline LParam ScreenLParam(WindowHandle window, Point client) {
  ClientToScreen(window, client);
  return MakeLParam(client.x, client.y);
}

// The first animation control of the window's layout.
inline skin::CGifAnimUI* FindAnimation(skin::WindowImplBase& window) {
  skin::CGifAnimUI* found = nullptr;
  if (skin::CControlUI* root = window.GetSkinHost().GetRoot()) {
    root->ForEach([&found](skin::CControlUI* control) {
      if (!found) found = dynamic_cast<skin::CGifAnimUI*>(control);
    });
  }
  return found;
}

// A 1 x 1 GIF whose frames show colour index 0 (red) or 1 (blue), each with its delay in
// hundredths of a second.
struct GifFrame {
  int colourIndex;
  uint16_t delay;
};
inline std::string MakeGif(const std::vector<GifFrame>& frames) {
  std::string gif = "GIF89a";
  gif += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);      // 1 x 1, two global colours
  gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);          // red, blue
  for (const GifFrame& frame : frames) {
    gif += std::string("\x21\xF9\x04\x00", 4);
    gif += static_cast<char>(frame.delay & 0xFF);
    gif += static_cast<char>(frame.delay >> 8);
    gif += std::string("\x00\x00", 2);
    gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    // Minimum code size 2; codes clear, the index, end of information.
    gif += frame.colourIndex == 0 ? std::string("\x02\x02\x44\x01\x00", 5) : std::string("\x02\x02\x4C\x01\x00", 5);
  }
  gif += ';';
  return gif;
}

// A fresh machine with the skin package of this program installed, and a clean failure exit.
class SkinWindowTest : public SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    ASSERT_TRUE(InstallEmbeddedSkin());
  }
  void TearDown() override {
    ClearClockIfSet();
    skin::testing::SetSkinFailureExitHandler(nullptr);
    SkinTest::TearDown();
  }
  // Installs an archive of the given files instead of the skin package.
  void InstallArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    ZipWriter zip;
    for (const auto& [name, bytes] : files) zip.Add(name, bytes);
    std::string bytes = zip.Bytes();
    skin::SkinResources::ClearResourceZip();
    ASSERT_TRUE(skin::SkinResources::SetResourceZip(bytes.data(), bytes.size()));
  }
  void FreezeClock() {
    platform::testing::SetClock(1'700'000'000'000);
    clockSet_ = true;
  }
  void ClearClockIfSet() {
    if (clockSet_) platform::testing::ClearClock();
    clockSet_ = false;
  }

 private:
  bool clockSet_ = false;
};

}  // namespace skintest
