// Choosing the backend: QV_BACKEND=headless, or a display backend when DISPLAY is set and this
// build has one, else headless.
#include "platform/WindowBackend.h"

#include <cstdlib>
#include <string>

#include "platform/Thread.h"

namespace platform {

namespace {

std::unique_ptr<WindowBackend> ChooseBackend() {
  const char* asked = std::getenv("QV_BACKEND");
  if (asked && *asked) {
    if (std::string(asked) != "headless") {
      OutputDebugString(std::string("QV_BACKEND=") + asked +
                        " names no window backend of this build (it has: headless); windows run headless");
    }
    return CreateHeadlessBackend();
  }
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    // The X11 backend is the next step; until it exists a run with a display shows nothing.
    OutputDebugString("DISPLAY is set, but this build has no X11 window backend yet; windows run headless");
  }
  return CreateHeadlessBackend();
}

}  // namespace

WindowBackend& ActiveBackend() {
  // Never destroyed: windows of other threads may still be torn down while the process exits.
  static WindowBackend* backend = ChooseBackend().release();
  return *backend;
}

}  // namespace platform
