// The task part of a skin window: how another thread hands work to the window's thread.
//
// A task is posted as the task message (WM_USER + 50) with the task object in wParam and its
// short name in lParam; the window's procedure takes the object back when the message arrives
// and runs it, or frees it unrun when the window is closing. A task message dropped unretrieved
// (its window destroyed) is freed by the handler CWindowWnd registers for the message number.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Window.h"

namespace skin {

using platform::LParam;
using platform::WindowHandle;
using platform::WParam;

// The task message (WM_USER + 50): wParam the task object, lParam its name (const char*).
constexpr uint32_t kUITaskMessage = 0x0432;

// Posts tasks as the task message and runs or frees them on arrival. With keepFinished on,
// finished tasks are filed into a list under a mutex instead of being freed.
template <class Window>
class CUserUIMessageT {
 public:
  struct TaskItem {
    std::function<bool(Window*)> task;
    std::string name;
  };

  // No installer window keeps its finished tasks; these two serve a window that wants them back.
  void SetKeepFinished(bool keep) { keepFinished_ = keep; }
  // Finished tasks kept so far (keepFinished on); the caller takes them.
  std::vector<std::unique_ptr<TaskItem>> TakeFinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(finished_);
  }

 protected:
  // Posts the task to `window`; false (and the task freed) when the post fails.
  static bool PostTask(WindowHandle window, std::function<bool(Window*)> task, std::string_view name) {
    auto item = std::make_unique<TaskItem>(TaskItem{std::move(task), std::string(name)});
    const char* text = item->name.c_str();
    if (!platform::PostMessage(window, kUITaskMessage, reinterpret_cast<WParam>(item.get()),
                               reinterpret_cast<LParam>(text))) {
      return false;
    }
    item.release();  // the window's thread owns it now
    return true;
  }
  // Takes the task of an arrived message; runs it unless `run` is false, then frees or keeps it.
  void FinishTask(WParam wParam, Window* self, bool run) {
    std::unique_ptr<TaskItem> item(reinterpret_cast<TaskItem*>(wParam));
    if (!item) return;
    if (run && item->task) item->task(self);
    if (!keepFinished_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(std::move(item));
  }
  // Frees the task of a message that was dropped unretrieved.
  static void FreeTask(WParam wParam) { delete reinterpret_cast<TaskItem*>(wParam); }

  std::atomic<WindowHandle> taskWindow_{nullptr};  // the window handle again, read by posters
  bool keepFinished_ = false;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TaskItem>> finished_;
};

}  // namespace skin
