/*
 * Writes an icon by hand as a single-image .ico file. First come a 6-byte header and a 16-byte
 * hole for the directory entry, then a 40-byte bitmap header and the colour and mask rows; last,
 * the directory entry is written back into the hole. Every size in the headers comes from
 * RowStride and ImageSize, so it matches the rows written. A failed write clears one shared flag
 * while later writes still run, and the result reports it.
 */
#include "engine/IconFile.h"

#include <cstdint>
#include <vector>

#include "platform/system/Error.h"
#include "platform/system/File.h"
#include "platform/system/Resource.h"

namespace {

// Rounds a row up to a multiple of 4 bytes: widthBytes 6 gives 8. A 64-pixel 32-bit row of 256
// bytes stays 256, so that image takes 256 × 64 = 16384 bytes.
int32_t RowStride(const platform::BitmapInfo& info) { return (info.widthBytes + 3) / 4 * 4; }
uint32_t ImageSize(const platform::BitmapInfo& info) {
  return static_cast<uint32_t>(RowStride(info)) * static_cast<uint32_t>(info.height);
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Writes the bytes; a write that fails or falls short clears ok (and the last error says why).
void Write(platform::File& file, const std::vector<uint8_t>& bytes, bool& ok) {
  uint32_t written = 0;
  if (!file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written) || written != bytes.size())
    ok = false;
}

std::vector<uint8_t> BitmapHeader(const platform::BitmapInfo& colour, const platform::BitmapInfo& mask) {
  std::vector<uint8_t> header;
  Put32(header, 40);
  Put32(header, static_cast<uint32_t>(colour.width));
  // Twice the height, because the mask's rows follow the colour rows in the same image.
  Put32(header, static_cast<uint32_t>(colour.height) * 2);  // colour rows and mask rows
  Put16(header, colour.planes);
  Put16(header, colour.bitsPerPixel);
  Put32(header, 0);  // uncompressed
  Put32(header, ImageSize(mask) + ImageSize(colour));
  for (int i = 0; i < 4; ++i) Put32(header, 0);  // resolutions and colour counts
  return header;
}

std::vector<uint8_t> DirectoryEntry(const platform::BitmapInfo& colour, const platform::BitmapInfo& mask,
                                    uint32_t imageOffset) {
  std::vector<uint8_t> entry;
  unsigned bits = static_cast<unsigned>(colour.planes) * colour.bitsPerPixel;
  entry.push_back(static_cast<uint8_t>(colour.width));
  entry.push_back(static_cast<uint8_t>(colour.height));
  // A colour count is written only below 8 bits per pixel: 1 plane at 4 bits gives 1 << 4 = 16.
  // The width and height casts keep the low byte, so 256 would be written as 0.
  entry.push_back(colour.bitsPerPixel < 8 ? static_cast<uint8_t>(1u << bits) : 0);
  entry.push_back(0);
  Put16(entry, colour.planes);
  Put16(entry, colour.bitsPerPixel);
  // The 40 counts the bitmap header that precedes the rows.
  Put32(entry, 40 + ImageSize(colour) + ImageSize(mask));
  Put32(entry, imageOffset);
  return entry;
}

// The bitmap's rows, bottom row first, each padded to the stride.
void WriteRows(platform::File& file, const platform::Bitmap& bitmap, bool& ok) {
  platform::BitmapInfo info = platform::GetObject(bitmap);
  // Sized to the padded image, which is never smaller than the unpadded rows fetched into it.
  std::vector<uint8_t> bits(ImageSize(info));
  platform::GetBitmapBits(bitmap, static_cast<uint32_t>(bits.size()), bits.data());
  std::vector<uint8_t> padding(static_cast<size_t>(RowStride(info) - info.widthBytes), 0);
  // Rows go out from the buffer's last row to its first, each sliced at widthBytes and padded.
  // With widthBytes 6, each row is 6 bytes followed by 2 zeros.
  for (int32_t row = info.height - 1; row >= 0; --row) {
    std::vector<uint8_t> line(bits.begin() + static_cast<ptrdiff_t>(row) * info.widthBytes,
                              bits.begin() + static_cast<ptrdiff_t>(row + 1) * info.widthBytes);
    line.insert(line.end(), padding.begin(), padding.end());
    Write(file, line, ok);
  }
}

}  // namespace

bool SaveIconToFile(std::wstring_view path, const platform::Icon* icon) {
  if (!icon) return false;
  platform::File file = platform::File::Open(path, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS,
                                             platform::FILE_ATTRIBUTE_NORMAL);
  if (!file) return false;

  std::vector<uint8_t> header;
  Put16(header, 0);
  Put16(header, 1);  // icon
  Put16(header, 1);  // one image
  bool ok = true;
  Write(file, header, ok);
  // Skips the 16 bytes after the 6-byte header for now, so the image starts at offset 22, which
  // the next seek reads back.
  file.Seek(16, 1);  // room for the directory entry, written last

  platform::IconInfo info;
  platform::GetIconInfo(*icon, info);
  int64_t imageOffset = 0;
  file.Seek(0, 1, &imageOffset);
  Write(file, BitmapHeader(platform::GetObject(info.colour), platform::GetObject(info.mask)), ok);
  WriteRows(file, info.colour, ok);
  WriteRows(file, info.mask, ok);

  platform::IconInfo again;
  platform::GetIconInfo(*icon, again);
  // Returns to just after the header to fill in the directory entry.
  file.Seek(6, 0);
  Write(file, DirectoryEntry(platform::GetObject(again.colour), platform::GetObject(again.mask),
                             static_cast<uint32_t>(imageOffset)),
        ok);
  // The last error is kept across Close, so a caller that gets false learns the failing write's
  // cause rather than Close's.
  const uint32_t error = platform::GetLastError();
  file.Close();
  platform::SetLastError(error);
  return ok;
}

bool WriteIconResourceFile(std::wstring_view path) {
  const platform::ResourceEntry* group = platform::FindResource("ICONGROUP", kCloudIconGroup);
  if (!group) return false;
  int id = platform::LookupIconIdFromDirectoryEx(group, true, kCloudIconSize, kCloudIconSize,
                                                 platform::LR_DEFAULTCOLOR);
  platform::IconImage image = platform::FindIconImage(group, id);
  if (image.size == 0) return false;
  auto icon = platform::CreateIconFromResourceEx(image.data, image.size, true, 0x00030000, kCloudIconSize,
                                                 kCloudIconSize, platform::LR_DEFAULTCOLOR);
  if (!icon) return false;
  platform::Icon copy = platform::CopyIcon(*icon);
  return SaveIconToFile(path, &copy);
}
