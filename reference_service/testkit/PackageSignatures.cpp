/*
 * Signs test packages with the development key through SignPackage, then has the minisign command
 * check each new signature against the development public key before reporting success.
 * SignCatalogue reads catalogue.json and signs each listed file once for all of its versions.
 * MakeKeyPair creates an unrelated key pair in a folder.
 */
#include "reference_service/testkit/PackageSignatures.h"

#include <fstream>
#include <sstream>

#include "reference_service/Catalogue.h"
#include "reference_service/PackageSigning.h"

namespace cloudservice::testkit {

namespace fs = std::filesystem;

CommandResult MinisignVerify(const fs::path& package, const fs::path& signature,
                             const fs::path& publicKey) {
  // An empty publicKey selects the development key, which is how SignWithDevelopmentKey checks its
  // own output.
  fs::path key = publicKey.empty() ? DevelopmentPublicKey() : publicKey;
  return RunCommand({"minisign", "-V", "-p", key.string(), "-m", package.string(), "-x",
                     signature.string()});
}

bool SignWithDevelopmentKey(const fs::path& package, const std::string& version,
                            std::string& error) {
  if (!SignPackage(package, version, DevelopmentSecretKey(), error)) return false;
  CommandResult check = MinisignVerify(package, SignatureFileOf(package));
  if (check.exitCode != 0) {
    error = "minisign -V refuses the signature it made for " + package.string() + ": " +
            check.output + check.errors;
    return false;
  }
  return true;
}

bool SignCatalogue(const fs::path& root, std::string& error) {
  std::ifstream in(root / "catalogue.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto catalogue = Catalogue::Parse(text.str(), error);
  if (!catalogue) return false;
  for (const auto& [file, versions] : catalogue->VersionsByFile()) {
    std::string tokens;
    // The first version stands bare and each further one is preceded by " version:", so {"1.2",
    // "1.3"} becomes "1.2 version:1.3".
    for (const std::string& version : versions) tokens += (tokens.empty() ? "" : " version:") + version;
    // Stops at the first failing package; packages signed before it keep their new signatures.
    if (!SignWithDevelopmentKey(root / file, tokens, error)) return false;
  }
  return true;
}

bool MakeKeyPair(const fs::path& folder, fs::path& publicKey, fs::path& secretKey,
                 std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  publicKey = folder / "other.pub";
  secretKey = folder / "other.key";
  fs::remove(publicKey, ec);
  fs::remove(secretKey, ec);
  // -W makes the secret key without a password. The old files were removed above, so each call
  // starts a new pair.
  CommandResult made = RunCommand({"minisign", "-G", "-W", "-p", publicKey.string(), "-s",
                                   secretKey.string()});
  if (made.exitCode != 0) {
    error = "minisign -G failed: " + made.output + made.errors;
    return false;
  }
  return true;
}

}  // namespace cloudservice::testkit
