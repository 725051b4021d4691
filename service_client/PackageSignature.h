// Package signatures: proof that a client package comes from its vendor, whatever network
// carried it. The install info and the package may come over plain HTTP, and a CRC-32 that
// travels with the answer proves nothing about who made the package; so the vendor signs each
// package offline with its minisign key, and the installer, which has the public key built in,
// refuses a package whose signature does not hold.
//
// The operator signs with Debian's minisign:
//   minisign -S -s vendor.key -m qvClient-1.2.4.7z -t "version:1.2.4.0"
// which writes qvClient-1.2.4.7z.minisig beside the package, four lines:
//   untrusted comment: <anything>                    not covered by any signature
//   base64( "ED" | key id (8) | signature (64) )     Ed25519 over BLAKE2b-512 of the package
//   trusted comment: <text>                          here: must hold the token version:<version>
//   base64( global signature (64) )                  Ed25519 over signature | trusted comment
// The public key file (minisign -G) is an untrusted comment line and
//   base64( "Ed" | key id (8) | Ed25519 public key (32) )
// minisign prints a key id as the 64-bit little-endian number in upper-case hexadecimal, without
// leading zeros.
//
// What is refused, and why:
//   - a signature file of more than kMaxSignatureFileBytes: nothing honest is that large, and
//     the installer never reads more;
//   - legacy signatures ("Ed", minisign -l): they sign the package bytes themselves, which
//     Ed25519 can only check with the whole package in memory or read a second time. The
//     installer checks the package while it arrives, so it accepts the prehashed form only
//     (minisign's default since 0.8); the log names the reason;
//   - another key id, a trusted comment whose own signature fails, a trusted comment without
//     version:<the version the service announced> (so a package signed for one version cannot
//     be announced as another), and a package whose digest the signature does not cover.
// A token is a run of characters between spaces or tabs; "version:1.2.4.0" does not match
// "version:1.2.4.01" nor "myversion:1.2.4.0".
//
// Verification is OpenSSL's (EVP_blake2b512, EVP_PKEY_ED25519); nothing here signs.
//
//   PackageSignatureVerifier verifier(BuiltInPackageKey());
//   SignatureVerdict v = verifier.Begin(minisigText, "1.2.4.0");   // before the download
//   while (piece) verifier.Update(piece.data(), piece.size());     // as the package arrives
//   v = verifier.Finish();                                         // after the last piece
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr size_t kMaxSignatureFileBytes = 4096;

using MinisignKeyId = std::array<uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId keyId{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  std::array<uint8_t, 2> algorithm{};  // "ED" prehashed, "Ed" legacy
  MinisignKeyId keyId{};
  std::array<uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> globalSignature{};
};

// Which check a signature failed, in the order they are made.
enum class SignatureCheck {
  Passed,
  Missing,           // no signature file could be fetched (the caller's finding)
  TooLarge,          // more than kMaxSignatureFileBytes
  Format,            // not a minisign signature file
  LegacyAlgorithm,   // "Ed": not prehashed, refused
  Algorithm,         // another algorithm
  KeyId,             // made with another key
  TrustedComment,    // the global signature over signature and trusted comment fails
  Version,           // the trusted comment lacks version:<version>
  PackageSignature,  // the package is not the one that was signed
};

struct SignatureVerdict {
  SignatureCheck check = SignatureCheck::Passed;
  std::string detail;  // what was found, for the log (ASCII or UTF-8)

  bool Passed() const { return check == SignatureCheck::Passed; }
};

// The check's name as the log says it: "key id", "trusted comment", "version", ...
const char* SignatureCheckName(SignatureCheck check);
// One line for the log's Error line: "package signature: <check>: <detail>".
std::string DescribeVerdict(const SignatureVerdict& verdict);

// The key id as minisign prints it: up to 16 upper-case hexadecimal digits, no leading zeros.
std::string MinisignKeyIdText(const MinisignKeyId& keyId);

// A public key from the text of a .pub file (comment lines are skipped) or its base64 line
// alone. False with a reason when it is not an Ed25519 minisign key.
bool ParseMinisignPublicKey(std::string_view text, MinisignPublicKey& key, std::string& error);

// The four lines of a .minisig (LF or CR LF; nothing but white space after them). Checks the
// size and the form only: the verdict is Passed, TooLarge or Format.
SignatureVerdict ParseMinisignSignature(std::string_view text, MinisignSignature& signature);

// BLAKE2b-512, fed piece by piece.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void Update(const void* data, size_t length);
  // The digest of everything fed so far; the hasher starts again empty afterwards.
  std::array<uint8_t, 64> Final();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Ed25519 signature check (RFC 8032, pure form) of `message` with a raw 32-byte key.
bool Ed25519Verify(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 64>& signature,
                   std::string_view message);

// Everything that can be checked before the package arrives: algorithm, key id, the trusted
// comment's signature and the version token.
SignatureVerdict CheckSignatureHeader(const MinisignPublicKey& key,
                                      const MinisignSignature& signature,
                                      std::string_view version);

// The package check proper: the signature over the package's BLAKE2b-512 digest.
SignatureVerdict CheckPackageDigest(const MinisignPublicKey& key,
                                    const MinisignSignature& signature,
                                    const std::array<uint8_t, 64>& digest);

// The whole verification of one package, in the order a download needs it.
class PackageSignatureVerifier {
 public:
  explicit PackageSignatureVerifier(const MinisignPublicKey& key);

  // Reads the .minisig text and makes every check that needs no package byte. `version` is the
  // version the service announced (UTF-8); an empty one never matches.
  SignatureVerdict Begin(std::string_view signatureText, std::string_view version);
  // The package's bytes, in order, as they arrive.
  void Update(const void* data, size_t length) { hasher_.Update(data, length); }
  // The package starts over from its first byte (a download that could not resume): what was
  // fed so far is forgotten; the signature read by Begin stays.
  void RestartPackage() { hasher_.Final(); }
  // After the last byte: the signature over the digest. Fails unless Begin passed.
  SignatureVerdict Finish();

 private:
  MinisignPublicKey key_;
  MinisignSignature signature_;
  bool begun_ = false;
  Blake2b512 hasher_;
};
