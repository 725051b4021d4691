// The headless backend, seen from tests: what each window would show, and input injected as a
// user would give it. The screen is 1920 x 1080 with a work area of 1920 x 1040 (a task bar of
// 40 pixels at the bottom).
//
// Input is given in client coordinates of the window named and turned into screen coordinates
// at once, as a real pointer would be: a press on a caption followed by a move to the same
// client point moves the window, because the pointer moved relative to the screen. The layer
// then routes it the way a display would (capture, child windows, focus) and the window's thread
// receives the messages through its queue.
//
// Each Inject* call waits until the window's thread has handled the input and returns true then;
// false when the window is gone, disabled (a modal box's owner ignores clicks) or its thread
// did not take the input within timeoutMs. Called on the window's own thread the input is only
// queued (true), since that thread can handle it only after the call returns.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"

namespace platform::headless {

constexpr uint32_t kDefaultInjectTimeoutMs = 30000;

bool InjectMouseMove(WindowHandle window, Point client, uint32_t timeoutMs = kDefaultInjectTimeoutMs);
bool InjectButtonDown(WindowHandle window, Point client, MouseButton button = MouseButton::Left,
                      uint32_t timeoutMs = kDefaultInjectTimeoutMs);
bool InjectButtonUp(WindowHandle window, Point client, MouseButton button = MouseButton::Left,
                    uint32_t timeoutMs = kDefaultInjectTimeoutMs);
// Move, press and release at one point.
bool InjectClick(WindowHandle window, Point client, MouseButton button = MouseButton::Left,
                 uint32_t timeoutMs = kDefaultInjectTimeoutMs);
bool InjectWheel(WindowHandle window, Point client, int32_t delta,
                 uint32_t timeoutMs = kDefaultInjectTimeoutMs);
bool InjectKeyDown(WindowHandle window, uint32_t virtualKey,
                   uint32_t timeoutMs = kDefaultInjectTimeoutMs);
bool InjectKeyUp(WindowHandle window, uint32_t virtualKey,
                 uint32_t timeoutMs = kDefaultInjectTimeoutMs);
// Key down then key up (the thread's TranslateMessage makes the WM_CHAR).
bool InjectKeyPress(WindowHandle window, uint32_t virtualKey,
                    uint32_t timeoutMs = kDefaultInjectTimeoutMs);
// A typed character that no key press gives (an input method's text): WM_CHAR as it is.
bool InjectChar(WindowHandle window, char32_t character,
                uint32_t timeoutMs = kDefaultInjectTimeoutMs);

// What the backend holds for a window; nullopt for a window it does not know (destroyed, or
// never created while headless was in use).
std::optional<BackendWindowState> WindowState(WindowHandle window);
// The last picture presented for the window.
std::optional<Picture> LastPicture(WindowHandle window);
// One pixel of the last picture (0xAARRGGBB); nullopt outside it or without a picture.
std::optional<uint32_t> PixelAt(WindowHandle window, Point client);
// How many pictures the window has presented.
uint64_t PresentCount(WindowHandle window);
// The icon set last for the window (SetWindowIcon), big or small.
std::optional<Picture> WindowIcon(WindowHandle window, bool big);
// The window activated last through the backend.
WindowHandle LastActivatedWindow();

}  // namespace platform::headless
