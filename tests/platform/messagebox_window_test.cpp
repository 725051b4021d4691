// The message box as a user meets it: drawn by the layer (caption, text, icon, buttons in the
// installer's dark look) and answered by Return, Escape, Tab and clicks, with no hook or list
// deciding for the user.
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <future>

#include "platform/headless/Headless.h"
#include "platform/window/MessageBox.h"
#include "window_test_support.h"
#include "common/WaitUntil.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
namespace boxes = platform::testing;

constexpr uint32_t kBoxBackground = 0xFF1C1C1E;
constexpr uint32_t kPrimaryBlue = 0xFF2F7BF5;

// The box that is open now (the last window activated, once it has drawn itself).
WindowHandle FindOpenBox() {
  WindowHandle active = nullptr;
  const bool open = qvtest::WaitUntil([&] {
    active = headless::LastActivatedWindow();
    return GetWindowClassName(active) == L"QvMessageBox" && headless::PresentCount(active) > 0;
  });
  return open ? active : nullptr;
}

Point Centre(const Rect& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// Opens a box on a thread of its own and lets the test play the user on it.
class UserBox {
 public:
  UserBox(std::wstring text, std::wstring caption, uint32_t style)
      : answer_(std::async(std::launch::async, [=] { return MessageBox(nullptr, text, caption, style); })),
        window_(FindOpenBox()) {}
  ~UserBox() {
    if (answer_.valid() && window_) PostMessage(window_, WM_CLOSE, 0, 0);
  }
  WindowHandle Window() const { return window_; }
  // The answer, or -1 when the box is still open after the wait.
  int Answer(std::chrono::milliseconds wait = 10s) {
    if (answer_.wait_for(wait) != std::future_status::ready) return -1;
    return answer_.get();
  }
  bool StillOpen() { return answer_.wait_for(200ms) != std::future_status::ready; }
  Point ButtonCentre(size_t index) const {
    std::optional<Rect> rect = boxes::MessageBoxButtonRect(window_, index);
    return rect ? Centre(*rect) : Point{-1, -1};
  }

 private:
  std::future<int> answer_;
  WindowHandle window_ = nullptr;
};

class MessageBoxWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QV_MSGBOX_ANSWERS");
    boxes::SetMessageBoxHook(nullptr);
    boxes::SetMessageBoxesAnsweredByUser(true);
  }
  void TearDown() override { boxes::SetMessageBoxesAnsweredByUser(false); }
};

// Writes the picture to a PNG when QV_TEST_PICTURES names a folder, to look at by hand.
void SavePicture(const Picture& picture, const std::string& name) {
  const char* folder = std::getenv("QV_TEST_PICTURES");
  if (!folder || !*folder) return;
  std::vector<uint8_t> rgba;
  for (uint32_t p : picture.pixels) {
    rgba.insert(rgba.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                             static_cast<uint8_t>(p >> 24)});
  }
  stbi_write_png((std::string(folder) + "/" + name + ".png").c_str(), picture.width, picture.height, 4, rgba.data(),
                 picture.width * 4);
}

TEST_F(MessageBoxWindowTest, KeysAnswerTheFocusedButtonAndTabMovesTheFocus) {
  struct Case {
    const char* name;
    uint32_t style;
    std::vector<uint32_t> keys;
    int expected;
  };
  const Case cases[] = {
      {"Return answers the default button", MB_OKCANCEL | MB_ICONQUESTION, {VK_RETURN}, IDOK},
      {"Return on the second default", MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
      {"Escape answers cancel", MB_YESNOCANCEL, {VK_ESCAPE}, IDCANCEL},
      {"Escape closes a lone OK", MB_OK | MB_ICONINFORMATION, {VK_ESCAPE}, IDOK},
      {"Tab then Return answers the next button", MB_ABORTRETRYIGNORE, {VK_TAB, VK_RETURN}, IDRETRY},
      {"Tab wraps around", MB_YESNO, {VK_TAB, VK_TAB, VK_SPACE}, IDYES},
      {"Left goes back", MB_RETRYCANCEL | MB_DEFBUTTON2, {VK_LEFT, VK_RETURN}, IDRETRY},
  };
  for (const Case& c : cases) {
    UserBox box(L"text", L"caption", c.style);
    ASSERT_NE(box.Window(), nullptr) << c.name;
    for (uint32_t key : c.keys) headless::InjectKeyPress(box.Window(), key, 5000);
    EXPECT_EQ(box.Answer(), c.expected) << c.name;
  }
}

TEST_F(MessageBoxWindowTest, EscapeCannotCloseABoxWithoutAWayOut) {
  UserBox box(L"继续安装?", L"提示", MB_YESNO);
  ASSERT_NE(box.Window(), nullptr);
  headless::InjectKeyPress(box.Window(), VK_ESCAPE);
  PostMessage(box.Window(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(box.StillOpen());
  headless::InjectKeyPress(box.Window(), VK_RETURN);
  EXPECT_EQ(box.Answer(), IDYES);
}

TEST_F(MessageBoxWindowTest, AClickOnAButtonAnswersIt) {
  UserBox box(L"网络请求错误，切换绿色包下载", L"错误提示", MB_OKCANCEL | MB_ICONERROR);
  ASSERT_NE(box.Window(), nullptr);
  Point second = box.ButtonCentre(1);
  // A press that leaves the button before the release answers nothing.
  headless::InjectButtonDown(box.Window(), second);
  headless::InjectMouseMove(box.Window(), {5, 60});
  headless::InjectButtonUp(box.Window(), {5, 60});
  EXPECT_TRUE(box.StillOpen());
  EXPECT_TRUE(headless::InjectClick(box.Window(), second));
  EXPECT_EQ(box.Answer(), IDCANCEL);
  EXPECT_FALSE(boxes::MessageBoxButtonRect(box.Window(), 0));  // the box is gone
}

TEST_F(MessageBoxWindowTest, ThePictureShowsTheTextTheIconAndThePrimaryButton) {
  UserBox box(L"安装盘符本机上不存在,点击浏览选择安装路径", L"错误提示", MB_OKCANCEL | MB_ICONERROR);
  ASSERT_NE(box.Window(), nullptr);
  std::optional<Picture> picture = headless::LastPicture(box.Window());
  ASSERT_TRUE(picture);
  SavePicture(*picture, "messagebox_error");
  auto pixel = [&](int x, int y) { return picture->pixels[static_cast<size_t>(y) * picture->width + x]; };
  auto inkIn = [&](Rect area, uint32_t background) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) count += pixel(x, y) != background;
    return count;
  };
  Rect ok = *boxes::MessageBoxButtonRect(box.Window(), 0);
  Rect cancel = *boxes::MessageBoxButtonRect(box.Window(), 1);
  EXPECT_EQ(pixel(picture->width / 2, picture->height - 5), kBoxBackground);
  // The message runs right of the icon, between the title bar and the buttons.
  EXPECT_GT(inkIn({80, 50, picture->width - 20, ok.top - 10}, kBoxBackground), 200);
  // The caption is written in the title bar.
  EXPECT_GT(inkIn({16, 8, 120, 28}, kBoxBackground), 50);
  // A red circle for the error icon, with its white cross through the middle.
  EXPECT_EQ(pixel(22, 72), 0xFFFF453Au);
  EXPECT_EQ(pixel(36, 72), 0xFFFFFFFFu);
  // The default button is the blue one, and it carries its caption.
  EXPECT_EQ(pixel(ok.left + 6, ok.top + 6), kPrimaryBlue);
  EXPECT_NE(pixel(cancel.left + 6, cancel.top + 6), kPrimaryBlue);
  EXPECT_GT(inkIn({ok.left + 8, ok.top + 6, ok.right - 8, ok.bottom - 6}, kPrimaryBlue), 20);
  EXPECT_LT(ok.right, cancel.left);
  headless::InjectKeyPress(box.Window(), VK_RETURN);
  EXPECT_EQ(box.Answer(), IDOK);
}

TEST_F(MessageBoxWindowTest, TheBoxIsCentredOnItsOwnerOrOnTheWorkArea) {
  UserBox alone(L"t", L"c", MB_OK);
  ASSERT_NE(alone.Window(), nullptr);
  Rect rect;
  GetWindowRect(alone.Window(), rect);
  EXPECT_LE(std::abs((rect.left + rect.right) / 2 - 960), 1);
  EXPECT_LE(std::abs((rect.top + rect.bottom) / 2 - 520), 1);
  headless::InjectKeyPress(alone.Window(), VK_RETURN);
  EXPECT_EQ(alone.Answer(), IDOK);

  // A long text wraps instead of widening the box past the screen.
  UserBox wide(std::wstring(400, L'长'), L"c", MB_OK);
  ASSERT_NE(wide.Window(), nullptr);
  GetWindowRect(wide.Window(), rect);
  EXPECT_LT(rect.Width(), 600);
  EXPECT_GT(rect.Height(), 200);
  headless::InjectKeyPress(wide.Window(), VK_RETURN);
  EXPECT_EQ(wide.Answer(), IDOK);
}

TEST_F(MessageBoxWindowTest, AnOwnedBoxIsCentredOnItsOwnerAndDisablesItUntilAnswered) {
  qvtest::Probe probe;
  WindowHandle owner = nullptr;
  qvtest::UiThread ui([&] { owner = qvtest::CreateProbeWindow(probe, {100, 200, 700, 622}); });
  std::future<int> answer = std::async(std::launch::async, [&] {
    int result = 0;
    ui.Run([&] { result = MessageBox(owner, L"路径为空，点击浏览选择安装路径", L"错误提示", MB_OK | MB_ICONERROR); });
    return result;
  });
  WindowHandle box = FindOpenBox();
  ASSERT_NE(box, nullptr);
  Rect rect;
  GetWindowRect(box, rect);
  EXPECT_LE(std::abs((rect.left + rect.right) / 2 - 400), 1);
  EXPECT_LE(std::abs((rect.top + rect.bottom) / 2 - 411), 1);
  EXPECT_FALSE(IsWindowEnabled(owner));
  EXPECT_TRUE(headless::InjectClick(box, Centre(*boxes::MessageBoxButtonRect(box, 0))));
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get(), IDOK);
  EXPECT_TRUE(IsWindowEnabled(owner));
  ui.Run([&] { DestroyWindow(owner); });
}

}  // namespace
