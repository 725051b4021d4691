// The system message box without a user: answers from a hook, from QV_MSGBOX_ANSWERS or the
// default button; the record and the log line of every box; its modal loop, which keeps the
// calling thread's messages flowing and disables the owner.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/TempMachine.h"
#include "platform/system/Error.h"
#include "platform/headless/Headless.h"
#include "platform/window/MessageBox.h"
#include "window_test_support.h"
#include "common/WaitUntil.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using qvtest::CreateProbeWindow;
using qvtest::Probe;
namespace boxes = platform::testing;

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Reset runs both before and after every test, so an answer list, log path, hook or record left
  // by one test cannot carry into the next; the record counts checked below assume the list starts
  // empty.
  static void Reset() {
    unsetenv("QV_MSGBOX_ANSWERS");
    unsetenv("QV_MSGBOX_LOG");
    boxes::SetMessageBoxHook(nullptr);
    boxes::ClearMessageBoxRecords();
  }
};

// The hook plays the user: it receives the text, caption and style unchanged, and its answer is
// used only when it names a button the style has; the last case returns IDOK to a Yes/No box,
// which answers IDYES, its first and default button, instead.
TEST_F(MessageBoxTest, HookPlaysTheUserAndSeesWhatTheUserWouldSee) {
  struct Case {
    uint32_t style;
    int hookAnswer;
    int expected;
  };
  const Case cases[] = {{MB_OK | MB_ICONERROR, IDOK, IDOK},
                        {MB_OKCANCEL, IDCANCEL, IDCANCEL},
                        {MB_YESNO | MB_ICONWARNING, IDNO, IDNO},
                        {MB_YESNOCANCEL | MB_ICONINFORMATION, IDCANCEL, IDCANCEL},
                        {MB_YESNO, IDOK, IDYES}};  // a button the box lacks: its default instead
  // Each pass installs a new hook that replaces the previous one and captures this pass's case by
  // reference.
  for (const Case& c : cases) {
    std::wstring seenText, seenCaption;
    uint32_t seenStyle = 0;
    boxes::SetMessageBoxHook([&](const std::wstring& text, const std::wstring& caption, uint32_t style) {
      seenText = text;
      seenCaption = caption;
      seenStyle = style;
      return c.hookAnswer;
    });
    EXPECT_EQ(MessageBox(nullptr, L"安装程序只能运行一个", L"错误提示", c.style), c.expected) << c.style;
    EXPECT_EQ(seenText, L"安装程序只能运行一个");
    EXPECT_EQ(seenCaption, L"错误提示");
    EXPECT_EQ(seenStyle, c.style);
    // back() is the record of the box just shown, so the record holds the answer after any
    // substitution, not the hook's raw value.
    EXPECT_EQ(boxes::MessageBoxRecords().back().answer, c.expected);
  }
  // One record per box: after the five cases the list holds exactly five entries.
  EXPECT_EQ(boxes::MessageBoxRecords().size(), std::size(cases));
}

// Trace: "cancel, IDYES,7" holds three entries taken one per box, where a bare lowercase name, an
// ID-prefixed name and a number are all accepted and the space after the comma does not matter; 7
// is IDNO.
TEST_F(MessageBoxTest, ListedAnswersAreTakenInOrderThenTheDefaultButton) {
  setenv("QV_MSGBOX_ANSWERS", "cancel, IDYES,7", 1);
  EXPECT_EQ(MessageBox(nullptr, L"a", L"c", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, L"b", L"c", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBox(nullptr, L"c", L"c", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox(nullptr, L"d", L"c", MB_OKCANCEL), IDOK);  // the list is used up
  // A new list starts from its beginning.
  setenv("QV_MSGBOX_ANSWERS", "2", 1);
  // The numeric entry 2 is IDCANCEL, a button of an OK/Cancel box, so it is taken.
  EXPECT_EQ(MessageBox(nullptr, L"e", L"c", MB_OKCANCEL), IDCANCEL);
  // A hook goes before the list.
  setenv("QV_MSGBOX_ANSWERS", "OK", 1);
  boxes::SetMessageBoxHook([](const std::wstring&, const std::wstring&, uint32_t) { return IDCANCEL; });
  // The hook's IDCANCEL wins over the listed OK.
  EXPECT_EQ(MessageBox(nullptr, L"f", L"c", MB_OKCANCEL), IDCANCEL);
}

// A bad entry is not fatal: "maybe" is no answer at all and 6 (IDYES) is no button of an OK box,
// so each is reported on stderr together with the caption of its box, and that box's default
// button answers.
TEST_F(MessageBoxTest, AMalformedOrUnfittingListedAnswerIsReportedAndTheDefaultTaken) {
  setenv("QV_MSGBOX_ANSWERS", "maybe,6", 1);
  ::testing::internal::CaptureStderr();
  // MB_DEFBUTTON2 makes Cancel the default, so the fallback here is IDCANCEL rather than IDOK.
  EXPECT_EQ(MessageBox(nullptr, L"t", L"First", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, L"t", L"Second", MB_OK), IDOK);
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("\"maybe\" is not an answer for the message box \"First\""), std::string::npos) << errors;
  EXPECT_NE(errors.find("\"6\" is not a button of the message box \"Second\""), std::string::npos) << errors;
}

TEST_F(MessageBoxTest, WithoutHookOrListTheDefaultButtonAnswers) {
  struct Case {
    uint32_t style;
    int expected;
  };
  // The default is the first button unless a DEFBUTTONn picks another; DEFBUTTON3 on a two-button
  // Yes/No box names no button and falls back to Yes.
  for (const Case& c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL, IDOK}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
                        Case{MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE}, Case{MB_RETRYCANCEL, IDRETRY},
                        Case{MB_YESNO | MB_DEFBUTTON3, IDYES}}) {
    EXPECT_EQ(MessageBox(nullptr, L"t", L"c", c.style), c.expected) << c.style;
    // MessageBoxDefaultAnswer gives the same result for a style without showing a box.
    EXPECT_EQ(MessageBoxDefaultAnswer(c.style), c.expected);
  }
}

TEST_F(MessageBoxTest, UnknownButtonTypeShowsNothing) {
  // Style 7 is no button type: nothing opens, the call returns 0, GetLastError reports
  // ERROR_INVALID_MSGBOX_STYLE and no record is added.
  EXPECT_EQ(MessageBox(nullptr, L"t", L"c", 7), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MSGBOX_STYLE);
  EXPECT_TRUE(boxes::MessageBoxRecords().empty());
}

// Each log line is caption, text and style in hex, tab-separated and in UTF-8, with tab, CR, LF
// and backslash written as escapes so a box never spans lines; 0x1 is MB_OKCANCEL and 0x10 is
// MB_ICONERROR with MB_OK adding nothing.
TEST_F(MessageBoxTest, EveryBoxIsRecordedAndLoggedAsOneUtf8Line) {
  qvtest::TempMachine machine;
  std::string log = machine.Folder() + "/boxes.log";
  setenv("QV_MSGBOX_LOG", log.c_str(), 1);
  MessageBox(nullptr, L"网络请求错误，切换绿色包下载", L"错误提示", MB_OKCANCEL);
  MessageBox(nullptr, L"line one\r\nC:\\Program Files\\x", L"tab\there", MB_OK | MB_ICONERROR);
  EXPECT_EQ(qvtest::ReadHostFile(log),
            "错误提示\t网络请求错误，切换绿色包下载\t0x1\n"
            "tab\\there\tline one\\r\\nC:\\\\Program Files\\\\x\t0x10\n");
  auto records = boxes::MessageBoxRecords();
  ASSERT_EQ(records.size(), 2u);
  // Unlike the log, the record keeps the text exactly as passed, without escapes.
  EXPECT_EQ(records[1].text, L"line one\r\nC:\\Program Files\\x");
  EXPECT_EQ(records[1].style, MB_OK | MB_ICONERROR);
  EXPECT_EQ(records[1].answer, IDOK);

  // A log that cannot be written is reported; the box still answers.
  setenv("QV_MSGBOX_LOG", (machine.Folder() + "/no/such/folder/boxes.log").c_str(), 1);
  ::testing::internal::CaptureStderr();
  // The log's folder does not exist, yet the box still answers IDOK and the failure is reported on
  // stderr under the variable's name.
  EXPECT_EQ(MessageBox(nullptr, L"t", L"c", MB_OK), IDOK);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("QV_MSGBOX_LOG"), std::string::npos);
}

TEST_F(MessageBoxTest, OwnerIsDisabledWhileTheBoxIsOpenAndActiveAgainAfter) {
  Probe probe;
  WindowHandle owner = CreateProbeWindow(probe);
  ASSERT_EQ(GetActiveWindow(), owner);
  // Both start true, so the EXPECT_FALSE checks below also fail if the hook never ran.
  bool enabledDuring = true;
  bool clickReached = true;
  boxes::SetMessageBoxHook([&](const std::wstring&, const std::wstring&, uint32_t) {
    enabledDuring = IsWindowEnabled(owner);
    // While the box is open, the disabled owner refuses the injected click, which returns false
    // and never delivers WM_LBUTTONDOWN to the probe.
    clickReached = headless::InjectClick(owner, {10, 10});  // the user clicks beside the box
    return IDOK;
  });
  EXPECT_EQ(MessageBox(owner, L"路径为空，点击浏览选择安装路径", L"错误提示", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_FALSE(enabledDuring);
  EXPECT_FALSE(clickReached);
  EXPECT_TRUE(probe.Only({WM_LBUTTONDOWN}).empty());
  EXPECT_TRUE(IsWindowEnabled(owner));
  // After the box closes, the owner is enabled again and the active window once more.
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(boxes::MessageBoxRecords().back().owner, owner);
  DestroyWindow(owner);
}

TEST_F(MessageBoxTest, TheCallingThreadKeepsHandlingSentAndPostedMessagesWhileTheBoxIsOpen) {
  Probe probe;
  std::atomic<bool> sentHandled{false}, postedHandled{false};
  std::wstring activeDuringEarlyPost;
  // The flags are atomic because they are set by the probe handler and polled by the hook's wait;
  // 55 returned for WM_USER + 5 becomes the worker's SendMessage result.
  probe.handler = [&](WindowHandle, uint32_t message, WParam, LParam) -> std::optional<LResult> {
    if (message == WM_USER + 5) {
      sentHandled = true;
      return 55;
    }
    if (message == WM_USER + 6) postedHandled = true;
    if (message == WM_USER + 7) activeDuringEarlyPost = GetWindowClassName(GetActiveWindow());
    return std::nullopt;
  };
  WindowHandle owner = CreateProbeWindow(probe);
  // The worker is started inside the hook and joined only after MessageBox returns; the hook waits
  // for the effects of its messages, not for the thread to end.
  std::thread worker;
  LResult sendResult = 0;
  boxes::SetMessageBoxHook([&](const std::wstring&, const std::wstring&, uint32_t) {
    // A worker sends and posts to the window under the box; the user answers once both are done.
    worker = std::thread([&] {
      sendResult = SendMessage(owner, WM_USER + 5, 0, 0);
      PostMessage(owner, WM_USER + 6, 0, 0);
    });
    // The hook answers only once both handlers have run, up to 30 seconds polled every
    // millisecond, so the box's answer depends on the messages having been handled during its
    // wait.
    qvtest::WaitUntil([&] { return sentHandled && postedHandled; }, std::chrono::seconds(30),
                      std::chrono::milliseconds(1));
    return IDOK;
  });
  PostMessage(owner, WM_USER + 7, 0, 0);  // queued before the box opens: handled under it
  EXPECT_EQ(MessageBox(owner, L"client校验crc失败", L"错误", MB_ICONERROR), IDOK);
  worker.join();
  EXPECT_TRUE(sentHandled.load());
  EXPECT_TRUE(postedHandled.load());
  EXPECT_EQ(sendResult, 55);
  // QvMessageBox is the box's window class: the early post was handled while the box, not the
  // owner, was the active window.
  EXPECT_EQ(activeDuringEarlyPost, L"QvMessageBox");
  DestroyWindow(owner);
}

// The answer list also applies to a box shown on another thread, and a box without an owner
// records a null owner.
TEST_F(MessageBoxTest, AWorkerThreadCanShowABoxWithoutOwner) {
  setenv("QV_MSGBOX_ANSWERS", "cancel", 1);
  int answer = 0;
  std::thread([&] { answer = MessageBox(nullptr, L"电脑环境检测错误，切换绿色包下载", L"错误提示", MB_OKCANCEL); })
      .join();
  EXPECT_EQ(answer, IDCANCEL);
  ASSERT_EQ(boxes::MessageBoxRecords().size(), 1u);
  EXPECT_EQ(boxes::MessageBoxRecords()[0].owner, nullptr);
}

TEST_F(MessageBoxTest, QuitWhileOpenClosesTheBoxUnansweredAndIsPostedAgain) {
  uint32_t self = GetCurrentThreadId();
  boxes::SetMessageBoxHook([&](const std::wstring&, const std::wstring&, uint32_t) {
    PostThreadMessage(self, WM_QUIT, 5, 0);  // arrives before the answer below
    return IDOK;
  });
  // The quit ends the box with 0 instead of the hook's IDOK, and 0 is also what the record keeps.
  EXPECT_EQ(MessageBox(nullptr, L"t", L"c", MB_OK), 0);
  EXPECT_EQ(boxes::MessageBoxRecords().back().answer, 0);
  Message msg;
  // The box puts the quit back on this thread's queue with its wParam 5 intact, so the caller's
  // own loop still sees it; PM_REMOVE takes it off again here.
  ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 5u);
}

// Escape answers Cancel when the box has one, and OK on a lone OK box; Return answers the default
// button, No in the DEFBUTTON2 case.
TEST_F(MessageBoxTest, KeysAnswerLikeTheButtonsTheyStandFor) {
  // The user presses Escape or Return on the box, which has the focus.
  struct Case {
    uint32_t style;
    uint32_t key;
    int expected;
  };
  for (const Case& c : {Case{MB_OKCANCEL, VK_ESCAPE, IDCANCEL}, Case{MB_OK, VK_ESCAPE, IDOK},
                        Case{MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO}}) {
    std::wstring boxClass;
    boxes::SetMessageBoxHook([&](const std::wstring&, const std::wstring&, uint32_t) {
      WindowHandle box = headless::LastActivatedWindow();
      boxClass = GetWindowClassName(box);
      headless::InjectKeyDown(box, c.key);
      headless::InjectKeyUp(box, c.key);  // the box is gone by now
      return c.expected;  // a click after the key reaches no box
    });
    EXPECT_EQ(MessageBox(nullptr, L"t", L"c", c.style), c.expected) << c.style << " key " << c.key;
    // The class name check confirms that the keys went to the box itself, found as the last
    // activated window.
    EXPECT_EQ(boxClass, L"QvMessageBox");
  }
}

}  // namespace
