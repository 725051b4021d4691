// Signing client packages the way an operator does, with Debian's minisign program:
//
//   minisign -S -s KEY -m PACKAGE -t "version:VERSION"      ->  PACKAGE.minisig
//
// The installer installs only packages whose signature names its built-in key and whose trusted
// comment holds version:<the version the install info announces>. The key must be one made with
// `minisign -G -W` (no password): nothing here answers a password prompt. The tree's
// development key (keys/development.key) signs the demo's and the tests' packages; it is public
// and must never sign a package that real users install.
#pragma once
#include <filesystem>
#include <string>

namespace cloudservice {

// The tree's development key pair, as the build found it.
std::filesystem::path DevelopmentSecretKey();
std::filesystem::path DevelopmentPublicKey();

// `<package>.minisig`, the signature's place beside a package (and its address beside the
// package's address).
std::filesystem::path SignatureFileOf(const std::filesystem::path& package);

// Signs `package` with `secretKey` for `version` (trusted comment "version:<version>"), writing
// the signature beside it. False with minisign's own words when it failed.
bool SignPackage(const std::filesystem::path& package, const std::string& version,
                 const std::filesystem::path& secretKey, std::string& error);

// The same with any trusted comment and extra minisign switches (tests make odd signatures with
// it: "-l" for the legacy form). The signature goes to `signature`.
bool RunMinisignSign(const std::filesystem::path& package, const std::filesystem::path& signature,
                     const std::string& trustedComment, const std::filesystem::path& secretKey,
                     const std::string& extraSwitches, std::string& error);

}  // namespace cloudservice
