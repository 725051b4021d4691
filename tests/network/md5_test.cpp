// The report signature is an MD5 digest computed by our own class; it must agree with RFC 1321
// (and with OpenSSL, which the service side could use) however the message is fed to it.
#include "service_client/Md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Each byte becomes two uppercase hex digits, high nibble first, so 0xD4 gives "D4" and the 16
// bytes give 32 characters that compare directly with the expected strings below.
std::string Hex(const unsigned char digest[16]) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

// Feeds the message to md in consecutive slices of the listed sizes, then hands whatever they
// leave over (possibly zero bytes) to one last update before finalizing; the sizes must add up to
// no more than message.size(), since the rest is size() - at. With 129 bytes and {1, 63, 65} the
// updates are 1, 63, 65 and 0 bytes. md comes by reference so one object can serve several
// messages.
std::string DigestInPieces(MD5_CTX& md, const std::string& message,
                           const std::vector<size_t>& pieces) {
  size_t at = 0;
  for (size_t n : pieces) {
    md.MD5Update(reinterpret_cast<const unsigned char*>(message.data() + at),
                 static_cast<unsigned>(n));
    at += n;
  }
  md.MD5Update(reinterpret_cast<const unsigned char*>(message.data() + at),
               static_cast<unsigned>(message.size() - at));
  unsigned char digest[16];
  md.MD5Final(digest);
  return Hex(digest);
}

// OpenSSL's one-shot EVP_Digest is the reference; MD5 fills 16 of the EVP_MAX_MD_SIZE bytes, and
// Hex reads only those 16.
std::string OpenSslMd5(const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), digest, &length, EVP_md5(), nullptr);
  return Hex(digest);
}

TEST(Md5, MatchesTheTestSuiteOfRfc1321) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(Md5HexUpper(message), expected) << "message \"" << message << "\"";
  }
}

TEST(Md5, GivesTheSameDigestWhateverThePiecesTheMessageComesIn) {
  std::string message;
  // 129 bytes of repeating "a".."z": two full 64-byte blocks plus one byte.
  for (int i = 0; i < 129; ++i) message += static_cast<char>('a' + i % 26);
  const std::string whole = OpenSslMd5(message);

  // {} hashes the message in one update, {0, 0, 1} passes empty updates, {63, 2} straddles the
  // first block seam, {55, 1, 8} ends exactly on it, and {128} leaves a single byte for the final
  // update.
  const std::vector<std::vector<size_t>> splits = {
      {}, {1, 63, 65}, {64, 64}, {0, 0, 1}, {55, 1, 8}, {63, 2}, {128}, {1, 1, 1, 1, 60},
  };
  for (const auto& pieces : splits) {
    // A fresh context for each split, so no state carries over between them.
    MD5_CTX md;
    EXPECT_EQ(DigestInPieces(md, message, pieces), whole) << "split of " << pieces.size();
  }
}

TEST(Md5, AgreesWithOpenSslAroundEveryPaddingBoundary) {
  // Lengths 55, 56 and 57 decide whether the length fits in the last block (56 needs a second
  // block of 64 padding bytes); 63, 64, 65 and 119..121 move the seam once more.
  std::mt19937 random(1321);
  // The fixed seed gives the same bytes on every run; 70000 bytes span more than a thousand
  // blocks.
  for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 121, 127, 128, 1000, 70000}) {
    std::string message(length, '\0');
    for (char& c : message) c = static_cast<char>(random());
    EXPECT_EQ(Md5HexUpper(message), OpenSslMd5(message)) << "length " << length;
  }
}

TEST(Md5, FinalLeavesTheObjectReadyForTheNextMessage) {
  MD5_CTX md;
  // These 59 bytes fill less than one block, so they all wait in the buffer until Final.
  const std::string first = "the first message, long enough to leave bytes in the buffer";
  EXPECT_EQ(DigestInPieces(md, first, {7}), OpenSslMd5(first));
  // The same object now has to give the RFC 1321 digests of "abc" and of the empty message, which
  // it can only do if Final reset its state.
  EXPECT_EQ(DigestInPieces(md, "abc", {}), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(DigestInPieces(md, "", {}), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5, RandomSplitsOfRandomMessagesAgreeWithOpenSsl) {
  std::mt19937 random(42);
  for (int round = 0; round < 200; ++round) {
    // Message lengths run from 0 to 599 bytes.
    std::string message(random() % 600, '\0');
    for (char& c : message) c = static_cast<char>(random());
    std::vector<size_t> pieces;
    size_t left = message.size();
    // Pieces are drawn until nothing is left or a one-in-four draw stops early; each is at most
    // what is left, so their sum never exceeds the size, and DigestInPieces feeds the remainder.
    while (left > 0 && random() % 4 != 0) {
      size_t n = random() % (left + 1);
      pieces.push_back(n);
      left -= n;
    }
    MD5_CTX md;
    // ASSERT ends the loop at the first mismatch, so one fault does not print 200 failures.
    ASSERT_EQ(DigestInPieces(md, message, pieces), OpenSslMd5(message)) << "round " << round;
  }
}

}  // namespace
