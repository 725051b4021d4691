// Test kit: package signatures made by the reference tool, Debian's minisign, and checked by it.
// Every signature the kit makes is verified with `minisign -V -p keys/development.pub` before it
// is handed back, so a test never relies on a signature the reference tool would not accept.
//
//   ASSERT_TRUE(SignCatalogue(root, error)) << error;   // after writing catalogue.json
#pragma once
#include <filesystem>
#include <string>

#include "reference_service/testkit/CloudServiceProcess.h"

namespace cloudservice::testkit {

// `minisign -V -p publicKey -m package -x signature`: exit code 0 when the reference tool
// accepts the signature. publicKey defaults to the development key.
CommandResult MinisignVerify(const std::filesystem::path& package,
                             const std::filesystem::path& signature,
                             const std::filesystem::path& publicKey = {});

// Signs `package` with the development key for `version` ("version:<version>"), writes
// <package>.minisig and checks it with minisign -V. False with the reason.
bool SignWithDevelopmentKey(const std::filesystem::path& package, const std::string& version,
                            std::string& error);

// Signs every package catalogue.json in `root` names, with the development key, for each
// version it is offered as (a file offered as two versions carries both tokens).
bool SignCatalogue(const std::filesystem::path& root, std::string& error);

// A fresh key pair made with `minisign -G -W` in `folder` (another vendor's key): paths of the
// .pub and .key files, false with the reason.
bool MakeKeyPair(const std::filesystem::path& folder, std::filesystem::path& publicKey,
                 std::filesystem::path& secretKey, std::string& error);

}  // namespace cloudservice::testkit
