// What every installer window shares: the skin comes from the skin archive embedded in the
// executable ("ZIPRES" 102, no skin folder), the windows are created with one title and one set
// of styles, and each of them shows the two title images that start-up left in the temporary
// folder ("lefttitle" and "oempng").
//
// The position saver is the click handler that the install options and start/upgrade/repair
// windows bind to their main button: it stores the window's screen rectangle in the installer
// state, where start-up finds the corner at which it opens the next window.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window/Window.h"
#include "skin/WindowImplBase.h"

// Styles of every installer window: WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
// WS_MINIMIZEBOX, and WS_EX_WINDOWEDGE.
constexpr uint32_t kInstallerWindowStyle = 0x10CE0000;
constexpr uint32_t kInstallerWindowExStyle = 0x00000100;
// SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE: how start-up moves a window to the saved corner.
constexpr uint32_t kPlaceAtCornerFlags = 0x15;
// The skin archive among the executable's resources.
constexpr int kSkinArchiveResourceId = 102;

// Modal results start-up reads.
constexpr int kResultAccepted = 1;
constexpr int kResultCloseButton = 8;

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

  // The position saver: on "click" stores the window's screen rectangle in CUIHelp.windowRect.
  // Always lets the notification go on.
  bool SaveWindowPosition(skin::SkinNotification& notification);

 protected:
  // Points "lefttitle" and "oempng" at lefttitle.png and oem.png in the temporary folder; a
  // missing control is skipped.
  void ShowTitleImages();
};
