// The layout builder and the painter over any markup: build the controls into a skin host on an
// off-screen window (with the skin package of this program installed, so Include and images
// reach real files), lay them out and paint them. Nothing may crash, read outside a picture or
// run without end, whatever numbers the attributes hold.
#include "fuzz/FuzzSupport.h"
#include "platform/system/Resource.h"
#include "platform/system/Text.h"
#include "skin/Image.h"
#include "skin/LayoutBuilder.h"
#include "skin/SkinHost.h"
#include "skin/SkinResources.h"

#include <algorithm>

namespace {

// A layout may ask for any size; the picture painted here stays small so that each input is
// quick (what lies beyond it is clipped like any part of a window outside the repainted area).
constexpr int kMaxPaintSide = 256;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qvfuzz::MachineFolder();
  const platform::ResourceEntry* zip = platform::FindResource("ZIPRES", 102);
  const void* bytes = platform::LoadResource(zip);
  if (bytes) skin::SkinResources::SetResourceZip(bytes, platform::SizeofResource(zip));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring markup = platform::FromUtf8(qvfuzz::Bytes(data, size));
  // The builder takes text that starts with "<" as markup; anything else would name a file.
  if (markup.empty() || markup.front() != L'<') markup.insert(markup.begin(), L'<');

  skin::OffscreenWindow window({600, 422});
  skin::CSkinHostUI host;
  host.Init(&window);
  skin::CLayoutBuilder builder;
  skin::CControlUI* root = builder.Create(markup, "", nullptr, &host);
  if (!root) return 0;
  host.AttachDialog(root);
  host.Layout();
  skin::Size client = window.GetClientSize();
  int width = std::clamp(client.cx, 1, kMaxPaintSide);
  int height = std::clamp(client.cy, 1, kMaxPaintSide);
  skin::Picture picture(width, height);
  host.Paint(picture, {0, 0, width, height});
  FUZZ_CHECK(picture.pixels.size() == static_cast<size_t>(width) * height);
  host.OnMouseMove({width / 2, height / 2});
  host.Paint(picture, {0, 0, width, height});
  return 0;
}
