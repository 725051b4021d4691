// The X11 clipboard for the edit box's copy, cut and paste: the CLIPBOARD selection, offered
// and read as UTF8_STRING (and plain STRING for older programs).
//
// A ClipboardConnection is an X client of its own: a display connection, an unmapped window
// that owns the selection, and a thread that answers other programs' requests for the text
// (TARGETS, UTF8_STRING, STRING) for as long as it owns the selection. Reading asks the owner
// for UTF8_STRING (then STRING) and waits at most kClipboardWaitMs for its answer; text we own
// ourselves is answered from memory. Texts that would need the incremental protocol (more than
// the server takes in one request) are neither offered nor read: a single-line edit box never
// has such text. The X11 backend keeps one connection for the process, opened on first use.
//
// Thread safety: any thread may call Set and Get; they are carried out on the connection's
// thread in the order they come.
#pragma once
#include <memory>
#include <optional>
#include <string>

namespace platform::x11 {

constexpr int kClipboardWaitMs = 1000;

class ClipboardConnection {
 public:
  // nullptr when the display cannot be opened.
  static std::unique_ptr<ClipboardConnection> Open();
  ~ClipboardConnection();
  ClipboardConnection(const ClipboardConnection&) = delete;
  ClipboardConnection& operator=(const ClipboardConnection&) = delete;

  // Takes the selection with this text; false when the server did not give it.
  bool Set(const std::wstring& text);
  // The clipboard's text; nullopt when no program holds text there (or the owner did not answer).
  std::optional<std::wstring> Get();

  struct Impl;

 private:
  explicit ClipboardConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The process's connection (nullptr without a display).
ClipboardConnection* ProcessClipboard();

}  // namespace platform::x11
