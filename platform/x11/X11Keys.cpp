// Keys of the X keyboard as the layer's virtual keys, and the text a key press types.
//
// The virtual key comes from the key's unshifted keysym, so that Shift+A is 'A' with Shift down,
// as on Windows; keys the layer's key translation types itself (letters, digits, punctuation of
// a US keyboard) reach the window as WM_KEYDOWN and TranslateMessage makes their WM_CHAR. All
// other text (an input method's Chinese, letters of other layouts, keysyms bound on the fly as
// xdotool does) arrives as characters of its own.
// The layer's headers before Xlib's: its macros (None, Success, ...) must not reach them.
#include "platform/system/Text.h"
#include "platform/x11/X11Internal.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>


namespace platform::x11 {

namespace {

struct KeyPair {
  KeySym keysym;
  uint32_t virtualKey;
};

constexpr uint32_t kVkPause = 0x13, kVkCapital = 0x14, kVkNumpad0 = 0x60, kVkMultiply = 0x6A,
                   kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkDecimal = 0x6E, kVkDivide = 0x6F,
                   kVkF1 = 0x70, kVkApps = 0x5D;

constexpr KeyPair kKeys[] = {
    {XK_BackSpace, VK_BACK},      {XK_Tab, VK_TAB},           {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},       {XK_KP_Enter, VK_RETURN},   {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},         {XK_Prior, VK_PRIOR},       {XK_Next, VK_NEXT},
    {XK_End, VK_END},             {XK_Home, VK_HOME},         {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},               {XK_Right, VK_RIGHT},       {XK_Down, VK_DOWN},
    {XK_Insert, VK_INSERT},       {XK_Delete, VK_DELETE},     {XK_KP_Prior, VK_PRIOR},
    {XK_KP_Next, VK_NEXT},        {XK_KP_End, VK_END},        {XK_KP_Home, VK_HOME},
    {XK_KP_Left, VK_LEFT},        {XK_KP_Up, VK_UP},          {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},        {XK_KP_Insert, VK_INSERT},  {XK_KP_Delete, VK_DELETE},
    {XK_Shift_L, VK_SHIFT},       {XK_Shift_R, VK_SHIFT},     {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},   {XK_Alt_L, VK_MENU},        {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},         {XK_Meta_R, VK_MENU},       {XK_Pause, kVkPause},
    {XK_Caps_Lock, kVkCapital},   {XK_Menu, kVkApps},         {XK_KP_Multiply, kVkMultiply},
    {XK_KP_Add, kVkAdd},          {XK_KP_Subtract, kVkSubtract}, {XK_KP_Decimal, kVkDecimal},
    {XK_KP_Divide, kVkDivide},    {XK_semicolon, VK_OEM_1},   {XK_equal, VK_OEM_PLUS},
    {XK_comma, VK_OEM_COMMA},     {XK_minus, VK_OEM_MINUS},   {XK_period, VK_OEM_PERIOD},
    {XK_slash, VK_OEM_2},         {XK_grave, VK_OEM_3},       {XK_bracketleft, VK_OEM_4},
    {XK_backslash, VK_OEM_5},     {XK_bracketright, VK_OEM_6}, {XK_apostrophe, VK_OEM_7},
};

uint32_t VirtualKeyOfKeysym(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<uint32_t>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<uint32_t>(sym);
  if (sym >= XK_0 && sym <= XK_9) return static_cast<uint32_t>(sym);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return kVkNumpad0 + static_cast<uint32_t>(sym - XK_KP_0);
  if (sym >= XK_F1 && sym <= XK_F24) return kVkF1 + static_cast<uint32_t>(sym - XK_F1);
  for (const KeyPair& pair : kKeys)
    if (pair.keysym == sym) return pair.virtualKey;
  return 0;
}

// The character of a keysym: Latin-1 keysyms are their code, Unicode keysyms carry theirs.
char32_t KeysymCharacter(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<char32_t>(sym);
  if ((sym & 0xFF000000) == 0x01000000) return static_cast<char32_t>(sym & 0x00FFFFFF);
  return 0;
}

std::u32string FromUtf8Text(const std::string& text) {
  std::wstring wide = FromUtf8(text);
  return std::u32string(wide.begin(), wide.end());
}

}  // namespace

uint32_t VirtualKeyOf(XKeyEvent& event) {
  KeySym sym = XLookupKeysym(&event, 0);
  // With Num Lock on, the keypad's digits are digits.
  if ((event.state & Mod2Mask) && sym >= XK_KP_Home && sym <= XK_KP_Delete) {
    KeySym shifted = XLookupKeysym(&event, 1);
    if ((shifted >= XK_KP_0 && shifted <= XK_KP_9) || shifted == XK_KP_Decimal) sym = shifted;
  }
  return VirtualKeyOfKeysym(sym);
}

bool LayerTypesKey(uint32_t key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return true;
  if (key >= kVkNumpad0 && key <= kVkDivide && key != 0x6C) return true;
  if ((key >= VK_OEM_1 && key <= VK_OEM_3) || (key >= VK_OEM_4 && key <= VK_OEM_7)) return true;
  return key == VK_SPACE || key == VK_RETURN || key == VK_BACK || key == VK_TAB || key == VK_ESCAPE;
}

std::u32string TypedText(XKeyEvent& event, XIC inputContext) {
  char buffer[64];
  KeySym sym = 0;
  if (inputContext) {
    Status status = 0;
    std::string text(sizeof buffer, '\0');
    int length = Xutf8LookupString(inputContext, &event, text.data(), static_cast<int>(text.size()), &sym, &status);
    if (status == XBufferOverflow) {
      text.resize(static_cast<size_t>(length));
      length = Xutf8LookupString(inputContext, &event, text.data(), length, &sym, &status);
    }
    if (status == XLookupChars || status == XLookupBoth) return FromUtf8Text(text.substr(0, static_cast<size_t>(length)));
    return {};
  }
  XLookupString(&event, buffer, sizeof buffer, &sym, nullptr);
  char32_t c = KeysymCharacter(sym);
  return c ? std::u32string(1, c) : std::u32string();
}

}  // namespace platform::x11
