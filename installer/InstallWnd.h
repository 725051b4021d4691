// The install options window, shown for a fresh install. The user ticks the agreement box
// ("option"), which enables "快速安装" ("install"), may open the agreement page ("protocol"), and
// may expand the window ("自定义安装") to see and change the installation folder ("path_edit",
// browse with "path_btn") and collapse it again ("收起").
//
//   state      window     shown                        hidden                       option           protocol
//   collapsed  600 x 422  expand                       reduce, path_edit, path_btn  26,393,42,409    48,390,148,410
//   expanded   600 x 500  reduce, path_edit, path_btn  expand                       26,471,42,487    48,468,148,488
//
// The top-left corner stays where it is when the size changes; "expand", "reduce", "path_edit"
// and "protocol" draw white text in both states.
//
// A thread started by InitWindow proposes the folder (installer/InstallFolder.h). The proposal
// reaches the window as a task and fills "path_edit" only while it is still empty, so a folder
// the user typed or chose first is kept.
//
// Clicking "install" checks the folder text by the folder rules (installer/InstallFolder.h), with
// a message box (caption "错误提示", error icon) for the first problem and the window left open.
// A good folder is stored in CUIHelp.installPath with a trailing backslash and the window closes
// with kResultAccepted. Every click on "install" (also one that failed the check) stores the
// window's rectangle in CUIHelp.windowRect. "closebtn" ends the window with kResultDone; keys
// close nothing.
#pragma once
#include <cstdint>
#include <string>
#include <thread>

#include "installer/InstallFolder.h"
#include "installer/InstallerWindow.h"

// Window sizes of the two states.
constexpr int32_t kInstallWindowWidth = 600;
constexpr int32_t kCollapsedHeight = 422;
constexpr int32_t kExpandedHeight = 500;
// Text colour of the links and the folder field.
constexpr uint32_t kWhiteText = 0x00FFFFFF;

class CInstallWnd : public CInstallerWindow {
 public:
  CInstallWnd() = default;
  ~CInstallWnd() override;

  std::wstring_view WindowClassName() const override { return L"InstallWndUI"; }
  void OnFinalMessage(platform::WindowHandle window) override;
  void InitWindow() override;
  std::wstring SkinFile() const override { return L"InstallWnd.xml"; }
  bool OnDefaultKey(platform::WParam key) override { return false; }

  // Whether the folder row is shown.
  bool IsExpanded() const { return expanded_; }
  // The configured folder name once the default-folder thread has delivered it.
  const std::wstring& FolderName() const { return folderName; }

 private:
  // Click handlers, one job each ("selectchanged" for the agreement box).
  void OnConfirm();
  void OnExpand();
  void OnCollapse();
  void OnBrowse();
  void OnAgreement();
  void OnAgreementTicked();

  // Runs on pathThread: proposes the folder and hands it to the window.
  void ProposeFolder();
  // On the window's thread: stores the folder name and fills an empty folder field.
  void TakeProposal(const std::wstring& name, const std::wstring& folder);
  void ResizeKeepingCorner(int32_t height);
  void ShowFolderRow(bool show);
  void PlaceAgreementRow(bool expanded);

  std::thread pathThread;
  std::wstring folderName;
  bool expanded_ = false;
};
