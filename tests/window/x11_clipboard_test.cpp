// The clipboard on a real X server: text handed between two X clients through the CLIPBOARD
// selection, ownership passing from one to the other, and an edit box pasting what another
// program copied.
#include <gtest/gtest.h>

#include "platform/window/WindowBackend.h"
#include "platform/window/WindowEdit.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/window_test_support.h"
#include "window/XvfbFixture.h"

namespace qvtest {
namespace {

using namespace platform;
using platform::x11::ClipboardConnection;

class X11Clipboard : public XvfbFixture {};

TEST_F(X11Clipboard, TextPassesBetweenProgramsAndTheLastCopyOwnsTheClipboard) {
  std::unique_ptr<ClipboardConnection> first = ClipboardConnection::Open();
  std::unique_ptr<ClipboardConnection> second = ClipboardConnection::Open();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->Get(), std::nullopt);  // nobody has copied anything on this display

  const std::wstring path = L"D:\\云电脑\\Überall";
  ASSERT_TRUE(first->Set(path));
  EXPECT_EQ(second->Get(), path);  // asked of the first through the X server
  EXPECT_EQ(first->Get(), path);

  ASSERT_TRUE(second->Set(L"second"));
  EXPECT_EQ(first->Get(), L"second");  // the first lost the selection and asks now
  second.reset();                      // the owner goes away: nothing is left to paste
  EXPECT_EQ(first->Get(), std::nullopt);
}

TEST_F(X11Clipboard, AnEditBoxPastesWhatAnotherProgramCopiedAndCopiesForIt) {
  ASSERT_STREQ(ActiveBackend().Name(), "x11");
  ASSERT_TRUE(RegisterEditClass());
  Probe probe;
  WindowHandle parent = CreateProbeWindow(probe, {100, 100, 500, 300});
  WindowHandle edit = CreateWindowEx(0, kEditClassName, L"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 24, parent, nullptr);
  ASSERT_NE(edit, nullptr);

  std::unique_ptr<ClipboardConnection> other = ClipboardConnection::Open();
  ASSERT_TRUE(other && other->Set(L"E:\\Games\\vivivadazeduz"));
  SendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(GetEditText(edit), L"E:\\Games\\vivivadazeduz");

  SendMessage(edit, EM_SETSEL, 0, 2);
  SendMessage(edit, WM_COPY, 0, 0);
  EXPECT_EQ(other->Get(), L"E:");
  DestroyWindow(parent);
}

}  // namespace
}  // namespace qvtest
