/*
 * Plays a decoded animation over the control using one host timer. Load decodes the named bytes
 * once, then sizes the control and starts playback as configured. Each timer event advances
 * frameIndex_ and re-arms the timer with the next frame's delay. DoPaint draws activeFrame_ and
 * only then copies frameIndex_ into it. playing_ records whether the timer is set, and changing
 * bkimage stops and discards the animation until the next DoInit or paint loads it again.
 */
#include "skin/GifAnim.h"

#include "skin/SkinHost.h"
#include "skin/SkinResources.h"

namespace skin {

CGifAnimUI::~CGifAnimUI() {
  if (manager_ && playing_) manager_->KillTimer(this, kFrameTimerId);
}

void CGifAnimUI::SetBkImage(std::wstring_view name) {
  // The same name keeps the loaded animation and its playback.
  if (animationName_ == name) return;
  StopGif();
  Discard();
  animationName_ = name;
  Invalidate();
}

int CGifAnimUI::FrameDelay(int index) const {
  if (!animation_ || index < 0 || index >= static_cast<int>(animation_->delays.size())) return 100;
  int delay = animation_->delays[static_cast<size_t>(index)];
  // A delay of 0 or less becomes 100 ms, while 40 stays 40.
  return delay > 0 ? delay : 100;
}

void CGifAnimUI::Load() {
  // Load does nothing once loaded; a failed decode leaves animation_ empty, so each paint tries
  // again.
  if (animation_ || animationName_.empty()) return;
  auto bytes = LoadSkinBytes(animationName_);
  if (!bytes) return;
  animation_ = DecodeAnimation(bytes->data(), bytes->size());
  if (!animation_) return;
  if (autoSize_) {
    SetFixedWidth(animation_->width);
    SetFixedHeight(animation_->height);
  }
  if (autoPlay_) PlayGif();
}

void CGifAnimUI::Discard() {
  animation_.reset();
  frameIndex_ = 0;
  activeFrame_ = 0;
}

void CGifAnimUI::PlayGif() {
  if (playing_ || !animation_ || !animation_->hasDelays || !manager_) return;
  // Still images have no delays and never start the timer, and a refused SetTimer leaves playing_
  // false.
  playing_ = manager_->SetTimer(this, kFrameTimerId, static_cast<uint32_t>(FrameDelay(frameIndex_)));
}

void CGifAnimUI::StopGif() {
  if (!playing_) return;
  if (manager_) manager_->KillTimer(this, kFrameTimerId);
  // activeFrame_ is not reset here, so the next paint still draws the old frame and only then
  // moves to 0.
  frameIndex_ = 0;
  playing_ = false;
  Invalidate();
}

void CGifAnimUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  if (visible) {
    PlayGif();
  } else {
    StopGif();
    frameIndex_ = 0;
  }
}

void CGifAnimUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"bkimage") SetBkImage(value);
  else if (name == L"autoplay") autoPlay_ = ParseBool(value);
  else if (name == L"autosize") autoSize_ = ParseBool(value);
  else CControlUI::SetAttribute(name, value);
}

void CGifAnimUI::DoInit() { Load(); }

void CGifAnimUI::DoEvent(SkinEvent& event) {
  if (event.type != SkinEventType::Timer || event.wParam != kFrameTimerId) {
    CControlUI::DoEvent(event);
    return;
  }
  event.consumed = true;
  if (!playing_ || !animation_ || animation_->frames.empty()) return;
  // The timer is re-armed for every frame because each frame has its own delay.
  manager_->KillTimer(this, kFrameTimerId);
  Invalidate();
  // The index wraps around: with 3 frames, index 2 goes to 0.
  frameIndex_ = (frameIndex_ + 1) % static_cast<int>(animation_->frames.size());
  manager_->SetTimer(this, kFrameTimerId, static_cast<uint32_t>(FrameDelay(frameIndex_)));
}

void CGifAnimUI::DoPaint(Painter& painter) {
  Load();
  if (!animation_ || animation_->frames.empty()) return;
  Painter::ClipScope clip(painter, pos_);
  if (clip.IsEmpty()) return;
  // The modulo keeps an activeFrame_ beyond the frame count inside the frames.
  const Image& frame = animation_->frames[static_cast<size_t>(activeFrame_) % animation_->frames.size()];
  painter.DrawImage(frame, pos_, Rect{0, 0, frame.width, frame.height}, Rect{}, 255, false, false,
                    false);
  // The frame to show at the next paint: what is on screen trails the frame index by one paint.
  activeFrame_ = frameIndex_;
}

}  // namespace skin
