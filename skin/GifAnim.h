// CGifAnimUI: an animated GIF (or a still image) stretched over the control.
//
// bkimage names the file (a plain name, not an image descriptor), found like any skin image. The
// animation is loaded when the control is attached to its window or at the latest when it is
// first painted; with autosize its size becomes the control's fixed size, and with autoplay
// (the default) a GIF starts its frame timer (id 100): each frame shows for its delay, 100 ms
// when the file gives 0, and after the last frame the first follows. A still image never starts
// the timer. The control paints a frame and nothing else (no colour, border or other image): each
// paint draws the frame selected by the previous paint and then selects the current frame index,
// so the picture trails the index by one paint. Hiding stops the animation at frame 0; showing
// starts it again. Only the control's rectangle is repainted for a new frame.
#pragma once
#include <optional>

#include "skin/Control.h"
#include "skin/Image.h"

namespace skin {

class CGifAnimUI : public CControlUI {
 public:
  static constexpr uint32_t kFrameTimerId = 100;

  ~CGifAnimUI() override;
  std::wstring_view GetClass() const override { return L"GifAnimUI"; }

  const std::wstring& GetAnimationName() const { return animationName_; }
  void SetBkImage(std::wstring_view name) override;
  bool IsLoaded() const { return animation_.has_value(); }
  bool IsPlaying() const { return playing_; }
  int GetFrameCount() const { return animation_ ? static_cast<int>(animation_->frames.size()) : 0; }
  int GetFrameIndex() const { return frameIndex_; }
  // The frame the next paint draws.
  int GetActiveFrame() const { return activeFrame_; }
  // The delay of a frame in milliseconds as the timer uses it (0 in the file gives 100).
  int FrameDelay(int index) const;

  void PlayGif();
  void StopGif();
  void SetVisible(bool visible) override;
  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  void DoInit() override;
  void DoEvent(SkinEvent& event) override;
  void DoPaint(Painter& painter) override;

 private:
  void Load();
  void Discard();

  std::wstring animationName_;
  std::optional<AnimationFrames> animation_;
  int frameIndex_ = 0;
  int activeFrame_ = 0;  // the frame the next paint draws, selected by the previous paint
  bool autoPlay_ = true;
  bool autoSize_ = false;
  bool playing_ = false;
};

}  // namespace skin
