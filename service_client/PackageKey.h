// The vendor's package key built into the installer: the minisign public key whose signatures
// the installer accepts (cmake -DQV_PACKAGE_KEY=FILE; without it the tree's development key,
// keys/development.pub, whose secret key is in the tree for the tests and the demo only).
#pragma once
#include <string>

#include "service_client/PackageSignature.h"

const MinisignPublicKey& BuiltInPackageKey();
// True when the build took the tree's development key.
bool BuiltInPackageKeyIsDevelopment();
// The key id as minisign prints it, followed by " (development key)" for the development key.
std::string BuiltInPackageKeyText();
