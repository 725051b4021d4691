// What every installer window shares: the skin comes from the skin archive embedded in the
// executable ("ZIPRES" 102, no skin folder), the windows are created with one title and one set
// of styles, and each of them shows the two title images that start-up left in the temporary
// folder ("lefttitle" and "oempng").
//
// Every installer window handles a click one way: InitWindow binds a handler to the control
// with BindClick (skin/WindowImplBase.h). The position saver is the click handler that the
// install options and start/upgrade/repair windows bind to their main button: it stores the
// window's screen rectangle in the installer state, where start-up finds the corner at which it
// opens the next window.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window/Window.h"
#include "skin/WindowImplBase.h"

// Styles of every installer window (0x10CE0000 and 0x100).
constexpr uint32_t kInstallerWindowStyle = platform::WS_VISIBLE | platform::WS_CAPTION |
                                           platform::WS_SYSMENU | platform::WS_THICKFRAME |
                                           platform::WS_MINIMIZEBOX;
constexpr uint32_t kInstallerWindowExStyle = platform::WS_EX_WINDOWEDGE;
// How start-up moves a window to the saved corner (0x15).
constexpr uint32_t kPlaceAtCornerFlags =
    platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE;
// Caption of the error boxes of start-up and of the install options window.
constexpr wchar_t kErrorBoxCaption[] = L"错误提示";
// The skin archive among the executable's resources.
constexpr int kSkinArchiveResourceId = 102;

// Modal results start-up reads: kResultAccepted (1) goes on to the progress stage; kResultDone
// (8) ends the run - the window's close button, or the window has done what the run needed (the
// client was started by 立即体验 or 立即启动); 0, closed by the system, ends it too.
using skin::kResultAccepted;
using skin::kResultDone;

class CInstallerWindow : public skin::WindowImplBase {
 public:
  std::wstring SkinFolder() const override { return {}; }
  skin::SkinResourceKind ResourceKind() const override { return skin::SkinResourceKind::ZipResource; }
  int ResourceId() const override { return kSkinArchiveResourceId; }

  // Creates the native window the way start-up creates every installer window: no owner, the
  // title, the installer's styles, CW_USEDEFAULT position and size (the layout gives the size).
  platform::WindowHandle CreateInstallerWindow(std::wstring_view title);
  // Moves the window to the corner of CUIHelp.windowRect without resizing or activating it.
  void PlaceAtSavedCorner();

  // The position saver, a click handler: stores the window's screen rectangle in
  // CUIHelp.windowRect.
  void SaveWindowPosition();

 protected:
  // Points "lefttitle" and "oempng" at lefttitle.png and oem.png in the temporary folder; a
  // missing control is skipped.
  void ShowTitleImages();
};
