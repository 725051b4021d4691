/*
 * Implements the DES block cipher over 8-byte blocks, each block handled on its own with no
 * chaining, and uses it to decipher channel files and to decipher and encipher channel text.
 * MakeSubkeys turns a key into sixteen 48-bit round subkeys through PC-1, the per-round rotations
 * and a chosen PC-2 table. Rounds applies those subkeys in order to encipher, or in reverse order
 * to decipher. Enciphering pads a short last block with zeros and a count in its final byte, and
 * the decipher paths strip that padding from the final block only, through LastBlockDataLength.
 * Input that ends partway through a block is reported as kDecipherNotBlocks, after the whole
 * blocks before it have been deciphered.
 */
#include "core/ChannelCipher.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/system/File.h"

namespace {

// Tables of the DES standard. Entries name bit positions counted from 1 at the most significant
// end, as the standard counts them.
constexpr uint8_t kIp[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each 4 rows of 16 columns.
constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Masks for a 28-bit key half and for a 32-bit block half.
constexpr uint64_t kLow28 = (uint64_t{1} << 28) - 1;
constexpr uint64_t kLow32 = (uint64_t{1} << 32) - 1;

// Output bit n (from the most significant end of an outBits-wide value) is input bit table[n]
// of an inBits-wide value.
uint64_t Permute(uint64_t in, const uint8_t* table, int outBits, int inBits) {
  uint64_t out = 0;
  // Table entries count from 1 at the top of an inBits-wide value, so entry 1 of a 64-bit input
  // shifts by 63 and picks the most significant bit. Each step appends one bit at the bottom of
  // out.
  for (int n = 0; n < outBits; ++n) out = (out << 1) | ((in >> (inBits - table[n])) & 1);
  return out;
}

// Bit 8*i + j + 1 of the 64 is bit j of byte i: the least significant bit of each byte first.
uint64_t BitsOf(const std::array<uint8_t, 8>& bytes) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      if ((bytes[i] >> j) & 1) bits |= uint64_t{1} << (63 - 8 * i - j);
  return bits;
}

// Inverse of BitsOf, so BytesOf(BitsOf(b)) gives b back.
CipherBlock BytesOf(uint64_t bits) {
  CipherBlock bytes{};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      if ((bits >> (63 - 8 * i - j)) & 1) bytes[i] |= static_cast<uint8_t>(1u << j);
  return bytes;
}

// Left rotation inside 28 bits, masking off what moves past bit 27. kShifts adds up to 28, so
// after the sixteenth round each half is back where it started.
uint64_t Rotate28(uint64_t half, int by) { return ((half << by) | (half >> (28 - by))) & kLow28; }

// Expands the 32-bit half to 48 bits and mixes in the subkey. It then feeds eight 6-bit groups,
// first group from the top, through S1 to S8, and permutes the 32-bit result with kP.
uint32_t Feistel(uint32_t right, uint64_t subkey) {
  uint64_t mixed = Permute(right, kExpansion, 48, 32) ^ subkey;
  uint64_t substituted = 0;
  for (int box = 0; box < 8; ++box) {
    unsigned six = static_cast<unsigned>(mixed >> (42 - 6 * box)) & 0x3F;
    // The outer two bits pick the row and the middle four pick the column: 37 (100101) gives row 3
    // and column 2.
    unsigned row = ((six >> 4) & 2) | (six & 1);
    unsigned column = (six >> 1) & 0xF;
    substituted = (substituted << 4) | kSBoxes[box][row * 16 + column];
  }
  return static_cast<uint32_t>(Permute(substituted, kP, 32, 32));
}

// The sixteen rounds with the subkeys in the given order (1..16 enciphers, 16..1 deciphers).
CipherBlock Rounds(const DesSubkeys& subkeys, const CipherBlock& block, bool reverse) {
  uint64_t bits = Permute(BitsOf(block), kIp, 64, 64);
  uint32_t left = static_cast<uint32_t>(bits >> 32);
  uint32_t right = static_cast<uint32_t>(bits & kLow32);
  for (int round = 0; round < 16; ++round) {
    left ^= Feistel(right, subkeys[reverse ? 15 - round : round]);
    // There is no swap after the last round, so the halves reach the final permutation in the
    // order the standard expects; this lets the same routine decipher by taking the subkeys in
    // reverse.
    if (round != 15) std::swap(left, right);
  }
  uint64_t joined = (uint64_t{left} << 32) | right;
  return BytesOf(Permute(joined, kFinalPermutation, 64, 64));
}

bool WriteAll(std::FILE* out, const uint8_t* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, out) == count;
}

struct StreamCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// Deciphers block after block; a block is written only once the next one has been read, because
// the padding rule applies to the last one alone.
int DecipherStream(std::FILE* in, std::FILE* out, const DesSubkeys& subkeys) {
  CipherBlock pending{};
  bool havePending = false;
  for (;;) {
    CipherBlock block{};
    size_t got = std::fread(block.data(), 1, block.size(), in);
    // A short read ends the stream. An error is reported as such; otherwise any held block is
    // written with its padding stripped. Trailing 1 to 7 bytes are dropped and reported as
    // kDecipherNotBlocks, while an empty input writes nothing and is done.
    if (got < block.size()) {
      if (std::ferror(in)) return kDecipherInputFailed;
      if (havePending && !WriteAll(out, pending.data(), LastBlockDataLength(pending)))
        return kDecipherOutputFailed;
      return got == 0 ? kDecipherDone : kDecipherNotBlocks;
    }
    // A full block arrived, so the held block was not the last and goes out whole.
    if (havePending && !WriteAll(out, pending.data(), pending.size())) return kDecipherOutputFailed;
    pending = DecipherBlock(subkeys, block);
    havePending = true;
  }
}

}  // namespace

// The standard PC-2 selection; its entries number bits 1 to 56 of the rotated C and D halves
// joined.
const Pc2Table kStandardPc2 = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                               23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                               41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                               44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The 36th entry reads 47: bit 47 of the rotated key feeds two subkey positions, bit 48 none.
const Pc2Table kChannelPc2 = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 47,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

DesSubkeys MakeSubkeys(const ChannelKey& key, const Pc2Table& pc2) {
  // PC-1 keeps 56 of the 64 key bits and splits them into two 28-bit halves. Each round rotates
  // both halves, then pc2 picks 48 of the 56 bits as that round's subkey.
  uint64_t selected = Permute(BitsOf(key), kPc1, 56, 64);
  uint64_t c = selected >> 28;
  uint64_t d = selected & kLow28;
  DesSubkeys subkeys{};
  for (int round = 0; round < 16; ++round) {
    c = Rotate28(c, kShifts[round]);
    d = Rotate28(d, kShifts[round]);
    subkeys[round] = Permute((c << 28) | d, pc2.data(), 48, 56);
  }
  return subkeys;
}

CipherBlock DecipherBlock(const DesSubkeys& subkeys, const CipherBlock& block) {
  return Rounds(subkeys, block, true);
}

CipherBlock EncipherBlock(const DesSubkeys& subkeys, const CipherBlock& block) {
  return Rounds(subkeys, block, false);
}

size_t LastBlockDataLength(const CipherBlock& plain) {
  // Padding is a count n from 1 to 7 in the last byte, with the n - 1 bytes before it zero. A
  // block a b c 0 0 0 0 5 gives 3, and a last byte of 1 needs no zeros and gives 7. Anything else,
  // including a negative int8 value, counts as eight data bytes.
  int n = static_cast<int8_t>(plain[7]);
  if (n < 1 || n > 7) return 8;
  for (int i = 8 - n; i < 7; ++i)
    if (plain[i] != 0) return 8;
  return static_cast<size_t>(8 - n);
}

int DecipherChannelFile(const std::string& inputPath, const ChannelKey& key,
                        const std::string& outputPath) {
  Stream in(platform::OpenStream(std::string_view(inputPath), "rb"));
  if (!in) return kDecipherInputFailed;
  Stream out(platform::OpenStream(std::string_view(outputPath), "wb"));
  // If the output cannot be opened, the input that is already open is closed by its Stream on
  // return.
  if (!out) return kDecipherOutputFailed;
  int result = DecipherStream(in.get(), out.get(), MakeSubkeys(key));
  // A failed close can lose buffered bytes: that is a failed write too.
  if (std::fclose(out.release()) != 0 && result != kDecipherInputFailed)
    result = kDecipherOutputFailed;
  // An input failure keeps its own code even when closing the output also fails.
  return result;
}

int DecipherChannelText(std::string_view enciphered, const ChannelKey& key, std::string& plain) {
  plain.clear();
  // The length is rounded down to whole blocks. For 20 bytes, whole is 16: both blocks are
  // deciphered and appended, the last 4 bytes are skipped and the result is kDecipherNotBlocks.
  // Fewer than 8 bytes leave plain empty.
  const size_t whole = enciphered.size() - enciphered.size() % 8;
  if (whole == 0) return enciphered.empty() ? kDecipherDone : kDecipherNotBlocks;
  DesSubkeys subkeys = MakeSubkeys(key);
  for (size_t at = 0; at < whole; at += 8) {
    CipherBlock block{};
    std::copy_n(enciphered.begin() + static_cast<std::ptrdiff_t>(at), 8, block.begin());
    CipherBlock clear = DecipherBlock(subkeys, block);
    // Only the final whole block has its padding stripped; earlier blocks are kept in full even if
    // they look padded.
    size_t keep = at + 8 == whole ? LastBlockDataLength(clear) : clear.size();
    plain.append(reinterpret_cast<const char*>(clear.data()), keep);
  }
  return whole == enciphered.size() ? kDecipherDone : kDecipherNotBlocks;
}

bool ChannelTextRoundTrips(std::string_view plain) {
  // A length that is not a multiple of 8 ends in a padded block, and empty text enciphers to
  // nothing, so both decipher back unchanged.
  if (plain.size() % 8 != 0) return true;
  if (plain.empty()) return true;
  CipherBlock last{};
  std::copy(plain.end() - 8, plain.end(), last.begin());
  // Unpadded text whose last 8 bytes look like padding would be cut on deciphering: abcd 0 0 0 4
  // would come back as abcd.
  return LastBlockDataLength(last) == 8;
}

std::optional<std::string> EncipherChannelText(std::string_view plain, const ChannelKey& key) {
  // Such text is refused with nullopt rather than enciphered into something that deciphers
  // differently.
  if (!ChannelTextRoundTrips(plain)) return std::nullopt;
  DesSubkeys subkeys = MakeSubkeys(key);
  std::string out;
  for (size_t at = 0; at < plain.size(); at += 8) {
    // Every block is 8 bytes except possibly the last. A 3-byte tail gets zeros and a 5 in byte 7,
    // which is what LastBlockDataLength strips.
    size_t data = std::min<size_t>(8, plain.size() - at);
    CipherBlock block{};  // the zero bytes of a padded last block
    std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(at), data, block.begin());
    if (data < 8) block[7] = static_cast<uint8_t>(8 - data);
    CipherBlock cipher = EncipherBlock(subkeys, block);
    out.append(reinterpret_cast<const char*>(cipher.data()), cipher.size());
  }
  return out;
}
