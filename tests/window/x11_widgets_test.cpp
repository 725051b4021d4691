// The layer's own widgets on a real X server: an edit box that takes what the user types through
// the X keyboard and shows itself on the screen, and a message box that the user answers with
// the keyboard and the pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/window/MessageBox.h"
#include "platform/system/Text.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowEdit.h"
#include "platform/x11/X11Testing.h"
#include "platform/window_test_support.h"
#include "window/XvfbUiFixture.h"

namespace qvtest {
namespace {

using namespace platform;

class X11Widgets : public XvfbUiFixture {
 protected:
  void CloseWindows() override {
    if (IsWindow(parent_)) DestroyWindow(parent_);
  }

  // The box that is open on the screen. The box's modal loop runs the UI thread's timers: a
  // timer of a window of that thread looks at which window is active.
  WindowHandle OpenBox() {
    std::atomic<WindowHandle> active{nullptr};
    probe_.handler = [&](WindowHandle, uint32_t message, WParam, LParam) -> std::optional<LResult> {
      if (message == WM_TIMER) active = GetActiveWindow();
      return std::nullopt;
    };
    qvtest::WaitUntil([&] { return GetWindowClassName(active.load()) == L"QvMessageBox"; });
    probe_.handler = nullptr;
    return GetWindowClassName(active.load()) == L"QvMessageBox" ? active.load() : nullptr;
  }

  Probe probe_;
  WindowHandle parent_ = nullptr;
};

TEST_F(X11Widgets, AnEditBoxTakesTypedTextAndShowsItsColours) {
  ASSERT_STREQ(ActiveBackend().Name(), "x11");
  WindowHandle edit = nullptr;
  ui_->Run([&] {
    ASSERT_TRUE(RegisterEditClass());
    parent_ = CreateProbeWindow(probe_, {100, 100, 500, 300});
    edit = CreateWindowEx(0, kEditClassName, L"", WS_CHILD | WS_VISIBLE, 20, 20, 300, 24, parent_, nullptr);
    SendMessage(edit, EM_SETBKCOLOR, 0, 0xFF2A272E);
    SendMessage(edit, EM_SETTEXTCOLOR, 0, 0xFFFFFFFF);
    SetFocus(edit);
  });
  ASSERT_NE(edit, nullptr);
  // The box's background, right of any text, on the screen.
  EXPECT_TRUE(qvtest::WaitUntil([&] { return Screen({400, 130, 401, 131}) == std::vector<uint32_t>{0x2A272E}; }));
  ASSERT_TRUE(HasDisplayFocus(parent_));
  ASSERT_EQ(Run("xdotool type --delay 60 'D:12'"), 0);
  EXPECT_TRUE(qvtest::WaitUntil([&] { return GetEditText(edit) == L"D:12"; })) << ToUtf8(GetEditText(edit));
  ASSERT_EQ(Run("xdotool key BackSpace"), 0);
  EXPECT_TRUE(qvtest::WaitUntil([&] { return GetEditText(edit) == L"D:1"; })) << ToUtf8(GetEditText(edit));
}

TEST_F(X11Widgets, AMessageBoxIsAnsweredOnTheScreenByKeyAndByClick) {
  ASSERT_FALSE(ActiveBackend().AnswersMessageBoxes());
  ui_->Run([&] {
    parent_ = CreateProbeWindow(probe_, {0, 0, 50, 50});
    SetTimer(parent_, 7, 50);
  });
  for (const char* how : {"key", "click"}) {
    SCOPED_TRACE(how);
    std::future<int> answer = std::async(std::launch::async, [&] {
      int result = 0;
      ui_->Run([&] { result = MessageBox(nullptr, L"网络请求错误，切换绿色包下载", L"错误提示", MB_OKCANCEL | MB_ICONERROR); });
      return result;
    });
    WindowHandle box = OpenBox();
    ASSERT_NE(box, nullptr);
    Rect rect;
    GetWindowRect(box, rect);
    EXPECT_TRUE(qvtest::WaitUntil([&] {
      return Screen({rect.left + 5, rect.bottom - 5, rect.left + 6, rect.bottom - 4}) == std::vector<uint32_t>{0x1C1C1E};
    }));
    if (std::string(how) == "key") {
      ASSERT_TRUE(HasDisplayFocus(box));
      ASSERT_EQ(Run("xdotool key Tab Return"), 0);  // Tab moves to 取消
    } else {
      std::optional<Rect> cancel = platform::testing::MessageBoxButtonRect(box, 1);
      ASSERT_TRUE(cancel);
      int x = rect.left + (cancel->left + cancel->right) / 2, y = rect.top + (cancel->top + cancel->bottom) / 2;
      ASSERT_EQ(Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
    }
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDCANCEL);
  }
}

}  // namespace
}  // namespace qvtest
