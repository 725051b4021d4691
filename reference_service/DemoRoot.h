// `cloud-service make-demo-root DIR [--standins DIR] [--key FILE]`: builds a root folder the
// demo can serve.
//
//   DIR/catalogue.json              every channel gets the client package; channel 6666 is refused
//   DIR/agreement.html              the agreement page template
//   DIR/packages/qvClient-1.2.4.7z  7z (LZMA2): qvClient.exe, QtWebEngineProcess.exe,
//                                   Uninstaller.exe, readme.txt, version.txt
//   DIR/person/cloud_pc.7z          the fallback package, the same files
//   DIR/…/*.7z.minisig              the signature of each package (minisign, trusted comment
//                                   "version:1.2.4.0"), made with the secret key --key, by
//                                   default the tree's development key
//
// The stand-in programs come from the demo-client folder beside cloud-service (where the build
// puts them) or from --standins. The archives are made with Debian's 7zz.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace cloudservice {

inline constexpr const char* kDemoVersion = "1.2.4.0";
inline constexpr const char* kDemoPackage = "packages/qvClient-1.2.4.7z";
inline constexpr const char* kFallbackPackage = "person/cloud_pc.7z";
inline constexpr const char* kDemoRefusedChannel = "6666";

// Returns the process exit code: 0 done, 2 usage error, 1 failure (with a message on `err`).
int MakeDemoRoot(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cloudservice
