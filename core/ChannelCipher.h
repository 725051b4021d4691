// The channel file cipher. NetLink.dat, the file that names this build's distribution channel
// and enterprise code, is stored enciphered; every start deciphers it into NetLink.ini.
//
// The cipher is DES applied block by block (electronic codebook) with three twists that files
// made for this installer depend on, so a stock DES library does not read them:
//   - bits are taken least significant first: bit 8*i + j + 1 of a block or key is bit j
//     (0 = least significant) of byte i;
//   - the subkey table PC-2 has 47 instead of 48 in its 36th entry;
//   - the last block carries a padding rule: a last plaintext block of k data bytes (1 to 7) is
//     filled with zero bytes up to its 7th byte and ends with the value 8 - k.
//
// The installer only deciphers. The enciphering side exists for the build and for operators,
// who make NetLink.dat with the channelfile tool.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using ChannelKey = std::array<uint8_t, 8>;
using CipherBlock = std::array<uint8_t, 8>;
// Entries of PC-2: positions (1 to 56) in the rotated key halves C and D.
using Pc2Table = std::array<uint8_t, 48>;
// The 16 round subkeys, 48 bits each, in the low bits; entry 0 is the subkey of round 1.
using DesSubkeys = std::array<uint64_t, 16>;

// The key this installer's channel files are enciphered with.
inline constexpr ChannelKey kChannelFileKey = {'t', 'o', 'v', 'r', 'a', 'k', '3', '7'};

// PC-2 as the installer's files use it, and the standard table it differs from in one entry.
extern const Pc2Table kChannelPc2;
extern const Pc2Table kStandardPc2;

// The key schedule. Computed once per file; the table is a parameter only so that the block
// routine can be checked against standard DES.
DesSubkeys MakeSubkeys(const ChannelKey& key, const Pc2Table& pc2 = kChannelPc2);

CipherBlock DecipherBlock(const DesSubkeys& subkeys, const CipherBlock& block);
CipherBlock EncipherBlock(const DesSubkeys& subkeys, const CipherBlock& block);

// How many bytes of the last deciphered block are data: 8 - n when its 8th byte n (read as a
// signed 8-bit value) is 1 to 7 and every byte from the (9 - n)th to the 7th is zero; otherwise 8.
size_t LastBlockDataLength(const CipherBlock& plain);

// Results of DecipherChannelFile.
constexpr int kDecipherDone = 1;           // the input was deciphered into the output file
constexpr int kDecipherNotBlocks = -2;     // the input's length is not a multiple of 8
constexpr int kDecipherInputFailed = -3;   // the input cannot be opened (or read)
constexpr int kDecipherOutputFailed = -1;  // the output cannot be created (or written)

// Deciphers the file inputPath into outputPath (an existing file is replaced). Both paths are
// narrow text in the ANSI code page. Every whole block is deciphered and the padding rule applies
// to the last of them; an empty input gives an empty output. An input whose length is not a
// multiple of 8 is damaged: its whole blocks are written as usual, the bytes after them are
// ignored, and the result is kDecipherNotBlocks.
int DecipherChannelFile(const std::string& inputPath, const ChannelKey& key,
                        const std::string& outputPath);
// The same over bytes in memory: plain receives what the output file would hold; the result is
// kDecipherDone or kDecipherNotBlocks.
int DecipherChannelText(std::string_view enciphered, const ChannelKey& key, std::string& plain);

// True when DecipherChannelFile would give these bytes back exactly: every text whose length is
// not a multiple of 8, the empty text, and a multiple of 8 whose last block does not look padded.
bool ChannelTextRoundTrips(std::string_view plain);
// The enciphered form of plain, padded as above; nothing when the text would not come back
// byte for byte (see ChannelTextRoundTrips).
std::optional<std::string> EncipherChannelText(std::string_view plain, const ChannelKey& key);
