// windowview: opens a skin layout as a real window, with the installer's window base, so that
// anyone can see a window, click it and watch what it reports.
//
//   windowview LAYOUT [--modal]
//
// LAYOUT is the name of a layout in the skin package embedded in this program (CheckWnd.xml,
// InstallWnd.xml, ...), read the way the installer reads it (the "ZIPRES" resource 102), or the
// path of a layout file, whose folder is then the resource folder. The window is created as the
// installer creates its windows and centred on the screen. Every notification is printed on
// stdout as one line: "notify TYPE SENDER WPARAM LPARAM". Escape or the "closebtn" button ends it;
// the last line is "result N" with the window's modal result. With --modal the window runs its
// own modal loop (RunModal); without it, a plain message loop runs until the window is gone.
// A layout that cannot be built ends the program with exit code 1, as in the installer.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/system/Machine.h"
#include "platform/system/Text.h"
#include "skin/SkinResources.h"
#include "skin/WindowImplBase.h"

namespace {

constexpr uint32_t kInstallerStyle = 0x10CE0000;  // visible, caption, system menu, frame, minimise
constexpr uint32_t kInstallerExStyle = 0x100;     // window edge
constexpr int kSkinPackageResource = 102;

class ViewWindow : public skin::WindowImplBase {
 public:
  ViewWindow(std::wstring file, bool embedded) : file_(std::move(file)), embedded_(embedded) {}

  std::wstring_view WindowClassName() const override { return L"WindowViewUI"; }
  std::wstring SkinFolder() const override { return {}; }
  std::wstring SkinFile() const override { return file_; }
  skin::SkinResourceKind ResourceKind() const override {
    return embedded_ ? skin::SkinResourceKind::ZipResource : skin::SkinResourceKind::Files;
  }
  int ResourceId() const override { return embedded_ ? kSkinPackageResource : 0; }

  void Notify(skin::SkinNotification& n) override {
    std::string sender = n.sender ? platform::ToUtf8(n.sender->GetName()) : std::string();
    std::printf("notify %s %s %llu %lld\n", platform::ToUtf8(n.type).c_str(),
                sender.empty() ? "-" : sender.c_str(), static_cast<unsigned long long>(n.wParam),
                static_cast<long long>(n.lParam));
    std::fflush(stdout);
    WindowImplBase::Notify(n);
  }

  int lastClose = 0;

 protected:
  skin::LResult OnClose(uint32_t, skin::WParam wParam, skin::LParam, bool& handled) override {
    lastClose = static_cast<int>(wParam);
    handled = false;
    return 0;
  }

 private:
  std::wstring file_;
  bool embedded_;
};

int Usage() {
  std::fprintf(stderr, "usage: windowview LAYOUT [--modal]\n");
  return 2;
}

// A plain message loop (what a program without RunModal would run) until the window is gone.
int RunPlainLoop(ViewWindow& window) {
  platform::WindowHandle handle = window.GetHWND();
  platform::Message msg;
  while (platform::IsWindow(handle) && platform::GetMessage(msg) > 0) {
    if (skin::WindowImplBase::PreTranslateMessage(msg)) continue;
    platform::TranslateMessage(msg);
    platform::DispatchMessage(msg);
  }
  return window.lastClose;
}

}  // namespace

int main(int argc, char** argv) {
  std::string layout;
  bool modal = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--modal") {
      modal = true;
    } else if (arg.rfind("--", 0) == 0 || !layout.empty()) {
      return Usage();
    } else {
      layout = arg;
    }
  }
  if (layout.empty()) return Usage();

  std::error_code error;
  bool isFile = std::filesystem::is_regular_file(layout, error);
  std::wstring name = platform::FromUtf8(layout);
  if (isFile) {
    std::filesystem::path path = std::filesystem::absolute(layout, error);
    skin::SkinResources::SetResourcePath(platform::ToWindowsPath(path.parent_path().string()));
    name = platform::FromUtf8(path.filename().string());
  }
  ViewWindow window(name, !isFile);
  if (!window.Create(nullptr, L"windowview", kInstallerStyle, kInstallerExStyle)) {
    std::fprintf(stderr, "windowview: the window could not be created\n");
    return 1;
  }
  window.CenterOnOwner();
  int result = modal ? window.RunModal() : (window.ShowWindow(), RunPlainLoop(window));
  std::printf("result %d\n", result);
  return 0;
}
