// A skin window's native child controls: the edit's native box (opened with focus, fed with the
// edit's settings, its typing copied back with "textchanged" and "return", closed with the
// focus) and the tooltips of controls, on a real headless window whose procedure hands its
// messages to the skin host the way the window base does.
#include <gtest/gtest.h>

#include "SkinFixture.h"
#include "platform/headless/Headless.h"
#include "platform/window/WindowEdit.h"
#include "platform/window/WindowTooltip.h"
#include "skin/Edit.h"

namespace {

using namespace platform;

// Dispatches this thread's messages that are there now.
void Pump() {
  Message msg;
  while (PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
}

// A native window for a skin host: geometry, repaints and timers go to the window, and its
// input and WM_COMMAND go to the host.
class NativeHostWindow : public skin::HostWindow {
 public:
  explicit NativeHostWindow(skin::CSkinHostUI& host) : host_(host) {
    static bool registered = RegisterWindowClass({L"QvNativeSkinTest", 0, Proc});
    (void)registered;
    window_ = CreateWindowEx(0, L"QvNativeSkinTest", L"", WS_POPUP | WS_VISIBLE, 100, 100, 600, 500, nullptr, this);
  }
  ~NativeHostWindow() override { DestroyWindow(window_); }

  skin::Size GetClientSize() const override {
    Rect client;
    GetClientRect(window_, client);
    return {client.Width(), client.Height()};
  }
  void ResizeClient(int cx, int cy) override {
    SetWindowPos(window_, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void InvalidateRect(const skin::Rect& rect) override { platform::InvalidateRect(window_, &rect); }
  bool SetTimer(uint32_t id, uint32_t milliseconds) override { return platform::SetTimer(window_, id, milliseconds); }
  void KillTimer(uint32_t id) override { platform::KillTimer(window_, id); }
  WindowHandle GetNativeWindow() const override { return window_; }

 private:
  static LResult Proc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    if (message == WM_NCCREATE)
      SetWindowUserData(window, reinterpret_cast<intptr_t>(reinterpret_cast<CreateParams*>(lParam)->createParam));
    auto* self = reinterpret_cast<NativeHostWindow*>(GetWindowUserData(window));
    Point pt{LowWordSigned(static_cast<uintptr_t>(lParam)), HighWordSigned(static_cast<uintptr_t>(lParam))};
    if (self) {
      switch (message) {
        case WM_COMMAND: self->host_.OnNativeCommand(wParam, lParam); return 0;
        case WM_MOUSEMOVE: self->host_.OnMouseMove(pt); return 0;
        case WM_MOUSEHOVER: self->host_.OnMouseHover(pt); return 0;
        case WM_MOUSELEAVE: self->host_.OnMouseLeave(); return 0;
        case WM_LBUTTONDOWN: self->host_.OnLButtonDown(pt); return 0;
        case WM_LBUTTONUP: self->host_.OnLButtonUp(pt); return 0;
        default: break;
      }
    }
    return DefWindowProc(window, message, wParam, lParam);
  }

  skin::CSkinHostUI& host_;
  WindowHandle window_ = nullptr;
};

class Recorder : public skin::INotifyUI {
 public:
  void Notify(skin::SkinNotification& n) override {
    if (n.type == L"textchanged" || n.type == L"return") seen.push_back(n.type + L":" + n.sender->GetText());
  }
  std::vector<std::wstring> seen;
};

class NativeControls : public skintest::SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    native_ = std::make_unique<NativeHostWindow>(host_);
  }
  void TearDown() override {
    host_.RemoveNotifier(&recorder_);
    host_.Init(nullptr);  // the native window goes before the host
    SkinTest::TearDown();
  }
  // Builds the markup into the host of the native window.
  void BuildNative(const std::wstring& markup) {
    host_.Init(native_.get());
    skin::CControlUI* root = builder_.Create(markup, "", nullptr, &host_);
    ASSERT_NE(root, nullptr);
    host_.AttachDialog(root);
    host_.Layout();
    host_.AddNotifier(&recorder_);
  }
  skin::CEditUI* Edit(const wchar_t* name = L"path_edit") { return static_cast<skin::CEditUI*>(Find(name)); }
  WindowHandle Window() const { return native_->GetNativeWindow(); }

  std::unique_ptr<NativeHostWindow> native_;
  Recorder recorder_;
};

const wchar_t kPathEdit[] =
    L"<Window size=\"600,500\"><VerticalLayout>"
    L"<Edit name=\"path_edit\" float=\"true\" pos=\"92,414,442,446\" bkcolor=\"#2A272E\" nativebkcolor=\"#2A272E\" "
    L"textcolor=\"0xFFFFFFFF\" maxchar=\"40\" text=\"C:\\Program Files\\vivivadazeduz\"/>"
    L"<Label name=\"other\" float=\"true\" pos=\"0,0,100,30\" text=\"label\"/>"
    L"</VerticalLayout></Window>";

TEST_F(NativeControls, APressOnTheEditOpensTheNativeBoxOverItWithTheEditsSettings) {
  BuildNative(kPathEdit);
  skin::CEditUI* edit = Edit();
  EXPECT_EQ(edit->GetNativeBox(), nullptr);
  host_.OnLButtonDown({100, 430});
  Pump();
  WindowHandle box = edit->GetNativeBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(GetWindowClassName(box), L"Edit");
  EXPECT_EQ(GetParent(box), Window());
  EXPECT_TRUE(IsWindowVisible(box));
  EXPECT_EQ(GetFocus(), box);
  EXPECT_EQ(GetEditText(box), L"C:\\Program Files\\vivivadazeduz");
  uint32_t start = 0, end = 0;
  SendMessage(box, EM_GETSEL, reinterpret_cast<WParam>(&start), reinterpret_cast<LParam>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 30u);  // a press selects the whole text
  EXPECT_EQ(SendMessage(box, EM_GETLIMITTEXT, 0, 0), 40);
  EXPECT_EQ(SendMessage(box, EM_GETMODIFY, 0, 0), 0);
  // The edit less its padding (4,3,4,3), as high as the font and centred in it.
  int fontHeight = host_.GetFont(-1)->Height();
  Point origin{0, 0};
  ClientToScreen(Window(), origin);
  Rect rect;
  GetWindowRect(box, rect);
  EXPECT_EQ(rect.left - origin.x, 96);
  EXPECT_EQ(rect.right - origin.x, 438);
  EXPECT_EQ(rect.Height(), fontHeight);
  EXPECT_EQ(rect.top - origin.y, 417 + (26 - fontHeight) / 2);
  // nativebkcolor paints the box's background; opening sent no "textchanged".
  EXPECT_EQ(headless::PixelAt(box, {rect.Width() - 2, 1}), 0xFF2A272Eu);
  EXPECT_TRUE(recorder_.seen.empty());
}

TEST_F(NativeControls, TypingIsCopiedToTheEditWithTextChangedAndReturn) {
  BuildNative(kPathEdit);
  host_.OnLButtonDown({100, 430});
  Pump();
  WindowHandle box = Edit()->GetNativeBox();
  ASSERT_NE(box, nullptr);
  headless::InjectKeyPress(box, VK_END);
  headless::InjectKeyPress(box, VK_BACK);
  headless::InjectChar(box, U'盘');
  headless::InjectKeyPress(box, VK_RETURN);
  Pump();
  EXPECT_EQ(recorder_.seen, (std::vector<std::wstring>{L"textchanged:C:\\Program Files\\vivivadazedu",
                                                        L"textchanged:C:\\Program Files\\vivivadazedu盘",
                                                        L"return:C:\\Program Files\\vivivadazedu盘"}));
  // What the program sets goes on to the box, and is no change by the user.
  Edit()->SetText(L"D:\\vivivadazeduz");
  EXPECT_EQ(GetEditText(box), L"D:\\vivivadazeduz");
  EXPECT_EQ(recorder_.seen.size(), 3u);
}

TEST_F(NativeControls, TheBoxClosesWithTheFocusAndTheTextStays) {
  BuildNative(kPathEdit);
  skin::CEditUI* edit = Edit();
  // The skin focus moves away: the box goes, the keys go back to the skin window.
  host_.OnLButtonDown({100, 430});
  WindowHandle box = edit->GetNativeBox();
  headless::InjectChar(box, U'1');
  Pump();
  host_.OnLButtonDown({10, 10});
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(edit->GetNativeBox(), nullptr);
  EXPECT_EQ(edit->GetText(), L"1");  // the press had selected everything, the typing replaced it
  EXPECT_EQ(GetFocus(), Window());

  // The native focus moves away (another window): the box closes, the edit keeps the skin
  // focus, and a press on it opens the box again.
  host_.OnLButtonDown({100, 430});
  box = edit->GetNativeBox();
  ASSERT_NE(box, nullptr);
  SetFocus(Window());
  EXPECT_FALSE(IsWindow(box));
  EXPECT_TRUE(edit->IsFocused());
  host_.OnLButtonDown({100, 430});
  EXPECT_NE(edit->GetNativeBox(), nullptr);

  // Hidden or disabled, the edit closes its box; a disabled edit opens none.
  edit->SetVisible(false);
  EXPECT_EQ(edit->GetNativeBox(), nullptr);
  edit->SetVisible(true);
  edit->SetEnabled(false);
  host_.OnLButtonDown({100, 430});
  EXPECT_EQ(edit->GetNativeBox(), nullptr);
}

TEST_F(NativeControls, APasswordEditsBoxMasksItAndDigitsOnlyCarriesOver) {
  BuildNative(L"<Window size=\"600,500\"><VerticalLayout>"
              L"<Edit name=\"pin\" float=\"true\" pos=\"10,10,200,40\" password=\"true\" passwordchar=\"\" "
              L"numberonly=\"true\" text=\"1234\"/>"
              L"<Edit name=\"key\" float=\"true\" pos=\"10,50,200,80\" password=\"true\" passwordchar=\"#\"/>"
              L"</VerticalLayout></Window>");
  host_.OnLButtonDown({20, 20});
  WindowHandle pin = Edit(L"pin")->GetNativeBox();
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(GetWindowStyle(pin) & (ES_PASSWORD | ES_NUMBER), ES_PASSWORD | ES_NUMBER);
  // An empty passwordchar would show the password; the box keeps its own mask.
  EXPECT_EQ(SendMessage(pin, EM_GETPASSWORDCHAR, 0, 0), L'*');
  EXPECT_EQ(GetWindowText(pin), L"");
  EXPECT_EQ(headless::WindowState(pin)->title, L"");
  headless::InjectChar(pin, U'x');
  headless::InjectChar(pin, U'5');
  Pump();
  EXPECT_EQ(Edit(L"pin")->GetText(), L"5");
  host_.OnLButtonDown({20, 60});
  EXPECT_FALSE(IsWindow(pin));
  EXPECT_EQ(SendMessage(Edit(L"key")->GetNativeBox(), EM_GETPASSWORDCHAR, 0, 0), L'#');
}

TEST_F(NativeControls, WithoutANativeWindowTheEditTakesFocusButOpensNoBox) {
  Build(kPathEdit);  // on the off-screen window
  host_.OnLButtonDown({100, 430});
  EXPECT_TRUE(Edit()->IsFocused());
  EXPECT_EQ(Edit()->GetNativeBox(), nullptr);
}

const wchar_t kTooltips[] =
    L"<Window size=\"600,500\"><VerticalLayout>"
    L"<Button name=\"closebtn\" float=\"true\" pos=\"577,10,590,23\" tooltip=\"关闭\"/>"
    L"<Label name=\"plain\" float=\"true\" pos=\"0,0,100,30\" text=\"label\"/>"
    L"</VerticalLayout></Window>";

TEST_F(NativeControls, AControlsTooltipShowsOnHoverAndGoesWhenThePointerMovesOnOrPresses) {
  BuildNative(kTooltips);
  host_.OnMouseMove({580, 15});
  host_.OnMouseHover({580, 15});
  WindowHandle tip = host_.GetTooltipWindow();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(TooltipText(tip), L"关闭");
  Rect rect;
  GetWindowRect(tip, rect);
  Point pointer{580, 15};
  ClientToScreen(Window(), pointer);
  EXPECT_EQ(rect.top, pointer.y + kTooltipOffsetY);

  host_.OnMouseMove({50, 15});  // onto the label
  EXPECT_EQ(TooltipText(tip), L"");
  host_.OnMouseHover({50, 15});  // a control without a tooltip shows none
  EXPECT_EQ(TooltipText(tip), L"");

  host_.OnMouseMove({580, 15});
  host_.OnMouseHover({580, 15});
  host_.OnLButtonDown({580, 15});
  EXPECT_EQ(TooltipText(tip), L"");
  host_.OnLButtonUp({580, 15});
  host_.OnMouseHover({580, 15});
  host_.OnMouseLeave();
  EXPECT_EQ(TooltipText(tip), L"");
}

TEST_F(NativeControls, TheWindowsHoverMessageBringsTheTooltip) {
  BuildNative(kTooltips);
  // The pointer comes to rest on the button: the host asked for WM_MOUSEHOVER.
  ASSERT_TRUE(headless::InjectMouseMove(Window(), {580, 15}));
  bool shown = false;
  for (int i = 0; i < 500 && !shown; ++i) {
    WaitForMessages(20);
    Pump();
    shown = host_.GetTooltipWindow() && TooltipText(host_.GetTooltipWindow()) == L"关闭";
  }
  EXPECT_TRUE(shown);
  headless::InjectMouseMove(Window(), {50, 15});
  Pump();
  EXPECT_EQ(TooltipText(host_.GetTooltipWindow()), L"");
}

}  // namespace
