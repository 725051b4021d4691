// What the installer's window tests share.
//
// ServiceTest: a machine folder of the test's own (registry, drives, temporary folder, log), the
// real cloud-service on free loopback ports with a test CA, a catalogue that offers version
// 1.2.4.0 to every channel, the CA bundle and the channel file in the temporary folder as
// start-up leaves them, and helpers that write the product key an earlier installation leaves.
//
// ModalRun: runs an installer window on a thread of its own, which becomes the window's UI
// thread (creation, modal loop, every control call), while the test plays the user from its own
// thread: headless clicks and keys, tasks that read or change controls on the UI thread, and the
// modal result. If a test fails half-way, the run's destructor ends the loop with WM_QUIT and
// destroys the window, so a failure never hangs the suite.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "NetTestKit.h"
#include "installer/InstallerWindow.h"
#include "platform/window/Window.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "skin/WindowImplBase.h"

namespace installertest {

using namespace std::chrono_literals;

constexpr char kServiceVersion[] = "1.2.4.0";

class ServiceTest : public nettest::NetworkTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts cloud-service (HTTPS and HTTP) over the catalogue; false when it did not come up.
  bool StartService(const std::string& catalogue);
  // A catalogue that offers `file` (under the root) as version `version` to every channel.
  static std::string CatalogueOffering(const std::string& file, const std::string& version);

  // Values of HKEY_CURRENT_USER\Software\Quorvane\ZidedIR; an empty optional leaves it out.
  void WriteProductKey(std::optional<std::wstring> installDir, std::optional<std::wstring> start,
                       std::optional<std::wstring> version);
  // A regular file at the Windows path (its folder made first).
  void PlaceFile(const std::wstring& windowsPath, const std::string& bytes = "client");

  std::string root_;
  std::unique_ptr<cloudservice::testkit::CloudServiceProcess> service_;
};

// Calls fn on the window's thread and waits for it. False when the window refused the task or
// did not run it within the timeout.
bool OnWindowThread(skin::CWindowWnd& window, std::function<void()> fn,
                    std::chrono::milliseconds timeout = 20s);

// Reads a value on the window's thread.
template <class T>
std::optional<T> ReadOnWindowThread(skin::CWindowWnd& window, std::function<T()> fn) {
  std::optional<T> value;
  if (!OnWindowThread(window, [&] { value = fn(); })) return std::nullopt;
  return value;
}

class ModalRun {
 public:
  // On a new thread: create() makes the native window (its handle, or nullptr on failure),
  // then the window's modal loop runs there.
  ModalRun(skin::CWindowWnd& window, std::function<platform::WindowHandle()> create);
  ~ModalRun();

  // The window once created; nullptr when creation failed or took longer than the timeout.
  platform::WindowHandle Window(std::chrono::milliseconds timeout = 20s);
  // The modal result once the loop has ended; nullopt while it still runs after the timeout.
  std::optional<int> Result(std::chrono::milliseconds timeout = 20s);
  // True while the loop still runs after waiting `grace` (for "nothing closed it" checks).
  bool StillRunningAfter(std::chrono::milliseconds grace);

 private:
  skin::CWindowWnd& window_;
  std::promise<platform::WindowHandle> created_;
  std::shared_future<platform::WindowHandle> createdFuture_;
  std::promise<int> result_;
  std::shared_future<int> resultFuture_;
  std::atomic<uint32_t> threadId_{0};
  std::thread thread_;
};

// Creates an installer window as start-up does, placed at the corner (100, 50), and runs it.
std::unique_ptr<ModalRun> RunAtCorner(CInstallerWindow& window);

// The centre of a control, in client coordinates (read on the window's thread).
std::optional<platform::Point> ControlCentre(skin::WindowImplBase& window, const std::wstring& name);
// A headless click on the centre of a named control.
bool ClickControl(skin::WindowImplBase& window, const std::wstring& name);

}  // namespace installertest
