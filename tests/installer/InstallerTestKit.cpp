/*
 * Provides shared helpers for installer tests: a fixture that prepares a local cloud service with
 * packages, a CA bundle, installer config and product-key values, plus helpers that drive a real
 * installer window from the test thread. Window work is marshalled onto the window's own thread,
 * either by posting a task and waiting on a promise, or by running the window's creation and modal
 * loop on a dedicated thread whose handle and result are published through shared futures. Control
 * positions are read on that thread after a layout pass, then turned into injected clicks.
 */
#include "InstallerTestKit.h"

#include <filesystem>

#include "common/TempMachine.h"
#include "core/InstallerConfig.h"
#include "engine/RegisterClient.h"
#include "platform/headless/Headless.h"
#include "platform/system/Registry.h"
#include "platform/system/Text.h"
#include "platform/system/Thread.h"

namespace installertest {

namespace fs = std::filesystem;
using cloudservice::testkit::CloudServiceProcess;

// Places one package with bytes and one empty package, and a CA bundle from the test PKI so that
// certificates issued for the service verify. Config is loaded before its netlink ini path is
// asked for; the ini uses CRLF line ends.
void ServiceTest::SetUp() {
  NetworkTest::SetUp();
  root_ = machine_.MakeHostFolder("service-root");
  fs::create_directories(root_ + "/packages");
  qvtest::WriteHostFile(root_ + "/packages/qvClient.7z", "a client package of some bytes");
  qvtest::WriteHostFile(root_ + "/packages/empty.7z", "");
  PlaceCaBundleInTemp(nettest::TestPki::Get().CaPem());
  CInstallerConfig::Instance()->Load(false);
  std::string netLink = "[Public]\r\nchannel=1001\r\nepCode=ep01\r\n";
  qvtest::WriteHostFile(Host(CInstallerConfig::Instance()->NetLinkIniPath()), netLink);
}

// The service process is dropped before the base teardown runs.
void ServiceTest::TearDown() {
  service_.reset();
  NetworkTest::TearDown();
}

// file and version are pasted into the JSON as they are, so they must hold no quotes or
// backslashes.
std::string ServiceTest::CatalogueOffering(const std::string& file, const std::string& version) {
  return R"({"default": {"file": ")" + file + R"(", "version": ")" + version + R"("}})";
}

// The catalogue is written before the process starts. Both ports are chosen by the service and
// handed on only once it reports ready; otherwise the ports stay as they were.
bool ServiceTest::StartService(const std::string& catalogue) {
  qvtest::WriteHostFile(root_ + "/catalogue.json", catalogue);
  nettest::CertFiles cert = nettest::TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1");
  service_ = std::make_unique<CloudServiceProcess>(std::vector<std::string>{
      "--http-port", "auto", "--https-port", "auto", "--cert", cert.cert, "--key", cert.key,
      "--root", root_, "--db", machine_.Folder() + "/reports.db"});
  if (!service_->Ready()) return false;
  SetPorts(service_->HttpsPort(), service_->HttpPort());
  return true;
}

void ServiceTest::WriteProductKey(std::optional<std::wstring> installDir,
                                  std::optional<std::wstring> start,
                                  std::optional<std::wstring> version) {
  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryKey::Create(platform::Hive::CurrentUser, kProductKey, key), 0u);
  auto set = [&](const wchar_t* name, const std::optional<std::wstring>& value) {
    if (!value) return;
    // Unlike what RegisterClient writes, each value here carries a terminating NUL; a nullopt
    // argument leaves that value out.
    std::vector<uint8_t> bytes = platform::Utf16Bytes(*value + std::wstring(1, L'\0'));
    // A failing ASSERT here leaves only the lambda, so any later values are still attempted.
    ASSERT_EQ(key.SetValue(name, platform::REG_SZ, bytes.data(), static_cast<uint32_t>(bytes.size())), 0u);
  };
  set(L"installDir", installDir);
  set(L"Start", start);
  set(L"Version", version);
}

void ServiceTest::PlaceFile(const std::wstring& windowsPath, const std::string& bytes) {
  std::string host = Host(windowsPath);
  fs::create_directories(fs::path(host).parent_path());
  qvtest::WriteHostFile(host, bytes);
}

bool OnWindowThread(skin::CWindowWnd& window, std::function<void()> fn,
                    std::chrono::milliseconds timeout) {
  // Task and test share the promise, so it stays alive even if the wait times out and this frame
  // has already returned.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  bool posted = window.PostUITask(
      [fn, done](skin::CWindowWnd*) {
        fn();
        done->set_value();
        return true;
      },
      "TestTask");
  // False when posting fails or the task has not finished in time; a timed-out task may still run
  // later.
  return posted && ran.wait_for(timeout) == std::future_status::ready;
}

ModalRun::ModalRun(skin::CWindowWnd& window, std::function<platform::WindowHandle()> create)
    : window_(window),
      createdFuture_(created_.get_future().share()),
      resultFuture_(result_.get_future().share()) {
  // The handle is published before the modal loop starts, so Window can return while the loop
  // runs; a failed creation skips the loop and reports -100.
  thread_ = std::thread([this, create] {
    threadId_ = platform::GetCurrentThreadId();
    platform::WindowHandle handle = create();
    created_.set_value(handle);
    int result = handle ? window_.RunModal() : -100;
    // The window is destroyed only if it still exists once the modal loop is over.
    if (handle && platform::IsWindow(handle)) platform::DestroyWindow(handle);
    result_.set_value(result);
  });
}

// If no result has come, WM_QUIT is posted to the window thread to end its modal loop; join then
// waits for the thread to finish.
ModalRun::~ModalRun() {
  if (resultFuture_.wait_for(0ms) != std::future_status::ready)
    platform::PostThreadMessage(threadId_, platform::WM_QUIT, 0, 0);
  thread_.join();
}

// nullptr both on timeout and when creation failed; shared futures allow repeated calls.
platform::WindowHandle ModalRun::Window(std::chrono::milliseconds timeout) {
  if (createdFuture_.wait_for(timeout) != std::future_status::ready) return nullptr;
  return createdFuture_.get();
}

std::optional<int> ModalRun::Result(std::chrono::milliseconds timeout) {
  if (resultFuture_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return resultFuture_.get();
}

// True when no result has arrived within the grace period.
bool ModalRun::StillRunningAfter(std::chrono::milliseconds grace) {
  return resultFuture_.wait_for(grace) != std::future_status::ready;
}

std::optional<platform::Point> ControlCentre(skin::WindowImplBase& window, const std::wstring& name) {
  return ReadOnWindowThread<platform::Point>(window, [&] {
    // Without this layout pass, controls may still hold stale or empty positions.
    window.GetSkinHost().Layout();  // as the paint a user sees before clicking does
    skin::CControlUI* control = window.FindControlByName(name);
    // (-1, -1) marks a missing control; ClickControl treats a negative x as failure.
    if (!control) return platform::Point{-1, -1};
    const skin::Rect& r = control->GetPos();
    return platform::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  });
}

bool ClickControl(skin::WindowImplBase& window, const std::wstring& name) {
  std::optional<platform::Point> centre = ControlCentre(window, name);
  if (!centre || centre->x < 0) return false;
  return platform::headless::InjectClick(window.GetHWND(), *centre);
}

// Creates the installer window and moves it to (100, 50); the -1 size values go with
// kPlaceAtCornerFlags.
std::unique_ptr<ModalRun> RunAtCorner(CInstallerWindow& window) {
  return std::make_unique<ModalRun>(window, [&window] {
    platform::WindowHandle handle = window.CreateInstallerWindow(L"霁峦云电脑安装程序");
    if (handle) platform::SetWindowPos(handle, nullptr, 100, 50, -1, -1, kPlaceAtCornerFlags);
    return handle;
  });
}

}  // namespace installertest
