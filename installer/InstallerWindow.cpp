/*
 * Holds what the installer windows share: creating the window with one set of styles, moving it to
 * the corner saved in CUIHelp.windowRect or saving its current rectangle there, and pointing the
 * two title controls at images in the temporary folder.
 */
#include "installer/InstallerWindow.h"

#include "core/UIHelp.h"
#include "platform/system/Machine.h"
#include "support/PathHelpers.h"

platform::WindowHandle CInstallerWindow::CreateInstallerWindow(std::wstring_view title) {
  return Create(nullptr, title, kInstallerWindowStyle, kInstallerWindowExStyle);
}

void CInstallerWindow::PlaceAtSavedCorner() {
  const platform::Rect& rect = CUIHelp::Instance()->windowRect;
  // The size arguments -1, -1 are ignored because kPlaceAtCornerFlags includes SWP_NOSIZE.
  platform::SetWindowPos(GetHWND(), nullptr, rect.left, rect.top, -1, -1, kPlaceAtCornerFlags);
}

void CInstallerWindow::SaveWindowPosition() {
  platform::Rect rect;
  // If the rectangle cannot be read, the previously saved one stays.
  if (platform::GetWindowRect(GetHWND(), rect)) CUIHelp::Instance()->windowRect = rect;
}

void CInstallerWindow::ShowTitleImages() {
  const std::wstring temp = platform::GetTempPath();
  if (skin::CControlUI* title = FindControlByName(L"lefttitle"))
    title->SetBkImage(JoinPath(temp, L"lefttitle.png"));
  if (skin::CControlUI* oem = FindControlByName(L"oempng"))
    oem->SetBkImage(JoinPath(temp, L"oem.png"));
}
