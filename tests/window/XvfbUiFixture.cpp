/*
 * Gives each window test its own UI thread on the shared Xvfb display, and waits for the X input
 * focus. SetUp builds on XvfbFixture's setup, and TearDown closes windows on the UI thread before
 * ending it.
 */
#include "window/XvfbUiFixture.h"

#include <string>

#include "platform/x11/X11Testing.h"

namespace qvtest {

void XvfbUiFixture::SetUp() {
  XvfbFixture::SetUp();
  // A skipped or failed base setup leaves ui_ null, and TearDown then returns at once.
  if (IsSkipped() || HasFatalFailure()) return;
  // The thread's queue must exist before the first Run posts to it.
  ui_ = std::make_unique<UiThread>([] {
    platform::Message none;
    // PM_NOREMOVE creates the thread's queue without taking any message from it.
    platform::PeekMessage(none, nullptr, 0, 0, platform::PM_NOREMOVE);
  });
}

void XvfbUiFixture::TearDown() {
  if (!ui_) return;
  ui_->Run([this] { CloseWindows(); });
  ui_.reset();
}

bool XvfbUiFixture::HasDisplayFocus(platform::WindowHandle window) {
  std::string id = std::to_string(platform::x11::testing::NativeWindowId(window));
  return qvtest::WaitUntil([&] {
    std::string focus;
    // xdotool prints the id followed by a newline, so only the first line is compared. WaitUntil
    // keeps polling until the ids match or the wait ends.
    return Run("xdotool getwindowfocus", &focus) == 0 && focus.substr(0, focus.find('\n')) == id;
  });
}

}  // namespace qvtest
