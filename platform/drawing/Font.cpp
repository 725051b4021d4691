/*
 * Turns font descriptions into FreeType faces found through fontconfig, and draws text with them
 * into 32-bit pixel buffers. ResolveFace asks fontconfig for the named face and otherwise for a
 * Chinese sans-serif face, caching the answer. Font::Create opens that face as the primary and
 * opens the Chinese face as a fallback when it is a different face. Each Face renders glyphs on
 * first use and keeps them; MeasureText and DrawText pick the face that has each character's
 * glyph. Creating and destroying faces and the lookup cache share one lock with the library.
 */
#include "platform/drawing/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/system/Text.h"

namespace platform {
namespace {

// FreeType's library object and fontconfig's configuration are shared by every thread; creating
// and destroying faces goes through this lock (FreeType allows concurrent use of distinct faces,
// but not concurrent changes to the library).
std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Initialised once on first call; nullptr when FreeType cannot start, which makes every Face::Open
// fail.
FT_Library Library() {  // call with LibraryMutex held
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return static_cast<FT_Library>(nullptr);
    return lib;
  }();
  return library;
}

struct FaceFile {
  std::string path;
  int index = 0;
  std::string family;
  bool found = false;
};

// Compares family names ignoring the case of ASCII letters only; all other bytes must match
// exactly.
bool SameFamily(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Asks fontconfig for a face. With requireFamily the match counts only when one of the face's
// family names is the one asked for (fontconfig otherwise answers with its default face).
FaceFile MatchFace(const std::string& family, const char* lang, int weight, bool italic,
                   bool requireFamily) {
  FaceFile result;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return result;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (lang) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  // Weights from 600 up ask for bold and all others for regular; there is no step in between.
  FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Fills the pattern with the configuration's substitutions and the defaults before matching, as
  // FcFontMatch expects of its pattern.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult fcResult = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &fcResult);
  FcPatternDestroy(pattern);
  if (!match) return result;

  FcChar8* file = nullptr;
  int index = 0;
  FcChar8* name = nullptr;
  bool familyMatches = !requireFamily;
  // A face may list several family names; the first becomes result.family, and a match on any of
  // them counts.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (i == 0) result.family = reinterpret_cast<const char*>(name);
    if (SameFamily(reinterpret_cast<const char*>(name), family)) familyMatches = true;
  }
  // Without the family match, or without a file, the result stays not found even though fontconfig
  // returned a face.
  if (familyMatches && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    result.path = reinterpret_cast<const char*>(file);
    result.index = index;
    result.found = true;
  }
  FcPatternDestroy(match);
  return result;
}

// Face lookups are cached for the process: a window opens a few fonts, and many windows ask for
// the same ones.
FaceFile ResolveFace(const std::wstring& face, int weight, bool italic) {
  static std::map<std::tuple<std::wstring, bool, bool>, FaceFile> cache;
  std::lock_guard lock(LibraryMutex());
  // The key keeps only bold or not bold, so weights 400 and 500 share one entry.
  auto key = std::make_tuple(face, weight >= 600, italic);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // A failed fontconfig start returns not found without caching, so a later call tries again.
  if (!FcInit()) return {};
  FaceFile found;
  if (!face.empty()) found = MatchFace(ToUtf8(face), nullptr, weight, italic, true);
  // An empty face name, or one fontconfig does not match, falls back to its sans-serif for
  // Simplified Chinese, accepted whatever its family is; a failure here is cached as well.
  if (!found.found) found = MatchFace("sans-serif", "zh-cn", weight, italic, false);
  cache[key] = found;
  return found;
}

struct Glyph {
  std::vector<uint8_t> coverage;
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  int advance = 0;
};

class Face {
 public:
  ~Face() {
    if (!face_) return;
    std::lock_guard lock(LibraryMutex());
    FT_Done_Face(face_);
  }

  static std::unique_ptr<Face> Open(const FaceFile& file, const FontDescription& description) {
    FT_Face face = nullptr;
    {
      std::lock_guard lock(LibraryMutex());
      FT_Library library = Library();
      if (!library || FT_New_Face(library, file.path.c_str(), file.index, &face) != 0) {
        return nullptr;
      }
    }
    auto result = std::unique_ptr<Face>(new Face(face, description, file.family));
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(1, description.height)));
    return result;
  }

  bool HasGlyph(char32_t ch) const { return FT_Get_Char_Index(face_, ch) != 0; }
  const std::string& Family() const { return family_; }
  // Metrics are 26.6 fixed point, and adding 63 before the shift rounds up: 784 (12.25 px) becomes
  // 13.
  int Ascent() const { return static_cast<int>((face_->size->metrics.ascender + 63) >> 6); }
  int Descent() const { return static_cast<int>((-face_->size->metrics.descender + 63) >> 6); }

  void UnderlineMetrics(int& position, int& thickness) const {
    FT_Fixed scale = face_->size->metrics.y_scale;
    // FreeType gives the underline position as negative below the baseline; negating it makes a
    // downward pixel offset, rounded to nearest by the +32.
    position = static_cast<int>((-FT_MulFix(face_->underline_position, scale) + 32) >> 6);
    thickness = std::max(1, static_cast<int>((FT_MulFix(face_->underline_thickness, scale) + 32) >> 6));
  }

  const Glyph& GetGlyph(char32_t ch) {
    if (auto it = glyphs_.find(ch); it != glyphs_.end()) return it->second;
    // Rendered glyphs stay in the face for its lifetime, including empty ones for characters that
    // failed to load or render.
    return glyphs_[ch] = Render(ch);
  }

 private:
  Face(FT_Face face, const FontDescription& description, std::string family)
      : face_(face), description_(description), family_(std::move(family)) {}

  Glyph Render(char32_t ch) {
    Glyph glyph;
    FT_UInt index = FT_Get_Char_Index(face_, ch);
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) return glyph;
    FT_GlyphSlot slot = face_->glyph;
    // The face has no bold or italic variant of its own (the CJK face has neither): synthesise.
    if (description_.weight >= 600 && !(face_->style_flags & FT_STYLE_FLAG_BOLD)) {
      FT_GlyphSlot_Embolden(slot);
    }
    if (description_.italic && !(face_->style_flags & FT_STYLE_FLAG_ITALIC)) {
      FT_GlyphSlot_Oblique(slot);
    }
    // The advance is read after synthesis, so emboldening widens it, and before rendering, so a
    // render failure still keeps the advance.
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.height);
    for (int y = 0; y < glyph.height; ++y) {
      const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
      for (int x = 0; x < glyph.width; ++x) {
        // Monochrome bitmaps pack eight pixels per byte, high bit first; they are widened to 0 or
        // 255 so both modes share one coverage format.
        uint8_t value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                            ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0)
                            : row[x];
        glyph.coverage[static_cast<size_t>(y) * glyph.width + x] = value;
      }
    }
    return glyph;
  }

  FT_Face face_;
  FontDescription description_;
  std::string family_;
  std::unordered_map<char32_t, Glyph> glyphs_;
};

inline uint32_t Scale(uint32_t channel, uint32_t alpha) {  // channel * alpha / 255, rounded
  // Example: 255 * 255 + 128 is 65153, plus 65153 >> 8 (254) is 65407, shifted down to 255; for
  // 128 * 128 the result is 64, as 16384 / 255 = 64.25.
  uint32_t t = channel * alpha + 128;
  return (t + (t >> 8)) >> 8;
}

// Blends a colour of the given coverage over a premultiplied pixel.
inline void BlendCoverage(uint32_t& dst, uint32_t rgb, uint32_t coverage) {
  if (coverage == 0) return;
  uint32_t r = Scale((rgb >> 16) & 0xFF, coverage);
  uint32_t g = Scale((rgb >> 8) & 0xFF, coverage);
  uint32_t b = Scale(rgb & 0xFF, coverage);
  uint32_t inverse = 255 - coverage;
  uint32_t da = dst >> 24, dr = (dst >> 16) & 0xFF, dg = (dst >> 8) & 0xFF, db = dst & 0xFF;
  // Source-over with premultiplied values: colour and alpha are scaled by coverage, the old pixel
  // by 255 - coverage. Black at coverage 128 over opaque white gives channels of 127 and alpha 128
  // + 127 = 255.
  dst = ((coverage + Scale(da, inverse)) << 24) | ((r + Scale(dr, inverse)) << 16) |
        ((g + Scale(dg, inverse)) << 8) | (b + Scale(db, inverse));
}

// Characters below 0x20 and DEL get no glyph: they add no width and draw nothing.
bool IsDrawn(wchar_t ch) { return ch >= 0x20 && ch != 0x7F; }

}  // namespace

struct Font::Impl {
  std::unique_ptr<Face> primary;
  std::unique_ptr<Face> fallback;  // the CJK face, when the primary is another face

  Face& FaceFor(char32_t ch) {
    // The primary face is used unless it lacks the character and the fallback has it; a character
    // that neither face has uses the primary.
    if (!fallback || primary->HasGlyph(ch) || !fallback->HasGlyph(ch)) return *primary;
    return *fallback;
  }
};

FontDescription DefaultGuiFontDescription() {
  FontDescription description;
  // An empty face name makes ResolveFace go straight to the Chinese sans-serif match.
  description.face.clear();
  description.height = 12;
  description.weight = FW_NORMAL;
  return description;
}

std::unique_ptr<Font> Font::Create(const FontDescription& description) {
  FaceFile file = ResolveFace(description.face, description.weight, description.italic);
  if (!file.found) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->primary = Face::Open(file, description);
  if (!impl->primary) return nullptr;
  FaceFile cjk = ResolveFace(L"", description.weight, description.italic);
  // The fallback is opened only when it is a different file, or a different face within the same
  // file; if it fails to open, the font has no fallback.
  if (cjk.found && (cjk.path != file.path || cjk.index != file.index)) {
    impl->fallback = Face::Open(cjk, description);
  }
  return std::unique_ptr<Font>(new Font(std::move(impl), description));
}

Font::Font(std::unique_ptr<Impl> impl, const FontDescription& description)
    : impl_(std::move(impl)), description_(description) {}

Font::~Font() = default;

const std::string& Font::FamilyName() const { return impl_->primary->Family(); }

// Taking the larger value of the two faces keeps one baseline and line height for lines that mix
// both faces.
int Font::Ascent() const {
  int ascent = impl_->primary->Ascent();
  return impl_->fallback ? std::max(ascent, impl_->fallback->Ascent()) : ascent;
}

int Font::Descent() const {
  int descent = impl_->primary->Descent();
  return impl_->fallback ? std::max(descent, impl_->fallback->Descent()) : descent;
}

bool Font::UsesFallbackFor(char32_t ch) const {
  return impl_->fallback && &impl_->FaceFor(ch) == impl_->fallback.get();
}

int Font::MeasureText(std::wstring_view text) const {
  int width = 0;
  for (wchar_t ch : text) {
    if (IsDrawn(ch)) width += impl_->FaceFor(static_cast<char32_t>(ch)).GetGlyph(ch).advance;
  }
  return width;
}

void Font::DrawText(const PixelTarget& target, const Rect& clipIn, int x, int baseline,
                    std::wstring_view text, uint32_t color) const {
  // The clip is narrowed to the target so the glyph loops never write outside the buffer.
  Rect clip{std::max(0, clipIn.left), std::max(0, clipIn.top), std::min(target.width, clipIn.right),
            std::min(target.height, clipIn.bottom)};
  if (clip.IsEmpty() || !target.pixels) return;
  uint32_t rgb = color & 0x00FFFFFF;
  int penX = x;
  for (wchar_t ch : text) {
    if (!IsDrawn(ch)) continue;
    const Glyph& glyph = impl_->FaceFor(static_cast<char32_t>(ch)).GetGlyph(ch);
    // bitmap_left and bitmap_top place the bitmap relative to the pen and the baseline; top counts
    // upward from the baseline, hence the subtraction.
    int left = penX + glyph.left;
    int top = baseline - glyph.top;
    int y0 = std::max(top, clip.top), y1 = std::min(top + glyph.height, clip.bottom);
    int x0 = std::max(left, clip.left), x1 = std::min(left + glyph.width, clip.right);
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = target.pixels + static_cast<ptrdiff_t>(y) * target.stride;
      const uint8_t* cov = glyph.coverage.data() + static_cast<size_t>(y - top) * glyph.width;
      for (int px = x0; px < x1; ++px) BlendCoverage(row[px], rgb, cov[px - left]);
    }
    penX += glyph.advance;
  }
  // No underline is drawn when nothing advanced the pen, as for empty text or text of control
  // characters only.
  if (!description_.underline || penX == x) return;
  int position = 0, thickness = 1;
  // The underline runs from the starting x to the final pen position and uses the primary face's
  // metrics, even under fallback glyphs.
  impl_->primary->UnderlineMetrics(position, thickness);
  int y0 = std::max(baseline + position, clip.top);
  int y1 = std::min(baseline + position + thickness, clip.bottom);
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = target.pixels + static_cast<ptrdiff_t>(y) * target.stride;
    for (int px = std::max(x, clip.left); px < std::min(penX, clip.right); ++px) {
      BlendCoverage(row[px], rgb, 255);
    }
  }
}

}  // namespace platform
