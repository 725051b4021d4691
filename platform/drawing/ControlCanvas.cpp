/*
 * Draws into a picture of opaque 0xFFRRGGBB pixels stored row by row, width_ pixels per row. Fill
 * and Frame overwrite pixels. Round rectangles, circles and lines turn each pixel centre's signed
 * distance to the shape's edge into coverage and mix the colour in through Blend, which also drops
 * pixels outside the picture. Text hands the same buffer to the font, and Present passes it to the
 * window in one call. WrapTextToWidth splits text at line feeds and wraps each paragraph using
 * widths measured by the font.
 */
#include "platform/drawing/ControlCanvas.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

Rect Cut(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// Projects the point onto the segment, clamps the projection to the end points and returns the
// distance to that closest point; a zero-length segment gives the distance to its one point, and
// points beyond the ends give Line its round caps.
float DistanceToSegment(float px, float py, float x0, float y0, float x1, float y1) {
  float dx = x1 - x0, dy = y1 - y0;
  float lengthSquared = dx * dx + dy * dy;
  float t = lengthSquared > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / lengthSquared, 0.0f, 1.0f) : 0.0f;
  float ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// Coverage of a pixel whose centre lies at signed distance d from a shape's edge (negative
// inside): a one-pixel ramp across the edge.
float Coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

}  // namespace

// Negative sizes become zero, giving an empty picture; the background's alpha byte is forced to
// opaque.
ControlCanvas::ControlCanvas(int32_t width, int32_t height, uint32_t background)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * height_, background | 0xFF000000u) {}

void ControlCanvas::Fill(const Rect& rect, uint32_t color) {
  Rect area = Cut(rect, Bounds());
  for (int32_t y = area.top; y < area.bottom; ++y) {
    auto row = pixels_.begin() + static_cast<ptrdiff_t>(y) * width_;
    std::fill(row + area.left, row + area.right, color | 0xFF000000u);
  }
}

void ControlCanvas::Frame(const Rect& rect, uint32_t color) {
  if (rect.IsEmpty()) return;
  Fill({rect.left, rect.top, rect.right, rect.top + 1}, color);
  Fill({rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
  Fill({rect.left, rect.top, rect.left + 1, rect.bottom}, color);
  Fill({rect.right - 1, rect.top, rect.right, rect.bottom}, color);
}

void ControlCanvas::Blend(int32_t x, int32_t y, uint32_t color, float coverage) {
  if (coverage <= 0 || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint32_t& dst = pixels_[static_cast<size_t>(y) * width_ + x];
  auto mix = [coverage](uint32_t from, uint32_t to) {
    return static_cast<uint32_t>(std::lround(static_cast<float>(from) + (static_cast<float>(to) - from) * coverage));
  };
  uint32_t r = mix((dst >> 16) & 0xFF, (color >> 16) & 0xFF);
  uint32_t g = mix((dst >> 8) & 0xFF, (color >> 8) & 0xFF);
  uint32_t b = mix(dst & 0xFF, color & 0xFF);
  dst = 0xFF000000u | (r << 16) | (g << 8) | b;
}

void ControlCanvas::FillRoundRect(const Rect& rect, float radius, uint32_t color) {
  Rect area = Cut(rect, Bounds());
  // The radius may not exceed half the shorter side: a 10x4 rectangle allows at most 2.
  radius = std::clamp(radius, 0.0f, std::min(rect.Width(), rect.Height()) / 2.0f);
  float innerLeft = rect.left + radius, innerRight = rect.right - radius;
  float innerTop = rect.top + radius, innerBottom = rect.bottom - radius;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    for (int32_t x = area.left; x < area.right; ++x) {
      float cx = x + 0.5f, cy = y + 0.5f;
      // dx and dy measure how far the pixel centre lies outside the inner rectangle shrunk by the
      // radius; both are non-zero only in the corner squares, where the distance to the inner
      // corner minus the radius is the edge distance.
      float dx = std::max({innerLeft - cx, cx - innerRight, 0.0f});
      float dy = std::max({innerTop - cy, cy - innerBottom, 0.0f});
      if (dx == 0 || dy == 0) {
        Blend(x, y, color, 1.0f);  // the straight parts: fully inside the rectangle
        continue;
      }
      Blend(x, y, color, Coverage(std::sqrt(dx * dx + dy * dy) - radius));
    }
  }
}

void ControlCanvas::FillCircle(float centerX, float centerY, float radius, uint32_t color) {
  // The box reaches one pixel beyond the radius so that the outer half of the coverage ramp is
  // included; Blend skips pixels outside the picture.
  int32_t x0 = static_cast<int32_t>(std::floor(centerX - radius - 1));
  int32_t x1 = static_cast<int32_t>(std::ceil(centerX + radius + 1));
  int32_t y0 = static_cast<int32_t>(std::floor(centerY - radius - 1));
  int32_t y1 = static_cast<int32_t>(std::ceil(centerY + radius + 1));
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      float dx = x + 0.5f - centerX, dy = y + 0.5f - centerY;
      Blend(x, y, color, Coverage(std::sqrt(dx * dx + dy * dy) - radius));
    }
  }
}

void ControlCanvas::Line(float x0, float y0, float x1, float y1, float width, uint32_t color) {
  float half = width / 2;
  int32_t left = static_cast<int32_t>(std::floor(std::min(x0, x1) - half - 1));
  int32_t right = static_cast<int32_t>(std::ceil(std::max(x0, x1) + half + 1));
  int32_t top = static_cast<int32_t>(std::floor(std::min(y0, y1) - half - 1));
  int32_t bottom = static_cast<int32_t>(std::ceil(std::max(y0, y1) + half + 1));
  for (int32_t y = top; y <= bottom; ++y) {
    for (int32_t x = left; x <= right; ++x) {
      Blend(x, y, color, Coverage(DistanceToSegment(x + 0.5f, y + 0.5f, x0, y0, x1, y1) - half));
    }
  }
}

void ControlCanvas::Text(const Font& font, int32_t x, int32_t y, std::wstring_view text, uint32_t color,
                         const Rect& clip) {
  PixelTarget target{pixels_.data(), width_, height_, width_};
  // The y given is the top of the line, so the font's ascent is added to reach the baseline the
  // font draws on; the clip is first cut to the picture.
  font.DrawText(target, Cut(clip, Bounds()), x, y + font.Ascent(), text, color);
}

bool ControlCanvas::Present(WindowHandle window) const {
  if (width_ == 0 || height_ == 0) return false;
  return PresentPicture(window, pixels_.data(), width_, height_, width_);
}

// --- Wrapping ---------------------------------------------------------------------------------

namespace {

// Appends one paragraph (no line feeds) as lines of at most maxWidth.
void WrapParagraph(const Font& font, std::wstring_view paragraph, int32_t maxWidth,
                   std::vector<std::wstring>& lines) {
  std::wstring line;
  int32_t lineWidth = 0;
  size_t lastSpace = std::wstring::npos;  // in line: the break after it
  for (wchar_t ch : paragraph) {
    int32_t advance = font.MeasureText(std::wstring_view(&ch, 1));
    // A break happens only before a non-space character that would overflow a non-empty line;
    // spaces may run past maxWidth and are dropped at the break or at the end.
    if (lineWidth + advance > maxWidth && !line.empty() && ch != L' ') {
      // Example with 5-pixel characters and maxWidth 20: after "ab c" (width 20) the d overflows,
      // the last space is at index 2, so "ab" is emitted and "c" carries over and becomes "cd".
      if (lastSpace != std::wstring::npos) {
        // Break after the last space; the rest of the word starts the next line.
        std::wstring rest = line.substr(lastSpace + 1);
        line.erase(lastSpace);
        lines.push_back(line);
        line = rest;
      } else {
        // With no space on the line the word is cut between characters, which is how text without
        // spaces wraps.
        lines.push_back(line);
        line.clear();
      }
      lastSpace = std::wstring::npos;
      // Remeasured because the carried-over rest of the word already has width.
      lineWidth = font.MeasureText(line);
    }
    if (ch == L' ') lastSpace = line.size();
    line += ch;
    lineWidth += advance;
  }
  while (!line.empty() && line.back() == L' ') line.pop_back();
  lines.push_back(line);
}

}  // namespace

std::vector<std::wstring> WrapTextToWidth(const Font& font, std::wstring_view text, int32_t maxWidth) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (true) {
    size_t feed = text.find(L'\n', start);
    std::wstring_view paragraph = text.substr(start, feed == std::wstring_view::npos ? feed : feed - start);
    if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.remove_suffix(1);
    // maxWidth below 1 is raised to 1, so every character with a positive advance then gets a line
    // of its own.
    WrapParagraph(font, paragraph, std::max(maxWidth, 1), lines);
    if (feed == std::wstring_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

}  // namespace platform
