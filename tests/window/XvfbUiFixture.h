// XvfbUiFixture: an XvfbFixture whose test owns a UI thread (ui_) that runs a blocking
// GetMessage loop; its message queue exists before the test's first Run posts to it. TearDown
// runs CloseWindows on that thread (a test destroys its windows there) and then ends the thread.
#pragma once
#include <memory>

#include "platform/window_test_support.h"
#include "window/XvfbFixture.h"

namespace qvtest {

class XvfbUiFixture : public XvfbFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs on the UI thread in TearDown, while the server is still up.
  virtual void CloseWindows() {}

  // Waits until the X server's input focus is on the (top-level) window, which it is once the
  // window is mapped: keys typed before that go elsewhere. False when it never gets there.
  static bool HasDisplayFocus(platform::WindowHandle window);

  std::unique_ptr<UiThread> ui_;
};

}  // namespace qvtest
