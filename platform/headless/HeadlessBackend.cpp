// The headless backend: one 1920 x 1080 screen with a 40-pixel task bar, every window's state and
// last picture in memory, and input injected by tests.
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/headless/Headless.h"
#include "platform/system/Thread.h"

namespace platform {

namespace {

// Test backend that keeps each window's state, last presented picture, present count and icons in
// a map under one mutex. Tests read them through the headless:: functions below.
class HeadlessBackend final : public WindowBackend {
 public:
  const char* Name() const override { return "headless"; }

  // One monitor: the bounds cover 1920 x 1080, and the work area stops 40 pixels higher (1040) to
  // leave room for the task bar.
  std::vector<MonitorInfo> Monitors() const override {
    return {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  }

  // Starts a fresh entry with no picture, no icons and a present count of 0. A handle seen before
  // is overwritten, not merged.
  void WindowCreated(WindowHandle window, const BackendWindowState& state) override {
    std::lock_guard lock(mutex_);
    windows_[window] = Entry{state, std::nullopt, 0, std::nullopt, std::nullopt};
  }

  // Changes for a handle that was never created, or was already destroyed, are dropped.
  void WindowChanged(WindowHandle window, const BackendWindowState& state) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it != windows_.end()) it->second.state = state;
  }

  // Clears lastActivated_ as well, so LastActivatedWindow never returns a handle whose entry is
  // gone.
  void WindowDestroyed(WindowHandle window) override {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
    if (lastActivated_ == window) lastActivated_ = nullptr;
  }

  // Recorded without checking windows_, so any handle can become the last activated one.
  void WindowActivated(WindowHandle window) override {
    std::lock_guard lock(mutex_);
    lastActivated_ = window;
  }

  // Keeps only the latest picture and counts every present. Tests can tell a repaint happened from
  // the count even when the picture is identical. Presents to unknown handles are not counted.
  void Present(WindowHandle window, const Picture& picture) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    it->second.picture = picture;
    it->second.presents += 1;
  }

  // The big flag picks which of the two icon slots is replaced. The other slot keeps its value.
  void SetIcon(WindowHandle window, bool big, const Picture& icon) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it != windows_.end()) (big ? it->second.bigIcon : it->second.smallIcon) = icon;
  }

  // Tests read every picture with its alpha, as a compositing display would show it.
  bool TranslucentWindows() const override { return true; }

  // Nothing when the window is unknown, and also when that icon slot was never set.
  std::optional<Picture> Icon(WindowHandle window, bool big) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    return big ? it->second.bigIcon : it->second.smallIcon;
  }

  // Without a window manager the layer follows the pointer itself.
  bool BeginSystemMove(WindowHandle, Point) override { return false; }
  // Reported as true to the window layer, which decides what that means for message boxes.
  bool AnswersMessageBoxes() const override { return true; }

  // A clipboard of the process's own: what one window copies, another (or the same) pastes.
  bool SetClipboardText(const std::wstring& text) override {
    std::lock_guard lock(mutex_);
    clipboard_ = text;
    return true;
  }
  // Empty optional until something has been copied. Only text set through this backend is ever
  // returned.
  std::optional<std::wstring> GetClipboardText() override {
    std::lock_guard lock(mutex_);
    return clipboard_;
  }

  // Copy of the state taken under the lock, so the caller can keep it after the window changes.
  std::optional<BackendWindowState> State(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    return it->second.state;
  }

  // Copy of the last picture; empty both for an unknown window and for one that has not presented
  // yet.
  std::optional<Picture> LastPicture(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    return it->second.picture;
  }

  // Reads one pixel of the last picture in row-major order. For example, in a 100-pixel-wide
  // picture, point (3, 2) is index 2 * 100 + 3 = 203. A point outside the picture, with no
  // picture, or for an unknown window gives nothing.
  std::optional<uint32_t> Pixel(WindowHandle window, Point p) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end() || !it->second.picture) return std::nullopt;
    const Picture& picture = *it->second.picture;
    if (p.x < 0 || p.y < 0 || p.x >= picture.width || p.y >= picture.height) return std::nullopt;
    // The row index is widened to size_t before multiplying so that large pictures do not overflow
    // int.
    return picture.pixels[static_cast<size_t>(p.y) * picture.width + p.x];
  }

  // Returns 0 for an unknown window, the same as for a window that never presented.
  uint64_t Presents(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    return it == windows_.end() ? 0 : it->second.presents;
  }

  WindowHandle LastActivated() const {
    std::lock_guard lock(mutex_);
    return lastActivated_;
  }

 private:
  // Per-window record; every field except state starts empty and is filled by later calls.
  struct Entry {
    BackendWindowState state;
    std::optional<Picture> picture;
    uint64_t presents = 0;
    std::optional<Picture> bigIcon;
    std::optional<Picture> smallIcon;
  };
  // Mutable so the const test readers can lock it as well.
  mutable std::mutex mutex_;
  std::map<WindowHandle, Entry> windows_;
  WindowHandle lastActivated_ = nullptr;
  std::optional<std::wstring> clipboard_;
};

// Returns null when another backend is active, which makes every headless:: reader below return
// its empty value.
HeadlessBackend* Headless() { return dynamic_cast<HeadlessBackend*>(&ActiveBackend()); }

// Delivers the input and waits until the window's thread settles it.
bool Inject(WindowHandle window, const InputEvent& event, uint32_t timeoutMs) {
  // Looked up before delivery so the wait below can be skipped when the caller is the window's own
  // thread.
  uint32_t owner = GetWindowThreadId(window);
  // Shared between the waiting caller and the completion callback; settled tells "handled = false"
  // apart from "not handled yet".
  struct Outcome {
    std::mutex mutex;
    std::condition_variable cv;
    bool settled = false;
    bool handled = false;
  };
  // Held by shared_ptr, so the callback can still write into it after a timed-out caller has
  // returned.
  auto outcome = std::make_shared<Outcome>();
  DeliverInput(window, event, [outcome](bool handled) {
    std::lock_guard lock(outcome->mutex);
    outcome->settled = true;
    outcome->handled = handled;
    outcome->cv.notify_all();
  });
  // The lock is taken before settled is checked, so a notify from the callback cannot slip in
  // between the check and the wait.
  std::unique_lock lock(outcome->mutex);
  // The window's own thread can only handle the input after this call returns.
  if (owner == GetCurrentThreadId()) return outcome->settled ? outcome->handled : true;
  // The predicate also covers a callback that ran before the wait began, and it guards against
  // spurious wakeups.
  outcome->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return outcome->settled; });
  // A timeout counts as false, the same as input the window did not handle.
  return outcome->settled && outcome->handled;
}

// Turns the client point into a screen point, because the event carries screen coordinates. An
// unknown window makes ClientToScreen fail, and the call then returns false without delivering
// anything.
bool InjectMouse(WindowHandle window, Point client, InputKind kind, MouseButton button,
                 int32_t delta, uint32_t timeoutMs) {
  Point screen = client;
  if (!ClientToScreen(window, screen)) return false;
  InputEvent event;
  event.kind = kind;
  event.screenPoint = screen;
  event.button = button;
  event.wheelDelta = delta;
  return Inject(window, event, timeoutMs);
}

// Key events carry both a virtual key and a character; the callers fill in the one that applies
// and pass 0 for the other.
bool InjectKey(WindowHandle window, InputKind kind, uint32_t virtualKey, char32_t character,
               uint32_t timeoutMs) {
  InputEvent event;
  event.kind = kind;
  event.virtualKey = virtualKey;
  event.character = character;
  return Inject(window, event, timeoutMs);
}

}  // namespace

// Each call makes a separate backend with its own windows, clipboard and activation record.
std::unique_ptr<WindowBackend> CreateHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

namespace headless {

bool InjectMouseMove(WindowHandle window, Point client, uint32_t timeoutMs) {
  // A move still carries a button (Left) because InjectMouse always sets one; the delta is 0.
  return InjectMouse(window, client, InputKind::MouseMove, MouseButton::Left, 0, timeoutMs);
}

bool InjectButtonDown(WindowHandle window, Point client, MouseButton button, uint32_t timeoutMs) {
  return InjectMouse(window, client, InputKind::ButtonDown, button, 0, timeoutMs);
}

bool InjectButtonUp(WindowHandle window, Point client, MouseButton button, uint32_t timeoutMs) {
  return InjectMouse(window, client, InputKind::ButtonUp, button, 0, timeoutMs);
}

// Move, press, release in that order. The && stops at the first step that times out or is not
// handled, so a failed press sends no release.
bool InjectClick(WindowHandle window, Point client, MouseButton button, uint32_t timeoutMs) {
  return InjectMouseMove(window, client, timeoutMs) && InjectButtonDown(window, client, button, timeoutMs) &&
         InjectButtonUp(window, client, button, timeoutMs);
}

// The delta is passed through unchanged; only the wheel event uses it.
bool InjectWheel(WindowHandle window, Point client, int32_t delta, uint32_t timeoutMs) {
  return InjectMouse(window, client, InputKind::Wheel, MouseButton::Left, delta, timeoutMs);
}

bool InjectKeyDown(WindowHandle window, uint32_t virtualKey, uint32_t timeoutMs) {
  return InjectKey(window, InputKind::KeyDown, virtualKey, 0, timeoutMs);
}

bool InjectKeyUp(WindowHandle window, uint32_t virtualKey, uint32_t timeoutMs) {
  return InjectKey(window, InputKind::KeyUp, virtualKey, 0, timeoutMs);
}

// Up is sent only when down was handled in time.
bool InjectKeyPress(WindowHandle window, uint32_t virtualKey, uint32_t timeoutMs) {
  return InjectKeyDown(window, virtualKey, timeoutMs) && InjectKeyUp(window, virtualKey, timeoutMs);
}

// Character input with virtual key 0; the character alone describes the event.
bool InjectChar(WindowHandle window, char32_t character, uint32_t timeoutMs) {
  return InjectKey(window, InputKind::Char, 0, character, timeoutMs);
}

// Each reader below goes through Headless() and gives its empty value when another backend is
// active.
std::optional<BackendWindowState> WindowState(WindowHandle window) {
  HeadlessBackend* backend = Headless();
  return backend ? backend->State(window) : std::nullopt;
}

std::optional<Picture> LastPicture(WindowHandle window) {
  HeadlessBackend* backend = Headless();
  return backend ? backend->LastPicture(window) : std::nullopt;
}

std::optional<uint32_t> PixelAt(WindowHandle window, Point client) {
  HeadlessBackend* backend = Headless();
  return backend ? backend->Pixel(window, client) : std::nullopt;
}

uint64_t PresentCount(WindowHandle window) {
  HeadlessBackend* backend = Headless();
  return backend ? backend->Presents(window) : 0;
}

std::optional<Picture> WindowIcon(WindowHandle window, bool big) {
  HeadlessBackend* backend = Headless();
  return backend ? backend->Icon(window, big) : std::nullopt;
}

WindowHandle LastActivatedWindow() {
  HeadlessBackend* backend = Headless();
  return backend ? backend->LastActivated() : nullptr;
}

}  // namespace headless

}  // namespace platform
