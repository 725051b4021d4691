/*
 * A label that draws its fore image over the part of its rectangle that stands for value within
 * min..max. The value setters and attribute parsing invalidate the control. FilledPart settles the
 * range in place, and PaintStatusImage turns the result into a dest rectangle (and a source one
 * unless stretching) for the inherited DrawImage.
 */
#include "skin/Progress.h"

#include <algorithm>
#include <string>

namespace skin {

CProgressUI::CProgressUI() {
  textStyle_ = DT_SINGLELINE | DT_CENTER | DT_TOP;
  fixedHeight_ = 18;
}

void CProgressUI::SetMinValue(int value) {
  min_ = value;
  Invalidate();
}

void CProgressUI::SetMaxValue(int value) {
  max_ = value;
  Invalidate();
}

void CProgressUI::SetValue(int value) {
  // Setting the same value skips the repaint; the min and max setters always repaint.
  if (value_ == value) return;
  value_ = value;
  Invalidate();
}

void CProgressUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"foreimage") foreImage_ = value;
  else if (name == L"hor") horizontal_ = ParseBool(value);
  else if (name == L"min") min_ = ParseInteger(value);
  else if (name == L"max") max_ = ParseInteger(value);
  else if (name == L"value") value_ = ParseInteger(value);
  else if (name == L"isstretchfore") stretchFore_ = ParseBool(value);
  else return CLabelUI::SetAttribute(name, value);
  Invalidate();
}

Rect CProgressUI::FilledPart() {
  // The settled min, max and value are written back, so the getters afterwards return them.
  if (max_ <= min_) max_ = min_ + 1;
  value_ = std::clamp(value_, min_, max_);
  // Products are taken in 64 bits. Example: width 200, range 0..100, value 30 gives right = 60;
  // vertically, height 18 gives top = 18 x 70 / 100 = 12.
  long long range = static_cast<long long>(max_) - min_;
  long long width = pos_.Width(), height = pos_.Height();
  if (horizontal_) {
    return {0, 0, static_cast<int>(width * (static_cast<long long>(value_) - min_) / range),
            static_cast<int>(height)};
  }
  return {0, static_cast<int>(height * (static_cast<long long>(max_) - value_) / range),
          static_cast<int>(width), static_cast<int>(height)};
}

void CProgressUI::PaintStatusImage(Painter& painter) {
  // The range is settled on every paint, even when there is no image.
  Rect fill = FilledPart();
  if (foreImage_.empty()) return;
  std::wstring part = std::to_wstring(fill.left) + L',' + std::to_wstring(fill.top) + L',' +
                      std::to_wstring(fill.right) + L',' + std::to_wstring(fill.bottom);
  std::wstring modify = L"dest='" + part + L"'";
  // Without stretching, the same rectangle is the source, so the slice of the image at that place
  // shows.
  if (!stretchFore_) modify += L" source='" + part + L"'";
  DrawImage(painter, foreImage_, modify);
}

}  // namespace skin
