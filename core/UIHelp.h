// The installer state: what one window or worker learns, carried to the windows and workers that
// come after it (the check result, the installation folder, the client's file name and where the
// last window stood). It holds no logic of its own; the fields are read and written directly.
#pragma once
#include <cstdint>
#include <string>

#include "platform/drawing/Geometry.h"

// Result of the installation check; selects the window that follows it.
enum _CHECKTYPE : int32_t {
  CHECK_REQUEST_FAILED = 0,  // the install-info request failed: offer the fallback package
  CHECK_INSTALL = 1,         // no usable installation: install options window
  CHECK_UPGRADE = 2,         // installed version differs from the service's
  CHECK_START = 3,           // installed, current, client executable present
  CHECK_REPAIR = 4,          // installed, and the command line asks for a repair
  CHECK_NO_PACKAGE = 5,      // the service offered a package of size 0
};

class CUIHelp {
 public:
  // The one installer state; created on first use, never destroyed.
  static CUIHelp* Instance();

  virtual ~CUIHelp() = default;

  platform::Rect windowRect;                          // screen rectangle of the last window
  _CHECKTYPE type = CHECK_REQUEST_FAILED;             // written once by the check
  std::wstring installPath = L"C:\\Program Files\\ViviVadaZeduz";  // ends with "\" once chosen
  std::wstring clientExe = L"qvClient.exe";           // file name inside installPath

 private:
  CUIHelp() = default;
};
