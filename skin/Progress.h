// CProgressUI: a label with a filled part.
//
// Before drawing, max is raised to min + 1 when it is not above min and value is kept within
// min and max. Horizontally the fill runs from the left edge over
// width × (value − min) / (max − min) pixels at full height; vertically (hor="false") from
// height × (max − value) / (max − min) down to the bottom at full width. The fore image is
// stretched over the filled part, or with isstretchfore="false" the filled part shows the
// matching slice of the image. The text is centred at the top; the default height is 18.
#pragma once
#include "skin/Label.h"

namespace skin {

class CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  std::wstring_view GetClass() const override { return L"ProgressUI"; }

  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  int GetValue() const { return value_; }
  void SetMinValue(int value);
  void SetMaxValue(int value);
  void SetValue(int value);
  bool IsHorizontal() const { return horizontal_; }
  const std::wstring& GetForeImage() const { return foreImage_; }
  // The filled part relative to the control's top-left corner, after the range is settled.
  Rect FilledPart();

  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  void PaintStatusImage(Painter& painter) override;

 private:
  bool horizontal_ = true;
  bool stretchFore_ = true;
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  std::wstring foreImage_;
};

}  // namespace skin
