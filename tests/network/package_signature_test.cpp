// The package signature check against the reference tool: signatures made by Debian's minisign
// with the tree's development key (and a second key made at test time), damaged in the ways a
// network or a careless operator damages them. Each case is fed both to `minisign -V` and to
// the installer's verifier: whatever minisign rejects, the installer rejects too, and the
// verdict names the check that failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "reference_service/PackageSigning.h"
#include "reference_service/testkit/PackageSignatures.h"
#include "reference_service/testkit/TempFolder.h"
#include "service_client/PackageKey.h"
#include "service_client/PackageSignature.h"

namespace {

namespace fs = std::filesystem;
using cloudservice::DevelopmentPublicKey;
using cloudservice::DevelopmentSecretKey;
using cloudservice::RunMinisignSign;
using cloudservice::testkit::MinisignVerify;

constexpr char kVersion[] = "1.2.4.0";

// Reads the whole file as bytes, so a CR LF or a NUL reaches the caller unchanged.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncates first, so writing a shorter text leaves none of the file's earlier bytes behind.
void WriteAll(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// EXPECT instead of ASSERT lets a parse failure report its error while the test goes on with
// whatever the key holds.
MinisignPublicKey DevelopmentKey() {
  MinisignPublicKey key;
  std::string error;
  EXPECT_TRUE(ParseMinisignPublicKey(ReadAll(DevelopmentPublicKey()), key, error)) << error;
  return key;
}

// The lines of a .minisig, to damage one of them.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  // Every line, the last included, ends in "\n".
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// One base64 character of a line changed to another valid one.
std::string FlipBase64At(std::string line, size_t at) {
  // 'A' turns into 'B' and every other character into 'A', so the character changes and stays in
  // the base64 alphabet; at has to fall inside the line.
  line[at] = line[at] == 'A' ? 'B' : 'A';
  return line;
}

// Each test gets a package of 307217 seeded random bytes and, under "other", a second key pair
// whose signatures the development key must refuse.
class PackageSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = fs::path(folder_.Path()) / "qvClient.7z";
    std::mt19937 random(22);
    std::string bytes(300 * 1024 + 17, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    WriteAll(package_, bytes);
    std::string error;
    ASSERT_TRUE(cloudservice::testkit::MakeKeyPair(fs::path(folder_.Path()) / "other", otherPub_, otherKey_,
                                                    error)) << error;
  }

  // A signature of the package by minisign; `switches` as for minisign -S.
  std::string Sign(const std::string& trustedComment, const fs::path& key,
                   const std::string& switches = "") {
    // Every call overwrites the same made.minisig, so each signature has to be read back before
    // the next one is made.
    fs::path signature = fs::path(folder_.Path()) / "made.minisig";
    std::string error;
    EXPECT_TRUE(RunMinisignSign(package_, signature, trustedComment, key, switches, error)) << error;
    return ReadAll(signature);
  }
  std::string SignDevelopment(const std::string& trustedComment = std::string("version:") + kVersion) {
    return Sign(trustedComment, DevelopmentSecretKey());
  }

  cloudservice::testkit::TempFolder folder_;
  fs::path package_;
  fs::path otherPub_, otherKey_;
};

// The installer's verdict over a package file fed in uneven pieces, as a download feeds it.
SignatureVerdict VerifyAsDownloaded(const std::string& signature, const std::string& package,
                                    const std::string& version) {
  // Begin checks the signature text before any package byte; when it fails, its verdict is
  // returned and no Update or Finish follows.
  PackageSignatureVerifier verifier(DevelopmentKey());
  SignatureVerdict verdict = verifier.Begin(signature, version);
  if (!verdict.Passed()) return verdict;
  size_t at = 0, piece = 1;
  while (at < package.size()) {
    // The last piece is clipped to what remains: with 307217 bytes the first eleven pieces add up
    // to 132854, so the twelfth carries only the final 174363 bytes.
    size_t length = std::min(piece, package.size() - at);
    verifier.Update(package.data() + at, length);
    at += length;
    piece = piece * 3 + 1;  // 1, 4, 13, ... bytes: pieces that cut BLAKE2b's blocks anywhere
  }
  return verifier.Finish();
}

TEST_F(PackageSignatureTest, EveryDamageMinisignRejectsTheInstallerRejectsAndNamesTheCheck) {
  const std::string original = ReadAll(package_);
  struct Case {
    const char* name;
    std::function<std::string()> signature;     // the .minisig text
    std::function<std::string(std::string)> package;  // the package as it arrives; empty: as signed
    std::string version = kVersion;             // what the service announces
    bool minisignAccepts;                       // with the development key
    SignatureCheck expected;
  };
  // minisignAccepts and expected are separate because the installer refuses more than minisign: a
  // missing or different version, and legacy signatures that minisign still accepts.
  std::vector<Case> cases = {
      {"signed and matching", [&] { return SignDevelopment(); }, {}, kVersion, true,
       SignatureCheck::Passed},
      {"version among other tokens", [&] { return SignDevelopment("file:qvClient.7z version:1.2.4.0 hashed"); },
       {}, kVersion, true, SignatureCheck::Passed},
      {"CR LF line ends", [&] { std::string s = SignDevelopment(), out;
                                // Every "\n", the final one too, becomes "\r\n"; the installer has
                                // to accept the file as before.
                                for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
                                return out; },
       {}, kVersion, true, SignatureCheck::Passed},
      {"another key", [&] { return Sign(std::string("version:") + kVersion, otherKey_); }, {},
       kVersion, false, SignatureCheck::KeyId},
      {"trusted comment without the version", [&] { return SignDevelopment("file:qvClient.7z"); }, {},
       kVersion, true, SignatureCheck::Version},
      {"trusted comment with another version", [&] { return SignDevelopment("version:1.2.3.0"); }, {},
       kVersion, true, SignatureCheck::Version},
      {"version that only begins like it", [&] { return SignDevelopment("version:1.2.4.01"); }, {},
       kVersion, true, SignatureCheck::Version},
      {"version token inside another", [&] { return SignDevelopment("myversion:1.2.4.0"); }, {},
       kVersion, true, SignatureCheck::Version},
      {"no version announced", [&] { return SignDevelopment("version:"); }, {}, "", true,
       SignatureCheck::Version},
      {"package changed after signing, same size", [&] { return SignDevelopment(); },
       [](std::string p) { p[p.size() / 2] ^= 0x01; return p; }, kVersion, false,
       SignatureCheck::PackageSignature},
      {"package cut short", [&] { return SignDevelopment(); },
       [](std::string p) { p.pop_back(); return p; }, kVersion, false,
       SignatureCheck::PackageSignature},
      {"trusted comment edited to the announced version",
       [&] { auto lines = SplitLines(SignDevelopment("version:1.2.3.0"));
             // Only the trusted comment text changes; the global signature still covers the old
             // comment, so both verifiers must refuse it.
             lines[2] = "trusted comment: version:1.2.4.0";
             return JoinLines(lines); },
       {}, kVersion, false, SignatureCheck::TrustedComment},
      {"signature bytes damaged", [&] { auto lines = SplitLines(SignDevelopment());
                                        // minisign's global signature covers the signature bytes
                                        // together with the trusted comment, which is why this
                                        // case and the global signature case expect TrustedComment
                                        // rather than PackageSignature.
                                        lines[1] = FlipBase64At(lines[1], 40);
                                        return JoinLines(lines); },
       {}, kVersion, false, SignatureCheck::TrustedComment},
      {"key id damaged", [&] { auto lines = SplitLines(SignDevelopment());
                               // The signature line decodes to 2 algorithm bytes, then the 8-byte
                               // key id; character 5 carries bits of bytes 3 and 4, so only the
                               // key id changes.
                               lines[1] = FlipBase64At(lines[1], 5);
                               return JoinLines(lines); },
       {}, kVersion, false, SignatureCheck::KeyId},
      {"global signature damaged", [&] { auto lines = SplitLines(SignDevelopment());
                                         lines[3] = FlipBase64At(lines[3], 10);
                                         return JoinLines(lines); },
       {}, kVersion, false, SignatureCheck::TrustedComment},
      {"signature line not base64", [&] { auto lines = SplitLines(SignDevelopment());
                                          // '*' is outside the base64 alphabet, so the line cannot
                                          // be decoded at all.
                                          lines[1][20] = '*';
                                          return JoinLines(lines); },
       {}, kVersion, false, SignatureCheck::Format},
      {"cut after two lines", [&] { auto lines = SplitLines(SignDevelopment());
                                    // Only the untrusted comment and the signature line remain,
                                    // without the trusted comment or the global signature.
                                    lines.resize(2);
                                    return JoinLines(lines); },
       {}, kVersion, false, SignatureCheck::Format},
      {"empty file", [] { return std::string(); }, {}, kVersion, false, SignatureCheck::Format},
      {"an error page instead", [] { return std::string("<html><body>404 Not Found</body></html>\n"); },
       {}, kVersion, false, SignatureCheck::Format},
      {"larger than 4 KiB", [&] { auto lines = SplitLines(SignDevelopment());
                                  // A 4100-character untrusted comment alone pushes the file past
                                  // 4096 bytes.
                                  lines[0] = "untrusted comment: " + std::string(4100, 'x');
                                  return JoinLines(lines); },
       {}, kVersion, false, SignatureCheck::TooLarge},
      {"legacy signature (minisign -l)",
       [&] { return Sign(std::string("version:") + kVersion, DevelopmentSecretKey(), "-l"); }, {},
       kVersion, true, SignatureCheck::LegacyAlgorithm},
  };
  // Each case restores the package first, because its signature lambda runs minisign on package_,
  // which the previous case may have left damaged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(package_, original);
    std::string signature = c.signature();
    std::string package = c.package ? c.package(original) : original;
    fs::path signatureFile = fs::path(folder_.Path()) / "case.minisig";
    WriteAll(signatureFile, signature);
    // The damaged package then replaces it, so minisign -V checks the same bytes the installer's
    // verifier gets.
    WriteAll(package_, package);

    auto reference = MinisignVerify(package_, signatureFile);
    // An exit code of 0 is minisign's acceptance.
    EXPECT_EQ(reference.exitCode == 0, c.minisignAccepts) << reference.output << reference.errors;

    SignatureVerdict verdict = VerifyAsDownloaded(signature, package, c.version);
    EXPECT_EQ(verdict.check, c.expected) << DescribeVerdict(verdict);
    // Only this direction is required: the installer may refuse what minisign accepts, never the
    // reverse.
    if (reference.exitCode != 0) {
      EXPECT_FALSE(verdict.Passed()) << "minisign rejects it";
    }
    if (!verdict.Passed()) {
      // Every refusal has to carry a detail for the log.
      EXPECT_FALSE(verdict.detail.empty());
    }
  }
}

TEST_F(PackageSignatureTest, FailuresNameTheirCheckForTheLog) {
  struct Case {
    SignatureCheck check;
    const char* named;
  } cases[] = {
      {SignatureCheck::KeyId, "package signature: key id: signed by "},
      {SignatureCheck::Version, "package signature: version: \"version:1.2.3.0\" lacks version:1.2.4.0"},
      {SignatureCheck::LegacyAlgorithm, "package signature: legacy signature refused: "},
  };
  std::string another = Sign("version:1.2.4.0", otherKey_);
  std::string otherVersion = SignDevelopment("version:1.2.3.0");
  std::string legacy = Sign("version:1.2.4.0", DevelopmentSecretKey(), "-l");
  // The signature texts pair with cases by index.
  const std::string* texts[] = {&another, &otherVersion, &legacy};
  for (size_t i = 0; i < std::size(cases); ++i) {
    PackageSignatureVerifier verifier(DevelopmentKey());
    SignatureVerdict verdict = verifier.Begin(*texts[i], kVersion);
    EXPECT_EQ(verdict.check, cases[i].check);
    // rfind(prefix, 0) == 0 holds only when the description starts with that prefix.
    EXPECT_EQ(DescribeVerdict(verdict).rfind(cases[i].named, 0), 0u) << DescribeVerdict(verdict);
  }
  // What the signature file says reaches the log as one line of printable text.
  {
    PackageSignatureVerifier verifier(DevelopmentKey());
    std::string described =
        DescribeVerdict(verifier.Begin(SignDevelopment("version:1.2.3.0 \xE7\x89\x88\tend"), kVersion));
    EXPECT_NE(described.find("\"version:1.2.3.0 \\xE7\\x89\\x88\\x09end\" lacks version:1.2.4.0"),
              std::string::npos) << described;
  }
  // The key ids appear as minisign prints them, so an operator can compare them with the .pub.
  MinisignPublicKey other;
  std::string error;
  ASSERT_TRUE(ParseMinisignPublicKey(ReadAll(otherPub_), other, error)) << error;
  PackageSignatureVerifier verifier(DevelopmentKey());
  std::string described = DescribeVerdict(verifier.Begin(another, kVersion));
  // Both ids must appear: the one the signature names and the one the installer expected.
  EXPECT_NE(described.find(MinisignKeyIdText(other.keyId)), std::string::npos) << described;
  EXPECT_NE(described.find(MinisignKeyIdText(DevelopmentKey().keyId)), std::string::npos) << described;
}

// RestartPackage must drop the half package and the 23 foreign bytes hashed so far while keeping
// the signature Begin accepted; only then does the full package that follows pass.
TEST_F(PackageSignatureTest, ADownloadThatStartsOverIsCheckedOnWhatItFinallyHolds) {
  const std::string package = ReadAll(package_);
  PackageSignatureVerifier verifier(DevelopmentKey());
  ASSERT_TRUE(verifier.Begin(SignDevelopment(), kVersion).Passed());
  verifier.Update(package.data(), package.size() / 2);
  verifier.Update("bytes of another answer", 23);
  verifier.RestartPackage();
  verifier.Update(package.data(), package.size());
  EXPECT_TRUE(verifier.Finish().Passed());
}

TEST_F(PackageSignatureTest, ThePackageIsNeverTakenWithoutASignatureReadFirst) {
  PackageSignatureVerifier verifier(DevelopmentKey());
  std::string package = ReadAll(package_);
  // No Begin has run, so the hashed package has no signature to match and Finish must refuse.
  verifier.Update(package.data(), package.size());
  EXPECT_FALSE(verifier.Finish().Passed());
  // Nor after a refused one.
  EXPECT_FALSE(verifier.Begin(SignDevelopment("version:9"), kVersion).Passed());
  verifier.Update(package.data(), package.size());
  EXPECT_FALSE(verifier.Finish().Passed());
}

TEST(PackageKeyTest, KeyIdsReadAsMinisignPrintsThem) {
  // minisign writes the key id into the .pub's comment line: "minisign public key <ID>".
  cloudservice::testkit::TempFolder folder;
  fs::path pub, key;
  std::string error;
  ASSERT_TRUE(cloudservice::testkit::MakeKeyPair(fs::path(folder.Path()), pub, key, error)) << error;
  for (const fs::path& file : {DevelopmentPublicKey(), pub}) {
    std::string text = ReadAll(file);
    MinisignPublicKey parsed;
    ASSERT_TRUE(ParseMinisignPublicKey(text, parsed, error)) << error;
    std::string firstLine = text.substr(0, text.find('\n'));
    // The comment line has to read exactly as minisign writes it, followed by the id as
    // MinisignKeyIdText prints it.
    EXPECT_EQ(firstLine, "untrusted comment: minisign public key " + MinisignKeyIdText(parsed.keyId));
    // The base64 line alone reads the same.
    MinisignPublicKey alone;
    // SplitLines(text)[1] is the key line without its comment; it has to give the same key bytes.
    ASSERT_TRUE(ParseMinisignPublicKey(SplitLines(text)[1], alone, error)) << error;
    EXPECT_EQ(alone.key, parsed.key);
  }
  // Ids with leading zeros, as minisign printed them ("minisign public key F23987C46484D51").
  EXPECT_EQ(MinisignKeyIdText({0x51, 0x4D, 0x48, 0x46, 0x7C, 0x98, 0x23, 0x0F}), "F23987C46484D51");
  // With the top byte zero the text shrinks to 14 digits, and an empty id prints "0".
  EXPECT_EQ(MinisignKeyIdText({0x51, 0x4D, 0x48, 0x46, 0x7C, 0x98, 0x23, 0x00}), "23987C46484D51");
  EXPECT_EQ(MinisignKeyIdText({}), "0");
  // The installer built from this tree carries the development key and says so.
  EXPECT_EQ(BuiltInPackageKey().keyId, DevelopmentKey().keyId);
  EXPECT_EQ(BuiltInPackageKey().key, DevelopmentKey().key);
  EXPECT_TRUE(BuiltInPackageKeyIsDevelopment());
  EXPECT_EQ(BuiltInPackageKeyText(), MinisignKeyIdText(DevelopmentKey().keyId) + " (development key)");
}

TEST(PackageKeyTest, WhatIsNotAnEd25519MinisignKeyIsRefusedWithAReason) {
  const std::string good = SplitLines(ReadAll(DevelopmentPublicKey()))[1];
  std::string otherAlgorithm = good;
  otherAlgorithm[1] = 'X';  // "RX..." decodes to another algorithm than "Ed"
  const char* cases[] = {"", "untrusted comment: only a comment\n", "RWQ=",
                         "not base64 at all, but long enough to look like a key line!!"};
  std::vector<std::string> texts(std::begin(cases), std::end(cases));
  texts.push_back(otherAlgorithm);
  // 52 characters are too few for the whole base64 key line.
  texts.push_back(good.substr(0, 52));         // cut short
  // A second key line makes the text ambiguous, so it is refused rather than read up to its first
  // key.
  texts.push_back(good + "\n" + good + "\n");  // two key lines
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    MinisignPublicKey key;
    std::string error;
    EXPECT_FALSE(ParseMinisignPublicKey(text, key, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
