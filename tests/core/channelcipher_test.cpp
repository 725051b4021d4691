// The channel file cipher: the block routine against OpenSSL's DES, the installer's one-entry
// variant of the key schedule, and the file routine with its padding rule.
#define OPENSSL_SUPPRESS_DEPRECATED  // DES_ecb_encrypt is the reference, deprecated or not
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "common/TempMachine.h"
#include "core/ChannelCipher.h"

namespace {

// Maps bit i to bit 7-i: 0x01 becomes 0x80, and 0x06 becomes 0x60.
uint8_t ReverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

// Takes its argument by value, so the caller's bytes stay as they are; it works on any container
// of bytes.
template <class Bytes>
Bytes Reversed(Bytes bytes) {
  for (auto& b : bytes) b = ReverseBits(b);
  return bytes;
}

// Standard DES through OpenSSL, with the bits of every byte reversed on the way in and out.
CipherBlock OpenSslDes(const ChannelKey& key, const CipherBlock& block, int direction) {
  DES_cblock rawKey;
  ChannelKey k = Reversed(key);
  std::copy(k.begin(), k.end(), rawKey);
  DES_key_schedule schedule;
  // DES_set_key_unchecked skips the parity and weak-key checks, so every random key of the test is
  // used as it is.
  DES_set_key_unchecked(&rawKey, &schedule);
  DES_cblock in, out;
  CipherBlock b = Reversed(block);
  std::copy(b.begin(), b.end(), in);
  // direction is DES_ENCRYPT or DES_DECRYPT, passed through from the test.
  DES_ecb_encrypt(&in, &out, &schedule, direction);
  CipherBlock result;
  std::copy(std::begin(out), std::end(out), result.begin());
  return Reversed(result);
}

// Fills any fixed-size byte array from the generator, one draw per byte, keeping the low eight
// bits of each draw.
template <class Array>
Array Random(std::mt19937& rng) {
  Array a;
  for (auto& b : a) b = static_cast<uint8_t>(rng());
  return a;
}

// Reads sixteen hex digits into eight bytes, two digits per byte: "0011..." gives 0x00, 0x11 and
// so on. The text must hold at least sixteen characters.
CipherBlock Hex(const char* hex) {
  CipherBlock b{};
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
  return b;
}

ChannelKey KeyHex(const char* hex) {
  CipherBlock b = Hex(hex);
  ChannelKey k;
  std::copy(b.begin(), b.end(), k.begin());
  return k;
}

// With kStandardPc2 the block routines match OpenSSL both ways; the fixed seed makes the 2000
// random keys and blocks the same on every run.
TEST(ChannelCipherBlockTest, WithTheStandardTableItIsDesWithBitsReversed) {
  std::mt19937 rng(20240328);
  for (int i = 0; i < 2000; ++i) {
    auto key = Random<ChannelKey>(rng);
    auto block = Random<CipherBlock>(rng);
    DesSubkeys subkeys = MakeSubkeys(key, kStandardPc2);
    ASSERT_EQ(DecipherBlock(subkeys, block), OpenSslDes(key, block, DES_DECRYPT)) << i;
    ASSERT_EQ(EncipherBlock(subkeys, block), OpenSslDes(key, block, DES_ENCRYPT)) << i;
  }
}

// The installer's cipher is textbook DES with one change to the key schedule: the 36th entry
// of PC-2 moved from 48 to 47. A schedule made from the standard table with only that entry
// changed enciphers and deciphers exactly as the installer does, and one without the change
// does not read the installer's channel file.
TEST(ChannelCipherBlockTest, StandardDesWithTheThirtySixthEntryMovedIsTheInstallersCipher) {
  Pc2Table moved = kStandardPc2;
  // Zero-based index 35 is the 36th entry.
  moved[35] = 47;
  std::mt19937 rng(36);
  for (int i = 0; i < 500; ++i) {
    auto key = Random<ChannelKey>(rng);
    auto block = Random<CipherBlock>(rng);
    // MakeSubkeys without a table gives the installer's schedule; both directions must match it
    // for every random key.
    ASSERT_EQ(EncipherBlock(MakeSubkeys(key, moved), block), EncipherBlock(MakeSubkeys(key), block)) << i;
    ASSERT_EQ(DecipherBlock(MakeSubkeys(key, moved), block), DecipherBlock(MakeSubkeys(key), block)) << i;
  }
  const std::string plain = "[Public]\r\nchannel=1001\r\nepCode=ab\r\n";
  auto enciphered = EncipherChannelText(plain, kChannelFileKey);
  ASSERT_TRUE(enciphered);
  std::string read;
  // The text routines must first round-trip the text with the file key, so that the failed
  // textbook read below says something about the schedule alone.
  ASSERT_EQ(DecipherChannelText(*enciphered, kChannelFileKey, read), kDecipherDone);
  EXPECT_EQ(read, plain);
  std::string readWithTextbookDes;
  // Deciphers every whole block with the standard schedule; the plain text must not appear, so
  // standard DES does not read what the installer's cipher wrote.
  for (size_t at = 0; at + 8 <= enciphered->size(); at += 8) {
    CipherBlock block;
    std::copy_n(enciphered->begin() + at, 8, block.begin());
    CipherBlock out = DecipherBlock(MakeSubkeys(kChannelFileKey, kStandardPc2), block);
    readWithTextbookDes.append(out.begin(), out.end());
  }
  EXPECT_EQ(readWithTextbookDes.find("channel=1001"), std::string::npos);
}

// Entry 29 of PC-2 is 47 as well, so the variant's subkey bit 36 repeats its bit 29; every
// other bit is the standard one.
TEST(ChannelCipherBlockTest, InstallerSubkeysRepeatBit29InBit36) {
  // Bits are numbered 1 to 48 from the top of the 48-bit subkey, so bit n sits at shift 48-n.
  auto bit = [](uint64_t subkey, int n) { return (subkey >> (48 - n)) & 1; };
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    auto key = Random<ChannelKey>(rng);
    DesSubkeys standard = MakeSubkeys(key, kStandardPc2);
    DesSubkeys installer = MakeSubkeys(key);
    for (int round = 0; round < 16; ++round) {
      // The expected subkey is the standard one with bit 36 cleared and then set from bit 29,
      // checked for all sixteen rounds.
      uint64_t expected = standard[round] & ~(uint64_t{1} << (48 - 36));
      expected |= bit(standard[round], 29) << (48 - 36);
      ASSERT_EQ(installer[round], expected) << "key " << i << " round " << round + 1;
    }
  }
}

// Known pairs for the installer's schedule; each one is checked both ways, deciphering cipher to
// plain and enciphering plain back to cipher.
TEST(ChannelCipherBlockTest, FixedVectorsOfTheInstallerVariant) {
  struct Vector {
    const char* key;
    const char* cipher;
    const char* plain;
  } vectors[] = {
      {"746f7672616b3337", "0000000000000000", "c8706261e6d5838d"},
      {"746f7672616b3337", "0011223344556677", "6aa774387e60877f"},
      {"746f7672616b3337", "ffffffffffffffff", "2adb5af634c55a36"},
      {"746f7672616b3337", "4e65744c696e6b21", "70a58e393e79fd54"},
      {"0123456789abcdef", "0000000000000000", "c7d45d49ddbf9a0b"},
      {"0123456789abcdef", "0011223344556677", "cdc36adf620be670"},
      {"0123456789abcdef", "ffffffffffffffff", "4c9b47a13f3b8254"},
      // With all key bits equal, bits 47 and 48 agree and the variant is standard DES.
      {"0000000000000000", "0000000000000000", "3165b297838dc4e5"},
      {"ffffffffffffffff", "0011223344556677", "66872f75c1baf518"},
  };
  for (const Vector& v : vectors) {
    DesSubkeys subkeys = MakeSubkeys(KeyHex(v.key));
    EXPECT_EQ(DecipherBlock(subkeys, Hex(v.cipher)), Hex(v.plain)) << v.key << " " << v.cipher;
    EXPECT_EQ(EncipherBlock(subkeys, Hex(v.plain)), Hex(v.cipher)) << v.key << " " << v.plain;
  }
  EXPECT_EQ(kChannelFileKey, KeyHex("746f7672616b3337"));  // "tovrak37"
}

// One block under the file key is enough to tell the two schedules apart.
TEST(ChannelCipherBlockTest, TheVariantIsNotStandardDesForTheInstallersKey) {
  CipherBlock block = Hex("0011223344556677");
  EXPECT_NE(DecipherBlock(MakeSubkeys(kChannelFileKey), block),
            DecipherBlock(MakeSubkeys(kChannelFileKey, kStandardPc2), block));
}

// Each test gets a fresh machine folder. Host gives the host path and Win the Windows path of the
// same file under C:\cf, which is the form the file routine is handed.
class ChannelFileTest : public ::testing::Test {
 protected:
  qvtest::TempMachine machine;
  DesSubkeys subkeys = MakeSubkeys(kChannelFileKey);

  std::string Host(const std::string& name) { return machine.DriveC() + "/cf/" + name; }
  static std::string Win(const std::string& name) { return "C:\\cf\\" + name; }

  // Enciphers the given plaintext blocks as they are, without any padding of its own.
  std::string Encipher(const std::string& plain) {
    std::string out;
    // Only whole blocks are taken and a shorter tail is dropped, so callers pass multiples of
    // eight bytes.
    for (size_t at = 0; at + 8 <= plain.size(); at += 8) {
      CipherBlock b;
      std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(at), 8, b.begin());
      CipherBlock c = EncipherBlock(subkeys, b);
      out.append(c.begin(), c.end());
    }
    return out;
  }

  // Deciphers bytes through the file routine; returns the result code and the output.
  std::pair<int, std::string> Decipher(const std::string& cipher) {
    // The input goes to C:\cf\in.dat and C:\cf\out.ini is read back; a missing output reads as
    // empty text.
    qvtest::WriteHostFile(Host("in.dat"), cipher);
    int result = DecipherChannelFile(Win("in.dat"), kChannelFileKey, Win("out.ini"));
    return {result, qvtest::ReadHostFile(Host("out.ini"))};
  }
};

TEST_F(ChannelFileTest, PaddingRuleOfTheLastBlock) {
  using namespace std::string_literals;
  // written is how many leading bytes of the block the file routine keeps. The rule the table
  // shows: a last byte n from 1 to 7 drops n bytes only when the n-1 bytes before it are all zero;
  // any other last byte, 00, 08 and above included, keeps the block whole.
  struct Case {
    const char* what;
    std::string lastBlock;
    size_t written;
  } cases[] = {
      {"ends in 01 after a non-zero byte", "ABCDEFG\x01"s, 7},
      {"ends in 03 after two zero bytes", "ABCDE\0\0\x03"s, 5},
      {"ends in 03 with a non-zero 6th byte", "ABCDEF\0\x03"s, 8},
      {"ends in 03 with a non-zero 7th byte", "ABCDE\0G\x03"s, 8},
      {"ends in 07 after six zero bytes", "A\0\0\0\0\0\0\x07"s, 1},
      {"ends in 07 with zeros before the data", "\0\0\0\0\0\0\0\x07"s, 1},
      {"ends in 00", "ABCDEFG\0"s, 8},
      {"ends in 08", "ABCDEFG\x08"s, 8},
      {"ends in 08 after seven zero bytes", "\0\0\0\0\0\0\0\x08"s, 8},
      {"ends in 80", "A\0\0\0\0\0\0\x80"s, 8},
      {"ends in FF", "A\0\0\0\0\0\0\xFF"s, 8},
  };
  for (const Case& c : cases) {
    // Guards the table itself: each block must be exactly eight bytes, since Encipher drops a
    // shorter tail.
    ASSERT_EQ(c.lastBlock.size(), 8u) << c.what;
    auto [result, out] = Decipher(Encipher(c.lastBlock));
    EXPECT_EQ(result, kDecipherDone) << c.what;
    EXPECT_EQ(out, c.lastBlock.substr(0, c.written)) << c.what;
  }
}

TEST_F(ChannelFileTest, OnlyTheLastOfSixBlocksIsUnpadded) {
  using namespace std::string_literals;
  // Five blocks that look padded are written whole; the sixth loses its padding.
  std::string plain;
  for (int i = 0; i < 5; ++i) plain += "ABCDEFG\x01"s;
  // The last block ends in 04 after three zero bytes, so four bytes go and "[Pub" stays; the five
  // earlier blocks keep their trailing 01.
  std::string cipher = Encipher(plain + "[Pub\0\0\0\x04"s);
  ASSERT_EQ(cipher.size(), 48u);
  auto [result, out] = Decipher(cipher);
  EXPECT_EQ(result, kDecipherDone);
  EXPECT_EQ(out, plain + "[Pub");
}

TEST_F(ChannelFileTest, AnExistingOutputIsReplaced) {
  // A 100-byte output is there before; after the call it holds exactly the eight deciphered bytes.
  qvtest::WriteHostFile(Host("out.ini"), std::string(100, 'o'));
  auto [result, out] = Decipher(Encipher("12345678"));
  EXPECT_EQ(result, kDecipherDone);
  EXPECT_EQ(out, "12345678");
}

TEST_F(ChannelFileTest, EmptyAndDamagedInputs) {
  // An empty input is zero whole blocks: the routine reports success and still creates an empty
  // output file.
  auto [emptyResult, emptyOut] = Decipher("");
  EXPECT_EQ(emptyResult, kDecipherDone);
  EXPECT_EQ(emptyOut, "");
  EXPECT_TRUE(qvtest::HostPathExists(Host("out.ini")));

  // Whole blocks are deciphered (the last one by the padding rule); the stray bytes are not.
  using namespace std::string_literals;
  std::string cipher = Encipher("[Public]chan\0\0\0\x04"s);
  // Nineteen bytes are two whole blocks and three strays. The second block ends in 04 after three
  // zeros, so "[Public]chan" is written, and the result code reports the strays.
  auto [cutResult, cutOut] = Decipher(cipher + "xyz");
  EXPECT_EQ(cutResult, kDecipherNotBlocks);
  EXPECT_EQ(cutOut, "[Public]chan");

  // Fewer than eight bytes hold no block at all, so the output is empty and the code is the same.
  auto [shortResult, shortOut] = Decipher("12345");
  EXPECT_EQ(shortResult, kDecipherNotBlocks);
  EXPECT_EQ(shortOut, "");
}

TEST_F(ChannelFileTest, InputOrOutputThatCannotBeOpened) {
  qvtest::WriteHostFile(Host("in.dat"), Encipher("12345678"));
  // The host folder drive_c/cf/folder is C:\cf\folder, used as an input that cannot be read and as
  // an output that cannot be written.
  machine.MakeHostFolder("drive_c/cf/folder");

  EXPECT_EQ(DecipherChannelFile(Win("absent.dat"), kChannelFileKey, Win("out1.ini")),
            kDecipherInputFailed);
  // An input that fails to open never leaves an output file behind.
  EXPECT_FALSE(qvtest::HostPathExists(Host("out1.ini")));
  EXPECT_EQ(DecipherChannelFile(Win("folder"), kChannelFileKey, Win("out2.ini")),
            kDecipherInputFailed);
  EXPECT_FALSE(qvtest::HostPathExists(Host("out2.ini")));

  EXPECT_EQ(DecipherChannelFile(Win("in.dat"), kChannelFileKey, Win("missing\\out.ini")),
            kDecipherOutputFailed);
  EXPECT_EQ(DecipherChannelFile(Win("in.dat"), kChannelFileKey, Win("folder")),
            kDecipherOutputFailed);
  // The output failures cover a missing parent folder, a folder in place of the file and an empty
  // name.
  EXPECT_EQ(DecipherChannelFile(Win("in.dat"), kChannelFileKey, ""), kDecipherOutputFailed);
}

TEST_F(ChannelFileTest, AWrongKeyGivesOtherBytes) {
  std::string plain = "[Public]\r\nchannel=1001\r\n";
  std::optional<std::string> cipher = EncipherChannelText(plain, kChannelFileKey);
  ASSERT_TRUE(cipher);
  qvtest::WriteHostFile(Host("in.dat"), *cipher);
  ChannelKey other = kChannelFileKey;
  // Only the last key byte changes; the routine still reports success, and the difference shows
  // only in the bytes written.
  other[7] = '8';
  ASSERT_EQ(DecipherChannelFile(Win("in.dat"), other, Win("out.ini")), kDecipherDone);
  EXPECT_NE(qvtest::ReadHostFile(Host("out.ini")), plain);
  // Deciphering again with the right key into the same output gives back the plain text, so the
  // output from the wrong key is replaced.
  ASSERT_EQ(DecipherChannelFile(Win("in.dat"), kChannelFileKey, Win("out.ini")), kDecipherDone);
  EXPECT_EQ(qvtest::ReadHostFile(Host("out.ini")), plain);
}

// The enciphering side: whatever it accepts comes back byte for byte; what would not come back
// is refused.
TEST(ChannelTextTest, EncipheredTextsComeBackOrAreRefused) {
  using namespace std::string_literals;
  // accepted is false exactly where the last block would lose bytes under the padding rule:
  // "1234567\x01" would come back as seven bytes and is refused, while "123456\0\x03" keeps its
  // non-zero sixth byte and passes.
  struct Case {
    std::string plain;
    bool accepted;
  } cases[] = {
      {"", true},
      {"a", true},
      {"1234567", true},
      {"12345678", true},
      {"1234567\x01"s, false},
      {"12345\0\0\x03"s, false},
      {"123456\0\x03"s, true},
      {"1234567\x07"s, true},
      {"1\0\0\0\0\0\0\x07"s, false},
      {"1234567\x08"s, true},
      {"\0\0\0\0\0\0\0\x08"s, true},
      {"1234567\x80"s, true},
      {"1234567\0"s, true},
      {"12345678abcdefg\x01"s, false},
      {"1234567\x01"s "9"s, true},
  };
  for (const Case& c : cases) {
    // ChannelTextRoundTrips and EncipherChannelText must agree on every case.
    EXPECT_EQ(ChannelTextRoundTrips(c.plain), c.accepted) << c.plain.size();
    std::optional<std::string> cipher = EncipherChannelText(c.plain, kChannelFileKey);
    ASSERT_EQ(cipher.has_value(), c.accepted) << c.plain.size();
    if (!cipher) continue;
    // The enciphered length is the plain length rounded up to a multiple of eight: 9 bytes give 16
    // and 0 bytes give 0.
    EXPECT_EQ(cipher->size(), (c.plain.size() + 7) / 8 * 8);
    // Each accepted case gets its own machine folder, so no output of an earlier case is read.
    qvtest::TempMachine machine;
    qvtest::WriteHostFile(machine.DriveC() + "/in.dat", *cipher);
    ASSERT_EQ(DecipherChannelFile("C:\\in.dat", kChannelFileKey, "C:\\out.ini"), kDecipherDone);
    EXPECT_EQ(qvtest::ReadHostFile(machine.DriveC() + "/out.ini"), c.plain);
  }
}

}  // namespace
