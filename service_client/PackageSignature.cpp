/*
 * Reads minisign key and signature files and verifies a package against them with OpenSSL. Small
 * strict helpers (base64, line splitting, token search, escaping for the log) serve
 * ParseMinisignPublicKey and ParseMinisignSignature, which check form only. CheckSignatureHeader
 * then checks the algorithm, the key id, the trusted comment's signature and the version token,
 * and CheckPackageDigest checks the Ed25519 signature over a BLAKE2b-512 digest.
 * PackageSignatureVerifier runs these in download order: Begin parses and checks the header,
 * Update feeds the hasher, and Finish checks the digest, failing unless Begin passed. A failure
 * returns the first check that failed, with a detail for the log.
 */
#include "service_client/PackageSignature.h"

#include <openssl/evp.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kVersionToken = "version:";

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Strict base64 (RFC 4648 alphabet, "=" padding to a multiple of four); nullopt otherwise.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  // A length that is not a multiple of four is refused outright, so "QQ" fails while "QQ=="
  // passes.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // At most two '=' are stripped; any other '=' reaches the alphabet lookup, which does not
  // contain it, and the text is refused.
  size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int held = 0;
  for (char c : text.substr(0, text.size() - padding)) {
    size_t value = kBase64Alphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    // Bits pile up in one word and a byte leaves whenever eight are held. For "QQ==" the two 16s
    // give 1040, and 1040 >> 4 is 65, the byte 'A'; 4 bits stay held.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    held += 6;
    // Bits shifted out of the top of the 32-bit word are never read again; only the held bits
    // below the emitted byte matter.
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> held));
    }
  }
  // The bits left over by padding must be zero, so that one text means one byte string.
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
  // For "QR==" the held bits are 1041 & 15 = 1, which is not zero, so the text is refused.
  return bytes;
}

template <size_t N>
void CopyOut(const std::vector<uint8_t>& bytes, size_t from, std::array<uint8_t, N>& out) {
  // The caller must have checked that from + N fits in bytes; the parsers check the exact decoded
  // sizes before copying.
  std::memcpy(out.data(), bytes.data() + from, N);
}

// Lines split at LF with a CR before the LF dropped.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final LF adds no empty line, so "a\nb\n" gives two lines, while "a\n\nb" gives three with an
  // empty middle one.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

bool IsBlank(std::string_view line) {
  // An empty line counts as blank too.
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

SignatureVerdict Fail(SignatureCheck check, std::string detail) {
  return SignatureVerdict{check, std::move(detail)};
}

bool HasToken(std::string_view text, std::string_view token) {
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) return false;
    size_t end = text.find_first_of(" \t", start);
    // With no later separator, end is npos and substr runs to the end of the text.
    if (text.substr(start, end - start) == token) return true;
    at = end == std::string_view::npos ? text.size() : end;
  }
  return false;
}

// Text from the signature file as the log may show it: printable ASCII, other bytes as \xNN,
// at most `limit` bytes of the original (a trusted comment is the signer's, or an attacker's).
std::string Printable(std::string_view bytes, size_t limit = 120) {
  static const char* kHex = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes.substr(0, limit)) {
    // The backslash is escaped as well, so "\x" in the log always starts an escaped byte; a line
    // feed comes out as \x0A.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      text += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
  }
  // "..." marks only text that was cut at the limit.
  return bytes.size() > limit ? text + "..." : text;
}

}  // namespace

const char* SignatureCheckName(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::Passed: return "passed";
    case SignatureCheck::Missing: return "signature file missing";
    case SignatureCheck::TooLarge: return "signature file too large";
    case SignatureCheck::Format: return "signature file unreadable";
    case SignatureCheck::LegacyAlgorithm: return "legacy signature refused";
    case SignatureCheck::Algorithm: return "signature algorithm";
    case SignatureCheck::KeyId: return "key id";
    case SignatureCheck::TrustedComment: return "trusted comment";
    case SignatureCheck::Version: return "version";
    case SignatureCheck::PackageSignature: return "package signature";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown";
}

std::string DescribeVerdict(const SignatureVerdict& verdict) {
  std::string line = std::string("package signature: ") + SignatureCheckName(verdict.check);
  if (!verdict.detail.empty()) line += ": " + verdict.detail;
  return line;
}

std::string MinisignKeyIdText(const MinisignKeyId& keyId) {
  static const char* kHex = "0123456789ABCDEF";
  std::string text;
  // Bytes are printed from the last to the first, so the little-endian number reads in the usual
  // order; bytes 01 00 00 00 00 00 00 00 print as "0000000000000001" and then "1".
  for (size_t i = keyId.size(); i-- > 0;) {
    text += kHex[keyId[i] >> 4];
    text += kHex[keyId[i] & 15];
  }
  // minisign prints the number without leading zeros.
  size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

bool ParseMinisignPublicKey(std::string_view text, MinisignPublicKey& key, std::string& error) {
  std::optional<std::string_view> keyLine;
  for (std::string_view line : Lines(text)) {
    // Every other line is taken as the key line, so a bare base64 line with no comment also
    // parses.
    if (IsBlank(line) || line.starts_with(kUntrustedPrefix)) continue;
    if (keyLine) {
      error = "more than one key line";
      return false;
    }
    keyLine = line;
  }
  auto bytes = keyLine ? DecodeBase64(*keyLine) : std::nullopt;
  // 42 bytes are the two algorithm bytes, the 8-byte key id and the 32-byte public key.
  if (!bytes || bytes->size() != 42) {
    error = "not a minisign public key (a base64 line of 42 bytes)";
    return false;
  }
  // Public keys carry "Ed"; the prehashed "ED" marker belongs to signatures only.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    error = "not an Ed25519 minisign key";
    return false;
  }
  CopyOut(*bytes, 2, key.keyId);
  CopyOut(*bytes, 10, key.key);
  return true;
}

SignatureVerdict ParseMinisignSignature(std::string_view text, MinisignSignature& signature) {
  if (text.size() > kMaxSignatureFileBytes) {
    return Fail(SignatureCheck::TooLarge, "more than " + std::to_string(kMaxSignatureFileBytes) +
                                              " bytes");
  }
  // Blank lines at the end are dropped, so a final newline or trailing white space is accepted;
  // blank lines between the four still count.
  std::vector<std::string_view> lines = Lines(text);
  while (!lines.empty() && IsBlank(lines.back())) lines.pop_back();
  if (lines.size() != 4) {
    return Fail(SignatureCheck::Format, std::to_string(lines.size()) + " lines, not 4");
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return Fail(SignatureCheck::Format, "no untrusted comment line");
  }
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return Fail(SignatureCheck::Format, "no trusted comment line");
  }
  auto head = DecodeBase64(lines[1]);
  // 74 bytes are the two algorithm bytes, the 8-byte key id and the 64-byte signature.
  if (!head || head->size() != 74) {
    return Fail(SignatureCheck::Format, "signature line is not base64 of 74 bytes");
  }
  auto global = DecodeBase64(lines[3]);
  if (!global || global->size() != 64) {
    return Fail(SignatureCheck::Format, "global signature line is not base64 of 64 bytes");
  }
  CopyOut(*head, 0, signature.algorithm);
  CopyOut(*head, 2, signature.keyId);
  CopyOut(*head, 10, signature.signature);
  // The comment is kept byte for byte after the prefix (only a CR before LF was removed), because
  // the global signature covers exactly these bytes.
  signature.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  CopyOut(*global, 0, signature.globalSignature);
  // The default verdict is Passed with an empty detail.
  return {};
}

struct Blake2b512::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
  // Re-initialising the same context for BLAKE2b-512 discards whatever it held; Final relies on
  // this.
  void Start() { EVP_DigestInit_ex(md, EVP_blake2b512(), nullptr); }
};

Blake2b512::Blake2b512() : context_(std::make_unique<Context>()) { context_->Start(); }

Blake2b512::~Blake2b512() = default;

void Blake2b512::Update(const void* data, size_t length) {
  // Nothing is passed to OpenSSL for an empty piece.
  if (length > 0) EVP_DigestUpdate(context_->md, data, length);
}

std::array<uint8_t, 64> Blake2b512::Final() {
  std::array<uint8_t, 64> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest.data(), &length);
  // The hasher is started again, so the next Update begins a new message; RestartPackage relies on
  // this.
  context_->Start();
  return digest;
}

bool Ed25519Verify(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 64>& signature,
                   std::string_view message) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // Ed25519 is used in its one-shot form with no separate digest, hence the null digest in the
  // init and the single EVP_DigestVerify call. The checks run only when both objects were made,
  // and both are freed on every path below.
  bool verified = pkey != nullptr && md != nullptr &&
                  EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, pkey) == 1 &&
                  EVP_DigestVerify(md, signature.data(), signature.size(),
                                   reinterpret_cast<const unsigned char*>(message.data()),
                                   message.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(pkey);
  return verified;
}

SignatureVerdict CheckSignatureHeader(const MinisignPublicKey& key,
                                      const MinisignSignature& signature,
                                      std::string_view version) {
  // The legacy marker is tested before the general mismatch so that such files get their own
  // reason in the log.
  if (signature.algorithm == std::array<uint8_t, 2>{'E', 'd'}) {
    return Fail(SignatureCheck::LegacyAlgorithm,
                "\"Ed\" signs the whole package, not its BLAKE2b-512 digest; sign without -l");
  }
  if (signature.algorithm != std::array<uint8_t, 2>{'E', 'D'}) {
    std::string_view algorithm(reinterpret_cast<const char*>(signature.algorithm.data()), 2);
    return Fail(SignatureCheck::Algorithm, "\"" + Printable(algorithm) + "\"");
  }
  if (signature.keyId != key.keyId) {
    return Fail(SignatureCheck::KeyId, "signed by " + MinisignKeyIdText(signature.keyId) +
                                           ", the installer trusts " +
                                           MinisignKeyIdText(key.keyId));
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment.
  std::string covered(signature.signature.begin(), signature.signature.end());
  covered += signature.trustedComment;
  if (!Ed25519Verify(key.key, signature.globalSignature, covered)) {
    return Fail(SignatureCheck::TrustedComment, "its signature does not verify");
  }
  // An empty version fails here before any search, so it can never match a bare "version:" token.
  if (version.empty() || !HasToken(signature.trustedComment,
                                   std::string(kVersionToken) + std::string(version))) {
    return Fail(SignatureCheck::Version, "\"" + Printable(signature.trustedComment) + "\" lacks " +
                                             std::string(kVersionToken) + Printable(version));
  }
  return {};
}

SignatureVerdict CheckPackageDigest(const MinisignPublicKey& key,
                                    const MinisignSignature& signature,
                                    const std::array<uint8_t, 64>& digest) {
  // The signed message is the 64 digest bytes, not the package bytes.
  std::string_view message(reinterpret_cast<const char*>(digest.data()), digest.size());
  if (!Ed25519Verify(key.key, signature.signature, message)) {
    return Fail(SignatureCheck::PackageSignature,
                "the package's BLAKE2b-512 digest does not match the signature");
  }
  return {};
}

PackageSignatureVerifier::PackageSignatureVerifier(const MinisignPublicKey& key) : key_(key) {}

SignatureVerdict PackageSignatureVerifier::Begin(std::string_view signatureText,
                                                 std::string_view version) {
  // The flag is cleared first, so a failing Begin after an earlier passing one leaves Finish
  // failing.
  begun_ = false;
  SignatureVerdict verdict = ParseMinisignSignature(signatureText, signature_);
  // The header is checked only after the parse passed, so the verdict names the first failure.
  if (verdict.Passed()) verdict = CheckSignatureHeader(key_, signature_, version);
  begun_ = verdict.Passed();
  return verdict;
}

SignatureVerdict PackageSignatureVerifier::Finish() {
  // The digest is taken before the flag test so the hasher is emptied in every case and is ready
  // for the next package.
  std::array<uint8_t, 64> digest = hasher_.Final();
  if (!begun_) return Fail(SignatureCheck::Format, "no signature was read before the package");
  return CheckPackageDigest(key_, signature_, digest);
}
