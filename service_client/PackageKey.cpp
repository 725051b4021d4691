#include "service_client/PackageKey.h"

#include <cstdio>
#include <cstdlib>

// Written by the build from the key file it was given (PackageKeyData.cpp.in).
extern const char kBuiltInPackageKeyLine[];
extern const bool kBuiltInPackageKeyIsDevelopment;

const MinisignPublicKey& BuiltInPackageKey() {
  static const MinisignPublicKey key = [] {
    MinisignPublicKey parsed;
    std::string error;
    // The build checked the line's form; a key that does not parse here is a broken build, and
    // an installer without its key must not run at all.
    if (!ParseMinisignPublicKey(kBuiltInPackageKeyLine, parsed, error)) {
      std::fprintf(stderr, "built-in package key: %s\n", error.c_str());
      std::abort();
    }
    return parsed;
  }();
  return key;
}

bool BuiltInPackageKeyIsDevelopment() { return kBuiltInPackageKeyIsDevelopment; }

std::string BuiltInPackageKeyText() {
  std::string text = MinisignKeyIdText(BuiltInPackageKey().keyId);
  if (BuiltInPackageKeyIsDevelopment()) text += " (development key)";
  return text;
}
