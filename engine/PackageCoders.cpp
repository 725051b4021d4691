/*
 * Reads a 7z package's header to name the coder chain of each folder and sum the folders' unpacked
 * sizes, so that a caller can refuse a package whose chains the extractor is not known to decode.
 * ReadPackageCoders reads the 32-byte start header through a PackageReader and follows its
 * next-header offset and size. An encoded header is decoded with liblzma, at most four times over,
 * before ReadHeader walks the main streams info. Bytes marks any overrun in `bad` rather than
 * stopping, so each parser checks `bad` at its end. UndecodableReason then matches each chain name
 * against fixed lists.
 */
#include "engine/PackageCoders.h"

#include <lzma.h>

#include <cstring>
#include <map>
#include <set>

#include "platform/system/File.h"

namespace {

constexpr char kSignature[] = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C'};
constexpr uint64_t kStartHeaderSize = 32;
// The cap applies to the next header's size, to a packed header's size, and to its decoded size.
constexpr uint64_t kMaxHeaderBytes = 64ull << 20;  // a header beyond this is not a client package

// Property ids of the 7z header.
enum Property : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnPackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCRC = 0x0A,
  kFolder = 0x0B,
  kCodersUnPackSize = 0x0C,
  kEncodedHeader = 0x17,
};

// The keys are raw coder id bytes; the one-byte zero id is built with an explicit length, because
// a literal "\x00" would make an empty string.
const std::map<std::string, std::string> kCoderNames = {
    {std::string("\x00", 1), "Copy"},        {"\x03", "Delta"},
    {"\x03\x03\x01\x03", "BCJ"},             {"\x03\x03\x01\x1B", "BCJ2"},
    {"\x03\x03\x02\x05", "PPC"},             {"\x03\x03\x04\x01", "IA64"},
    {"\x03\x03\x05\x01", "ARM"},             {"\x03\x03\x07\x01", "ARMT"},
    {"\x03\x03\x08\x05", "SPARC"},           {"\x0A", "ARM64"},
    {"\x0B", "RISCV"},                       {"\x03\x01\x01", "LZMA"},
    {"\x21", "LZMA2"},                       {"\x03\x04\x01", "PPMd"},
    {"\x04\x01\x08", "Deflate"},             {"\x04\x01\x09", "Deflate64"},
    {"\x04\x02\x02", "BZip2"},               {"\x06\xF1\x07\x01", "AES"},
};

struct Coder {
  std::string id;
  std::string properties;
  // Both stream counts stay 1 unless the coder's flags carry 0x10.
  uint64_t inStreams = 1, outStreams = 1;
};

struct Folder {
  std::vector<Coder> coders;
  std::vector<std::pair<uint64_t, uint64_t>> bindPairs;  // in index, out index
  std::vector<uint64_t> unpackSizes;                     // one per out stream
  uint64_t OutStreams() const {
    uint64_t n = 0;
    for (const Coder& c : coders) n += c.outStreams;
    return n;
  }
  // The out stream no bind pair consumes: what the folder unpacks to.
  uint64_t FinalSize() const {
    // Example: unpackSizes {1000, 1000} with the bind pair (0, 1): out 1 is bound and out 0 is
    // not, so 1000. When every out stream is bound, 0.
    for (uint64_t out = 0; out < unpackSizes.size(); ++out) {
      bool bound = false;
      for (const auto& pair : bindPairs) bound = bound || pair.second == out;
      if (!bound) return unpackSizes[out];
    }
    return 0;
  }
};

struct StreamsInfo {
  uint64_t packPos = 0;
  std::vector<uint64_t> packSizes;
  std::vector<Folder> folders;
};

// A cursor over header bytes; every read past the end sets `bad`.
class Bytes {
 public:
  explicit Bytes(const std::string& data) : data_(data) {}
  bool bad = false;

  uint8_t Byte() {
    // Past the end, each read sets bad and yields 0, so a parser runs on to its end and only then
    // checks bad.
    if (at_ >= data_.size()) return bad = true, 0;
    return static_cast<uint8_t>(data_[at_++]);
  }
  // The header's variable-length number: the leading one bits of the first byte count the bytes
  // that follow (little-endian); the rest of the first byte is the top.
  uint64_t Number() {
    // Example: bytes 0x85 0x10. The top bit of 0x85 is set, so 0x10 is read as the low byte. Bit
    // 0x40 is clear, so the rest of the first byte, 0x05, becomes the next byte up: 0x0510 = 1296.
    // A first byte of 0xFF is followed by eight bytes and adds no top bits.
    const uint8_t first = Byte();
    uint64_t value = 0;
    uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i, mask >>= 1) {
      if ((first & mask) == 0) return value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
      value |= static_cast<uint64_t>(Byte()) << (8 * i);
    }
    return value;
  }
  std::string Take(uint64_t n) {
    // The comparison uses data_.size() - at_ rather than at_ + n, so a huge n cannot overflow; at_
    // never passes the end.
    if (n > data_.size() - at_) return bad = true, std::string();
    std::string out = data_.substr(at_, n);
    at_ += n;
    return out;
  }
  void Skip(uint64_t n) { Take(n); }
  // Each listed item takes at least a byte: a count beyond this is not a header's.
  uint64_t Remaining() const { return data_.size() - at_; }

 private:
  const std::string& data_;
  size_t at_ = 0;
};

// A list of digests (or any bit-flagged list): "all defined" or a bit vector, then a CRC each.
void SkipDigests(Bytes& in, uint64_t count) {
  uint64_t defined = count;
  // A nonzero first byte means every item is defined. Otherwise one bit byte follows per eight
  // items. Example: count 8 with bits 0x0F gives 4 defined, and 16 bytes of CRCs are skipped.
  if (in.Byte() == 0) {
    defined = 0;
    for (uint64_t i = 0; i < count && !in.bad; i += 8) {
      uint8_t bits = in.Byte();
      for (int b = 0; b < 8; ++b) defined += (bits >> b) & 1;
    }
  }
  in.Skip(4 * defined);
}

bool ReadPackInfo(Bytes& in, StreamsInfo& info) {
  info.packPos = in.Number();
  const uint64_t count = in.Number();
  if (count > in.Remaining()) return false;
  // The loop ends at kEnd, and any property other than sizes and CRCs fails the read.
  for (uint8_t id = in.Byte(); id != kEnd && !in.bad; id = in.Byte()) {
    if (id == kSize) {
      for (uint64_t i = 0; i < count && !in.bad; ++i) info.packSizes.push_back(in.Number());
    } else if (id == kCRC) {
      SkipDigests(in, count);
    } else {
      return false;
    }
  }
  return !in.bad;
}

bool ReadFolder(Bytes& in, Folder& folder) {
  const uint64_t coders = in.Number();
  if (coders == 0 || coders > 64) return false;
  uint64_t inTotal = 0;
  for (uint64_t i = 0; i < coders; ++i) {
    const uint8_t flags = in.Byte();
    Coder coder;
    // The low four bits of the flags give the id's length in bytes.
    coder.id = in.Take(flags & 0x0F);
    if (flags & 0x10) {
      coder.inStreams = in.Number();
      coder.outStreams = in.Number();
    }
    if (flags & 0x20) coder.properties = in.Take(in.Number());
    // A coder with flag 0x80 is refused. So is one with more than 64 streams either way, which
    // keeps the stream totals small.
    if ((flags & 0x80) || coder.inStreams > 64 || coder.outStreams > 64) return false;
    inTotal += coder.inStreams;
    folder.coders.push_back(coder);
  }
  const uint64_t outTotal = folder.OutStreams();
  // There is one bind pair fewer than out streams. Writing i + 1 < outTotal keeps an out total of
  // 0 from wrapping around.
  for (uint64_t i = 0; i + 1 < outTotal; ++i) {
    const uint64_t inIndex = in.Number();
    folder.bindPairs.emplace_back(inIndex, in.Number());
  }
  if (folder.bindPairs.size() > inTotal) return false;
  // The packed inputs are the in streams no bind pair feeds. Only when there are several are their
  // indices listed, and those are read and dropped.
  const uint64_t packed = inTotal - folder.bindPairs.size();
  if (packed > 1)
    for (uint64_t i = 0; i < packed && !in.bad; ++i) in.Number();
  return !in.bad;
}

bool ReadUnPackInfo(Bytes& in, StreamsInfo& info) {
  if (in.Byte() != kFolder) return false;
  const uint64_t count = in.Number();
  // The byte after the count is the external flag, and only 0 (folders inline) is accepted.
  if (count > in.Remaining() || in.Byte() != 0) return false;  // folders kept elsewhere: not ours
  info.folders.resize(count);
  for (Folder& folder : info.folders)
    if (!ReadFolder(in, folder)) return false;
  if (in.Byte() != kCodersUnPackSize) return false;
  for (Folder& folder : info.folders)
    for (uint64_t i = 0; i < folder.OutStreams(); ++i) folder.unpackSizes.push_back(in.Number());
  for (uint8_t id = in.Byte(); id != kEnd && !in.bad; id = in.Byte()) {
    if (id != kCRC) return false;
    SkipDigests(in, count);
  }
  return !in.bad;
}

// Pack and folder information; what follows them (the substreams) does not matter here.
bool ReadStreamsInfo(Bytes& in, StreamsInfo& info) {
  // Pack info and unpack info are each optional but come in this order. The section must end at
  // SubStreamsInfo or kEnd, and the substreams themselves are not read.
  uint8_t id = in.Byte();
  if (id == kPackInfo) {
    if (!ReadPackInfo(in, info)) return false;
    id = in.Byte();
  }
  if (id == kUnPackInfo) {
    if (!ReadUnPackInfo(in, info)) return false;
    id = in.Byte();
  }
  return !in.bad && (id == kSubStreamsInfo || id == kEnd);
}

std::string CoderName(const Coder& coder) {
  auto known = kCoderNames.find(coder.id);
  if (known != kCoderNames.end()) return known->second;
  // An unknown id is shown as "id:" with two hex digits per byte, for example "id:04F7" for the
  // bytes 0x04 0xF7.
  static const char* digits = "0123456789ABCDEF";
  std::string hex = "id:";
  for (unsigned char c : coder.id) hex += std::string{digits[c >> 4], digits[c & 15]};
  return hex;
}

// Which coder owns stream `index` when each coder i owns `count(i)` consecutive streams.
template <typename Count>
size_t OwnerOf(const Folder& folder, uint64_t index, Count count) {
  // Example: coders owning {1, 4} streams and index 3. Coder 0 owns only index 0, so the index
  // becomes 2, which is below 4, and the answer is coder 1. An index past every coder gives
  // coders.size().
  for (size_t i = 0; i < folder.coders.size(); ++i) {
    if (index < count(folder.coders[i])) return i;
    index -= count(folder.coders[i]);
  }
  return folder.coders.size();
}

// Appends coder c after the coders that feed it (bind pairs: in stream <- out stream).
void AppendInDecodingOrder(const Folder& folder, size_t c, std::vector<bool>& named, std::string& name) {
  // `named` marks each coder once it is reached, so a coder fed from several places, or a loop of
  // bind pairs, adds it only once.
  if (c >= folder.coders.size() || named[c]) return;
  named[c] = true;
  uint64_t firstIn = 0;
  // In streams are numbered across the coders in order, so coder c's first in stream is the sum of
  // the in streams before it.
  for (size_t i = 0; i < c; ++i) firstIn += folder.coders[i].inStreams;
  for (uint64_t in = firstIn; in < firstIn + folder.coders[c].inStreams; ++in)
    for (const auto& [boundIn, boundOut] : folder.bindPairs)
      if (boundIn == in)
        AppendInDecodingOrder(folder, OwnerOf(folder, boundOut, [](const Coder& x) { return x.outStreams; }), named,
                              name);
  name += (name.empty() ? "" : "+") + CoderName(folder.coders[c]);
}

// Coders in decoding order, from the packed data to what the folder unpacks to: "LZMA2+BCJ".
std::string ChainName(const Folder& folder) {
  // The highest-numbered unbound out stream is taken, while FinalSize takes the lowest.
  uint64_t finalOut = 0;
  for (uint64_t out = 0; out < folder.OutStreams(); ++out) {
    bool bound = false;
    for (const auto& pair : folder.bindPairs) bound = bound || pair.second == out;
    if (!bound) finalOut = out;
  }
  std::vector<bool> named(folder.coders.size(), false);
  std::string name;
  // Example: coders [BCJ, LZMA2], one stream each, bind pair (0, 1). Out 0 is unbound, so the walk
  // starts at BCJ. BCJ's in 0 is fed by out 1, owned by LZMA2, which is named first, and the
  // result is "LZMA2+BCJ".
  AppendInDecodingOrder(folder, OwnerOf(folder, finalOut, [](const Coder& x) { return x.outStreams; }), named, name);
  // Coders that the final stream does not reach are appended afterwards, so every coder appears
  // once in the name.
  for (size_t i = 0; i < folder.coders.size(); ++i) AppendInDecodingOrder(folder, i, named, name);
  return name;
}

// The header of an encoded header: one folder of LZMA, LZMA2 or Copy, decoded with liblzma.
std::optional<std::string> DecodeHeader(const PackageReader& read, const StreamsInfo& info, std::string& error) {
  // Only one folder of one coder over one packed stream is decoded.
  if (info.folders.size() != 1 || info.packSizes.size() != 1 || info.folders[0].coders.size() != 1) {
    error = "the package's header is packed in a way this reader does not decode";
    return std::nullopt;
  }
  const Folder& folder = info.folders[0];
  const uint64_t size = folder.FinalSize();
  std::string packed;
  if (size > kMaxHeaderBytes || info.packSizes[0] > kMaxHeaderBytes ||
      !read(kStartHeaderSize + info.packPos, info.packSizes[0], packed)) {
    error = "the package's header cannot be read";
    return std::nullopt;
  }
  const std::string name = CoderName(folder.coders[0]);
  if (name == "Copy") return packed;
  // LZMA1 is chosen only for "LZMA". Any other name that is not LZMA2 is refused just below,
  // before the filter is used.
  lzma_filter filters[2] = {{name == "LZMA" ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  const std::string& props = folder.coders[0].properties;
  if ((name != "LZMA" && name != "LZMA2") ||
      lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(props.data()),
                             props.size()) != LZMA_OK) {
    error = "the package's header is packed with " + name + ", which this reader does not decode";
    return std::nullopt;
  }
  // Streamed: an LZMA stream without an end marker is done once the known size is out (the
  // one-call decoder would count that as running out of room).
  std::string header(size, '\0');
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret r = lzma_raw_decoder(&stream, filters);
  free(filters[0].options);
  stream.next_in = reinterpret_cast<const uint8_t*>(packed.data());
  stream.avail_in = packed.size();
  stream.next_out = reinterpret_cast<uint8_t*>(header.data());
  stream.avail_out = header.size();
  while (r == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0) r = lzma_code(&stream, LZMA_RUN);
  if (r == LZMA_OK && stream.avail_out > 0) r = lzma_code(&stream, LZMA_FINISH);
  const bool whole = stream.avail_out == 0 && (r == LZMA_OK || r == LZMA_STREAM_END || r == LZMA_BUF_ERROR);
  lzma_end(&stream);
  if (!whole) {
    error = "the package's header is damaged";
    return std::nullopt;
  }
  return header;
}

bool ReadHeader(Bytes& in, PackageCoders& coders) {
  uint8_t id = in.Byte();
  if (id == kArchiveProperties) {
    coders.archiveProperties = true;
    return true;  // nothing after it needs reading: the package is refused for it
  }
  if (id == kAdditionalStreamsInfo) {
    // The additional streams are parsed only to step past them.
    StreamsInfo ignored;
    if (!ReadStreamsInfo(in, ignored)) return false;
    id = in.Byte();
  }
  if (id == kMainStreamsInfo) {
    StreamsInfo main;
    if (!ReadStreamsInfo(in, main)) return false;
    for (const Folder& folder : main.folders) {
      coders.chains.push_back(ChainName(folder));
      // unpackedSize adds up each main folder's final size.
      coders.unpackedSize += folder.FinalSize();
    }
  }
  return !in.bad;
}

std::optional<std::string> NextHeader(const PackageReader& read, std::string& error) {
  std::string start;
  if (!read(0, kStartHeaderSize, start) || start.size() != kStartHeaderSize ||
      std::memcmp(start.data(), kSignature, sizeof kSignature) != 0) {
    error = "the package is not a 7z archive";
    return std::nullopt;
  }
  uint64_t offset = 0, size = 0;
  // The next header's offset and size are 64-bit little-endian fields at bytes 12 and 20, built
  // from the high byte down. The offset counts from byte 32.
  for (int i = 7; i >= 0; --i) {
    offset = offset << 8 | static_cast<uint8_t>(start[12 + i]);
    size = size << 8 | static_cast<uint8_t>(start[20 + i]);
  }
  std::string header;
  // An empty archive gives an empty header, and ReadPackageCoders returns empty coders with no
  // chains.
  if (size == 0) return header;  // an empty archive
  if (size > kMaxHeaderBytes || !read(kStartHeaderSize + offset, size, header) || header.size() != size) {
    error = "the package's header cannot be read";
    return std::nullopt;
  }
  return header;
}

}  // namespace

std::optional<PackageCoders> ReadPackageCoders(const PackageReader& read, std::string& error) {
  std::optional<std::string> header = NextHeader(read, error);
  if (!header) return std::nullopt;
  PackageCoders coders;
  if (header->empty()) return coders;
  // An encoded header may decode to another encoded header. After four decodings, or at any id
  // other than the two known here, the header counts as damaged.
  for (int depth = 0; depth < 4; ++depth) {
    Bytes in(*header);
    const uint8_t id = in.Byte();
    if (id == kHeader) {
      if (ReadHeader(in, coders)) return coders;
      break;
    }
    StreamsInfo encoded;
    if (id != kEncodedHeader || !ReadStreamsInfo(in, encoded)) break;
    header = DecodeHeader(read, encoded, error);
    // DecodeHeader's own reason is kept rather than replaced by the damaged message below.
    if (!header) return std::nullopt;
  }
  error = "the package's header is damaged";
  return std::nullopt;
}

std::optional<PackageCoders> ReadPackageCoders(const std::wstring& packagePath, std::string& error) {
  platform::File file = platform::File::Open(packagePath, platform::GENERIC_READ, 1, platform::OPEN_EXISTING,
                                             platform::FILE_ATTRIBUTE_NORMAL);
  if (!file) {
    error = "the package cannot be opened";
    return std::nullopt;
  }
  // A short read counts as a failure. The cast of size to 32 bits holds for reads capped at
  // kMaxHeaderBytes.
  auto read = [&file](uint64_t offset, size_t size, std::string& out) {
    out.assign(size, '\0');
    uint32_t got = 0;
    if (!file.Seek(static_cast<int64_t>(offset), 0) || !file.Read(out.data(), static_cast<uint32_t>(size), &got))
      return false;
    out.resize(got);
    return got == size;
  };
  return ReadPackageCoders(read, error);
}

std::optional<std::string> UndecodableReason(const PackageCoders& coders) {
  static const std::set<std::string> alone = {"Copy", "LZMA", "LZMA2", "PPMd", "Deflate", "BZip2"};
  // Only chains the extractor was seen to decode (the package tests hold each against it).
  static const std::set<std::string> filtered = {"LZMA+BCJ",  "LZMA2+BCJ",   "LZMA2+PPC",  "LZMA2+Delta",
                                                 "Copy+BCJ",  "Deflate+BCJ", "BZip2+BCJ"};
  static const std::set<std::string> branchPairs = {"LZMA+LZMA+LZMA+BCJ2", "LZMA2+LZMA+LZMA+BCJ2"};
  // Archive properties refuse the package before any chain is looked at.
  if (coders.archiveProperties) return "archive properties in the header";
  for (const std::string& chain : coders.chains)
    if (!alone.count(chain) && !filtered.count(chain) && !branchPairs.count(chain)) return "coder chain " + chain;
  return std::nullopt;
}
