// A package signature file over any bytes: reading it never crashes, and nothing the installer
// did not sign passes. The input is read as a .minisig and checked against the development key
// for the version "1.2.4.0", and the package is the input itself.
#include "fuzz/FuzzSupport.h"
#include "service_client/PackageKey.h"
#include "service_client/PackageSignature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = qvfuzz::Bytes(data, size);
  MinisignSignature signature;
  SignatureVerdict parsed = ParseMinisignSignature(text, signature);
  FUZZ_CHECK(parsed.Passed() || parsed.check == SignatureCheck::TooLarge ||
             parsed.check == SignatureCheck::Format);
  FUZZ_CHECK(size <= kMaxSignatureFileBytes || parsed.check == SignatureCheck::TooLarge);

  PackageSignatureVerifier verifier(BuiltInPackageKey());
  SignatureVerdict begun = verifier.Begin(text, "1.2.4.0");
  FUZZ_CHECK(begun.Passed() || !begun.detail.empty());
  verifier.Update(data, size);
  SignatureVerdict finished = verifier.Finish();
  // The input cannot carry a valid signature of itself: that would need the secret key.
  FUZZ_CHECK(!finished.Passed());

  MinisignPublicKey key;
  std::string error;
  FUZZ_CHECK(ParseMinisignPublicKey(text, key, error) || !error.empty());
  return 0;
}
