// skinview: builds a skin layout and writes what it paints as a PNG file, without a display.
//
//   skinview LAYOUT OUT.png [--size WxH] [--set NAME.ATTR=VALUE ...] [--mouse X,Y] [--shadow]
//
// LAYOUT is the name of a layout in the skin package embedded in this program (CheckWnd.xml,
// InstallWnd.xml, ...) or the path of a layout file, whose folder is then the resource folder.
// --size paints at another client size (the expanded install window is 600x500); --set changes
// an attribute of a named control before painting, as the windows do when they start (for
// example --set note.text=安装完成 --set path_edit.visible=false); --mouse moves the pointer
// there first, to look at hot states; --shadow puts the window on its drop shadow, as the
// desktop would show the two. The picture keeps its alpha; the window's rounded corners are cut
// the way its window region cuts them.
//
// Pictures are bounded: a size (from --size or from the layout's Window size) beyond 16384 pixels
// a side or 64 Mpixel is refused with a message. A malformed option or a PNG that cannot be
// written completely (a full disk) ends with a message and a non-zero exit, never with 0.
#include <stb/stb_image_write.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Machine.h"
#include "platform/system/Resource.h"
#include "platform/system/Text.h"
#include "skin/LayoutBuilder.h"
#include "skin/Painter.h"
#include "skin/Shadow.h"
#include "skin/SkinHost.h"
#include "skin/SkinResources.h"

namespace {

struct Options {
  std::string layout;
  std::string output;
  skin::Size size;
  std::vector<std::string> sets;
  bool mouse = false;
  skin::Point mousePos;
  bool shadow = false;
};

bool RefuseSize(const char* from, skin::Size size) {
  std::fprintf(stderr,
               "skinview: %s asks for a %dx%d picture; pictures are 1 to %d pixels a side and at "
               "most %lld pixels in all\n",
               from, size.cx, size.cy, skin::kMaxPictureSide,
               static_cast<long long>(skin::kMaxPicturePixels));
  return false;
}

int Usage() {
  std::fprintf(stderr,
               "usage: skinview LAYOUT OUT.png [--size WxH] [--set NAME.ATTR=VALUE ...] "
               "[--mouse X,Y] [--shadow]\n");
  return 2;
}

// Two decimal integers separated by one character, and nothing else: "640x480", "-3,7".
bool ParsePair(std::string_view text, char separator, int& first, int& second) {
  size_t split = text.find(separator);
  if (split == std::string_view::npos) return false;
  auto whole = [](std::string_view part, int& value) {
    if (part.empty() || part.front() == '+') return false;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    return error == std::errc() && end == part.data() + part.size();
  };
  return whole(text.substr(0, split), first) && whole(text.substr(split + 1), second);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--size" && hasValue) {
      if (!ParsePair(argv[++i], 'x', options.size.cx, options.size.cy)) {
        std::fprintf(stderr, "skinview: --size takes WIDTHxHEIGHT in pixels, not %s\n", argv[i]);
        return false;
      }
      if (!skin::IsPaintableSize(options.size)) return RefuseSize("--size", options.size);
    } else if (arg == "--set" && hasValue) {
      options.sets.push_back(argv[++i]);
    } else if (arg == "--mouse" && hasValue) {
      if (!ParsePair(argv[++i], ',', options.mousePos.x, options.mousePos.y)) {
        std::fprintf(stderr, "skinview: --mouse takes X,Y in pixels, not %s\n", argv[i]);
        return false;
      }
      options.mouse = true;
    } else if (arg == "--shadow") {
      options.shadow = true;
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return false;
  options.layout = positional[0];
  options.output = positional[1];
  return true;
}

bool IsHostFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Chooses where the layout and its images come from; returns the layout's name.
bool SelectSource(const std::string& layout, std::wstring& name) {
  if (IsHostFile(layout)) {
    size_t slash = layout.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : layout.substr(0, slash);
    char resolved[4096];
    if (!realpath(folder.c_str(), resolved)) return false;
    skin::SkinResources::SetResourcePath(platform::ToWindowsPath(resolved));
    name = platform::FromUtf8(slash == std::string::npos ? layout : layout.substr(slash + 1));
    return true;
  }
  const platform::ResourceEntry* zip = platform::FindResource("ZIPRES", 102);
  const void* bytes = platform::LoadResource(zip);
  if (!bytes) {
    std::fprintf(stderr, "skinview: this build carries no skin package\n");
    return false;
  }
  skin::SkinResources::SetResourceZip(bytes, platform::SizeofResource(zip));
  name = platform::FromUtf8(layout);
  return true;
}

bool ApplySet(skin::CSkinHostUI& host, const std::string& set) {
  size_t dot = set.find('.');
  size_t equals = set.find('=', dot == std::string::npos ? 0 : dot);
  if (dot == std::string::npos || equals == std::string::npos) return false;
  std::wstring control = platform::FromUtf8(set.substr(0, dot));
  skin::CControlUI* target = host.FindControlByName(control);
  if (!target) {
    std::fprintf(stderr, "skinview: no control named %s\n", set.substr(0, dot).c_str());
    return false;
  }
  target->SetAttribute(platform::FromUtf8(set.substr(dot + 1, equals - dot - 1)),
                       platform::FromUtf8(set.substr(equals + 1)));
  return true;
}

// The window region: a rounded rectangle from (0, 0) to (width + 1, height + 1).
void CutRoundCorners(skin::Picture& picture, skin::Size round) {
  if (round.cx <= 0 || round.cy <= 0) return;
  skin::Rect region{0, 0, picture.width + 1, picture.height + 1};
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      bool nearCorner = (x < round.cx || x >= picture.width - round.cx) &&
                        (y < round.cy || y >= picture.height - round.cy);
      if (!nearCorner) continue;
      if (skin::RoundRectCoverage(region, round, x, y) < 128) {
        picture.pixels[static_cast<size_t>(y) * picture.width + x] = 0;
      }
    }
  }
}

// The window over its shadow, in one picture as large as the shadow (or the window without one).
skin::Picture OverShadow(skin::CSkinHostUI& host, const skin::Picture& window) {
  skin::ShadowPicture shadow;
  if (!skin::PaintShadow(host, {window.width, window.height}, shadow)) return window;
  skin::Picture out = shadow.picture;
  for (int y = 0; y < window.height; ++y) {
    int oy = y - shadow.offset.y;
    if (oy < 0 || oy >= out.height) continue;
    for (int x = 0; x < window.width; ++x) {
      int ox = x - shadow.offset.x;
      if (ox < 0 || ox >= out.width) continue;
      uint32_t& pixel = out.pixels[static_cast<size_t>(oy) * out.width + ox];
      pixel = skin::BlendOver(pixel, window.At(x, y));
    }
  }
  return out;
}

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Writes the bytes to path; false with errno set when any part of it fails. A regular file is
// written beside its place and renamed over it, so a failed write leaves the old file (or none),
// never a cut PNG. Anything else (a device, a pipe) is written in place.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  struct stat info {};
  bool inPlace = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
  std::string target = inPlace ? path : path + ".skinview-XXXXXX";
  int fd = inPlace ? ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)
                   : ::mkstemp(target.data());
  if (fd < 0) return false;
  if (!inPlace) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);  // as a file made by open() would be, not mkstemp's 0600
  }
  bool ok = WriteAll(fd, bytes) && (inPlace || ::fsync(fd) == 0);
  int savedErrno = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (ok && !inPlace && ::rename(target.c_str(), path.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok && !inPlace) ::unlink(target.c_str());
  errno = savedErrno;
  return ok;
}

bool WritePng(const skin::Picture& picture, const std::string& path) {
  std::vector<uint8_t> rgba(picture.pixels.size() * 4);
  for (size_t i = 0; i < picture.pixels.size(); ++i) skin::UnpremultiplyToRgba(picture.pixels[i], &rgba[i * 4]);
  std::string png;
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<size_t>(size));
  };
  if (!stbi_write_png_to_func(append, &png, picture.width, picture.height, 4, rgba.data(),
                              picture.width * 4) || png.empty()) {
    std::fprintf(stderr, "skinview: cannot encode the picture as PNG\n");
    return false;
  }
  if (!WriteFileBytes(path, png)) {
    std::fprintf(stderr, "skinview: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return Usage();
  std::wstring name;
  if (!SelectSource(options.layout, name)) return 1;

  skin::OffscreenWindow window;
  skin::CSkinHostUI host;
  host.Init(&window);
  skin::CLayoutBuilder builder;
  skin::CControlUI* root = builder.Create(name, "", nullptr, &host);
  if (!root) {
    std::fprintf(stderr, "skinview: %s: %s [%s]\n", options.layout.c_str(),
                 platform::ToUtf8(builder.GetLastErrorMessage()).c_str(),
                 platform::ToUtf8(builder.GetLastErrorLocation()).c_str());
    return 1;
  }
  host.AttachDialog(root);
  if (options.size.cx > 0 && options.size.cy > 0) window.ResizeClient(options.size.cx, options.size.cy);
  skin::Size size = window.GetClientSize();
  if (size.cx <= 0 || size.cy <= 0) {
    std::fprintf(stderr,
                 "skinview: the layout gives no size (or one beyond %d pixels a side or %lld "
                 "pixels in all); use --size\n",
                 skin::kMaxPictureSide, static_cast<long long>(skin::kMaxPicturePixels));
    return 1;
  }
  if (!skin::IsPaintableSize(size)) {
    RefuseSize("the layout's Window size", size);
    return 1;
  }
  for (const std::string& set : options.sets) {
    if (!ApplySet(host, set)) return 1;
  }
  if (options.mouse) host.OnMouseMove(options.mousePos);

  skin::Picture picture(size.cx, size.cy);
  host.Paint(picture, {0, 0, size.cx, size.cy});
  CutRoundCorners(picture, host.GetRoundCorner());
  if (options.shadow) picture = OverShadow(host, picture);
  return WritePng(picture, options.output) ? 0 : 1;
}
