// The CLIPBOARD selection on a connection and thread of its own.
#include "platform/x11/X11Clipboard.h"

#include "platform/system/Text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

std::string Latin1(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out += c <= 0xFF ? static_cast<char>(c) : '?';
  return out;
}

std::wstring FromLatin1(std::string_view bytes) {
  std::wstring out;
  for (char c : bytes) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

}  // namespace

struct ClipboardConnection::Impl {
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0, utf8 = 0, targets = 0, property = 0, incr = 0;
  std::optional<std::wstring> owned;  // the text while we own the selection

  int wake[2] = {-1, -1};
  std::mutex mutex;
  std::deque<std::function<void()>> commands;
  bool stopping = false;
  bool finished = false;          // the thread takes no more commands (under mutex)
  std::atomic<bool> dead{false};  // the display went away: the connection is never used again
  std::thread thread;

  ~Impl() {
    if (thread.joinable()) {
      Post([this] { stopping = true; });
      thread.join();
    }
    if (display && !dead) {
      if (window) XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  bool Connect() {
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    // Without this Xlib would end the process when the display goes away.
    XSetIOErrorExitHandler(display, [](Display*, void* self) { static_cast<Impl*>(self)->dead = true; }, this);
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    utf8 = XInternAtom(display, "UTF8_STRING", False);
    targets = XInternAtom(display, "TARGETS", False);
    property = XInternAtom(display, "QV_CLIPBOARD", False);
    incr = XInternAtom(display, "INCR", False);
    XFlush(display);
    return true;
  }

  // --- The connection's thread ----------------------------------------------------------------

  // Runs the command on the connection's thread; on the caller's once that thread has ended
  // (the command then finds the connection dead).
  void Post(std::function<void()> command) {
    {
      std::unique_lock lock(mutex);
      if (finished) {
        lock.unlock();
        command();
        return;
      }
      commands.push_back(std::move(command));
    }
    char byte = 1;
    (void)!::write(wake[1], &byte, 1);
  }

  template <class Result>
  Result Call(std::function<Result()> fn) {
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
    std::future<Result> result = task->get_future();
    Post([task] { (*task)(); });
    return result.get();
  }

  void RunCommands() {
    char drain[64];
    while (::read(wake[0], drain, sizeof drain) > 0) {
    }
    for (;;) {
      std::function<void()> command;
      {
        std::lock_guard lock(mutex);
        if (commands.empty()) return;
        command = std::move(commands.front());
        commands.pop_front();
      }
      command();
    }
  }

  void Loop() {
    while (!stopping && !dead) {
      RunCommands();
      HandlePendingEvents(nullptr);
      if (stopping || dead) break;
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
      ::poll(fds, 2, -1);
    }
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    RunCommands();  // whatever came meanwhile answers as on a dead connection
  }

  // Handles every queued event; true (with it in notify) when a SelectionNotify for us came.
  bool HandlePendingEvents(XSelectionEvent* notify) {
    while (!dead && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionRequest) Answer(event.xselectionrequest);
      if (event.type == SelectionClear && event.xselectionclear.selection == clipboard) owned.reset();
      if (notify && event.type == SelectionNotify && event.xselection.selection == clipboard) {
        *notify = event.xselection;
        return true;
      }
    }
    return false;
  }

  // --- Owning the selection -------------------------------------------------------------------

  size_t MaxBytes() const { return static_cast<size_t>(XMaxRequestSize(display)) * 4 - 256; }

  // Puts the owned text on the requestor's property in the form asked for; false to refuse.
  bool Provide(const XSelectionRequestEvent& request, Atom property) {
    if (!owned || request.selection != clipboard) return false;
    if (request.target == targets) {
      Atom offered[] = {targets, utf8, XA_STRING};
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 3);
      return true;
    }
    std::string bytes;
    if (request.target == utf8) bytes = ToUtf8(*owned);
    else if (request.target == XA_STRING) bytes = Latin1(*owned);
    else return false;
    if (bytes.size() > MaxBytes()) return false;
    XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return true;
  }

  void Answer(const XSelectionRequestEvent& request) {
    // Old clients name no property: the target is the property then.
    Atom property = request.property == None ? request.target : request.property;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = Provide(request, property) ? property : None;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, 0, &reply);
    XFlush(display);
  }

  bool Own(const std::wstring& text) {
    if (dead) return false;
    owned = text;
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    bool ours = XGetSelectionOwner(display, clipboard) == window;
    if (!ours) owned.reset();
    return ours;
  }

  // --- Reading another program's selection ----------------------------------------------------

  std::optional<std::string> ReadProperty() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success)
      return std::nullopt;
    std::optional<std::string> bytes;
    if (data && type != incr && format == 8) bytes.emplace(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return bytes;
  }

  std::optional<std::string> Fetch(Atom target) {
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    auto deadline = Clock::now() + std::chrono::milliseconds(kClipboardWaitMs);
    XSelectionEvent notify{};
    while (!dead && Clock::now() < deadline) {
      if (HandlePendingEvents(&notify)) {
        if (notify.property == None) return std::nullopt;
        return ReadProperty();
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(std::max<long long>(left, 1)));
    }
    return std::nullopt;
  }

  std::optional<std::wstring> Read() {
    if (dead) return std::nullopt;
    // Asked of the server: another program may have taken the selection a moment ago, its
    // SelectionClear still on the way to us.
    Window owner = XGetSelectionOwner(display, clipboard);
    if (owner != window) owned.reset();
    if (owned) return owned;
    if (owner == None) return std::nullopt;
    if (std::optional<std::string> text = Fetch(utf8)) return FromUtf8(*text);
    if (std::optional<std::string> text = Fetch(XA_STRING)) return FromLatin1(*text);
    return std::nullopt;
  }
};

std::unique_ptr<ClipboardConnection> ClipboardConnection::Open() {
  static const bool threadsReady = [] {
    XInitThreads();
    // Protocol errors (a requestor that went away) are ignored, and a broken display ends no
    // process; the X11 backend installs the same policy.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSetIOErrorHandler([](Display*) { return 0; });
    return true;
  }();
  (void)threadsReady;
  auto impl = std::make_unique<Impl>();
  if (::pipe2(impl->wake, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
  if (!impl->Connect()) return nullptr;
  Impl* raw = impl.get();
  raw->thread = std::thread([raw] { raw->Loop(); });
  return std::unique_ptr<ClipboardConnection>(new ClipboardConnection(std::move(impl)));
}

ClipboardConnection::ClipboardConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ClipboardConnection::~ClipboardConnection() = default;

bool ClipboardConnection::Set(const std::wstring& text) {
  return impl_->Call<bool>([this, text] { return impl_->Own(text); });
}

std::optional<std::wstring> ClipboardConnection::Get() {
  return impl_->Call<std::optional<std::wstring>>([this] { return impl_->Read(); });
}

ClipboardConnection* ProcessClipboard() {
  // Never destroyed: another thread may still copy or paste while the process exits.
  static ClipboardConnection* clipboard = ClipboardConnection::Open().release();
  return clipboard;
}

}  // namespace platform::x11
