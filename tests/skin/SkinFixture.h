// Helpers of the skin tests: a fresh machine with a resource folder C:\skin\, small pictures
// and ZIP archives made at test time, and a skin host on an off-screen window that builds a
// layout and paints it.
#pragma once
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/TempMachine.h"
#include "platform/system/Resource.h"
#include "platform/system/Text.h"
#include "skin/LayoutBuilder.h"
#include "skin/SkinHost.h"
#include "skin/SkinResources.h"

namespace skintest {

// 0xAARRGGBB of a pixel at (x, y), straight alpha.
using PixelFunction = std::function<uint32_t(int x, int y)>;

// Packs each 0xAARRGGBB value into RGBA byte order, row by row from the top, then has stb encode
// that buffer as a PNG in memory. For example, 0xFF0000FF becomes the bytes 00 00 FF FF, which is
// an opaque blue pixel.
inline std::string MakePng(int width, int height, const PixelFunction& pixel) {
  // The size_t cast comes before the multiplication, so width * height * 4 is computed in size_t
  // rather than int.
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixel(x, y);
      uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      out[0] = (p >> 16) & 0xFF;
      out[1] = (p >> 8) & 0xFF;
      out[2] = p & 0xFF;
      // Alpha is the top byte, so shifting by 24 leaves only that byte and no mask is needed.
      out[3] = p >> 24;
    }
  }
  std::string bytes;
  // stb passes the string back as the context pointer, so each block it writes is appended in
  // order and bytes ends up holding the whole file.
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  // The stride is width * 4 because rows are packed tightly with four channels per pixel.
  stbi_write_png_to_func(append, &bytes, width, height, 4, rgba.data(), width * 4);
  return bytes;
}

inline std::string SolidPng(int width, int height, uint32_t color) {
  return MakePng(width, height, [color](int, int) { return color; });
}

// A ZIP archive written the plain way: local headers, data, central directory, end record.
class ZipWriter {
 public:
  // Writes the local header and the stored data straight away, and keeps an Entry for the central
  // directory that Bytes builds later. The CRC and the size come from the uncompressed data, while
  // the compressed size is that of the bytes actually stored. Method 8 means deflate and 0 means
  // stored, as the ZIP format defines them.
  void Add(const std::string& name, const std::string& data, bool deflate = true) {
    std::string stored = data;
    if (deflate) stored = Deflate(data);
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                               static_cast<uInt>(data.size())));
    // The offset is body_'s size before this header is written, which is where the central
    // directory must point for this entry.
    Entry entry{name, static_cast<uint16_t>(deflate ? 8 : 0), crc,
                static_cast<uint32_t>(stored.size()), static_cast<uint32_t>(data.size()),
                static_cast<uint32_t>(body_.size())};
    // Local file header signature, followed by version needed 20, flags 0, the method, a zero
    // time-and-date field, the CRC, both sizes, the name length and an extra-field length of 0.
    Put32(body_, 0x04034b50);
    Put16(body_, 20);
    Put16(body_, 0);
    Put16(body_, entry.method);
    Put32(body_, 0);
    Put32(body_, entry.crc);
    Put32(body_, entry.compressed);
    Put32(body_, entry.size);
    Put16(body_, static_cast<uint16_t>(name.size()));
    Put16(body_, 0);
    body_ += name;
    body_ += stored;
    entries_.push_back(entry);
  }

  // Works on a copy of body_, so Bytes can be called more than once and Add can still be used
  // afterwards. The central directory lists the entries in the order they were added. It is
  // followed by the end record, which holds the entry counts and the directory's size and offset.
  std::string Bytes() const {
    std::string out = body_;
    std::string directory;
    for (const Entry& e : entries_) {
      // Central directory header: version made by, version needed, flags and method, then the same
      // CRC and sizes as the local header.
      Put32(directory, 0x02014b50);
      Put16(directory, 20);
      Put16(directory, 20);
      Put16(directory, 0);
      Put16(directory, e.method);
      Put32(directory, 0);
      Put32(directory, e.crc);
      Put32(directory, e.compressed);
      Put32(directory, e.size);
      Put16(directory, static_cast<uint16_t>(e.name.size()));
      Put16(directory, 0);
      // These four zero fields are the comment length, starting disk, internal attributes and
      // external attributes.
      Put16(directory, 0);
      Put16(directory, 0);
      Put16(directory, 0);
      Put32(directory, 0);
      // Offset of this entry's local header, as recorded by Add.
      Put32(directory, e.offset);
      directory += e.name;
    }
    // The directory starts right after the last local entry's data.
    uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out += directory;
    // End of central directory record. This is a single-disk archive, so the disk numbers are 0
    // and both entry counts are equal.
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint16_t>(entries_.size()));
    Put16(out, static_cast<uint16_t>(entries_.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    // The archive comment length is 0, so this record is the very end of the file.
    Put16(out, 0);
    return out;
  }

 private:
  struct Entry {
    std::string name;
    uint16_t method;
    uint32_t crc;
    uint32_t compressed;
    uint32_t size;
    uint32_t offset;
  };
  // Little-endian, which is the byte order of every ZIP field.
  static void Put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  static void Put32(std::string& s, uint32_t v) {
    Put16(s, static_cast<uint16_t>(v & 0xFFFF));
    Put16(s, static_cast<uint16_t>(v >> 16));
  }
  // Produces raw deflate data: the negative window bits leave out the zlib header and trailer, as
  // ZIP method 8 requires. Because the output is sized with deflateBound, a single Z_FINISH call
  // fits, and the string is then trimmed to total_out.
  static std::string Deflate(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    // zlib's next_in is not const, but deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }

  std::string body_;
  std::vector<Entry> entries_;
};

// A fresh machine whose resource folder C:\skin\ is empty and no archive is installed.
class SkinTest : public ::testing::Test {
 protected:
  // The resource zip is cleared before the path is set, so files are read from the empty folder
  // and not from an archive an earlier test left installed.
  void SetUp() override {
    skinFolder_ = machine_.MakeHostFolder("drive_c/skin");
    skin::SkinResources::ClearResourceZip();
    skin::SkinResources::SetResourcePath(L"C:\\skin\\");
  }
  // Resets both global settings, so the next test starts with no archive and no resource path.
  void TearDown() override {
    skin::SkinResources::ClearResourceZip();
    skin::SkinResources::SetResourcePath(L"");
  }

  // Writes a file into the resource folder.
  void WriteSkinFile(const std::string& name, const std::string& bytes) {
    qvtest::WriteHostFile(skinFolder_ + "/" + name, bytes);
  }

  // Builds markup (or a file name) into a host on an off-screen window of the given size and
  // attaches the root.
  skin::CControlUI* Build(const std::wstring& source, skin::Size size = {600, 422}) {
    // The window is resized first so the layout sees the requested client size, and the host is
    // given its window before the build. If the root is null, nothing is attached, but Layout
    // still runs.
    window_.ResizeClient(size.cx, size.cy);
    host_.Init(&window_);
    skin::CControlUI* root = builder_.Create(source, "", nullptr, &host_);
    if (root) host_.AttachDialog(root);
    host_.Layout();
    return root;
  }

  // Paints the whole client area into a picture of the current client size.
  skin::Picture Paint() {
    skin::Size size = window_.GetClientSize();
    skin::Picture picture(size.cx, size.cy);
    host_.Paint(picture, {0, 0, size.cx, size.cy});
    return picture;
  }

  skin::CControlUI* Find(const wchar_t* name) { return host_.FindControlByName(name); }

  // Declared first, so the machine is built before the window, host and builder and destroyed
  // after them.
  qvtest::TempMachine machine_;
  std::string skinFolder_;
  skin::OffscreenWindow window_;
  skin::CSkinHostUI host_;
  skin::CLayoutBuilder builder_;
};

// Installs the skin package embedded in this test program.
inline bool InstallEmbeddedSkin() {
  // Looks up the resource of type "ZIPRES" with id 102. The result is false when no bytes load or
  // when SetResourceZip rejects them.
  const platform::ResourceEntry* zip = platform::FindResource("ZIPRES", 102);
  const void* bytes = platform::LoadResource(zip);
  return bytes && skin::SkinResources::SetResourceZip(bytes, platform::SizeofResource(zip));
}

}  // namespace skintest
