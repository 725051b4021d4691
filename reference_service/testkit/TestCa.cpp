/*
 * Builds a throwaway certificate authority by running openssl. The constructor makes a self-signed
 * P-256 CA certificate and key in the folder. Issue writes a key, a signing request and an
 * extension file for each stem, then has the CA sign a two-day server certificate. Every command
 * goes through Run, which records the stderr of a failing step for Error().
 */
#include "reference_service/testkit/TestCa.h"

#include "reference_service/testkit/CloudServiceProcess.h"

#include <filesystem>
#include <fstream>

namespace cloudservice::testkit {

TestCa::TestCa(std::string folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  // -nodes leaves ca.key unencrypted, so the later x509 signing step runs without a passphrase
  // prompt.
  valid_ = Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", folder_ + "/ca.key", "-out",
                CaFile(), "-days", "2", "-subj", "/CN=Quorvane Test CA", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
}

bool TestCa::Run(const std::vector<std::string>& argv) {
  CommandResult result = RunCommand(argv);
  if (result.exitCode == 0) return true;
  // Only the first two arguments name the step, as in "openssl req failed: ...".
  error_ = argv[0] + " " + argv[1] + " failed: " + result.errors;
  return false;
}

std::optional<IssuedCertificate> TestCa::Issue(const std::string& stem,
                                               const std::vector<std::string>& dnsNames,
                                               const std::vector<std::string>& ipAddresses) {
  if (!valid_) return std::nullopt;
  std::string base = folder_ + "/" + stem;
  std::string names;
  for (const std::string& dns : dnsNames) names += (names.empty() ? "" : ",") + ("DNS:" + dns);
  for (const std::string& ip : ipAddresses) names += (names.empty() ? "" : ",") + ("IP:" + ip);
  std::ofstream(base + ".ext") << "subjectAltName=" << names << "\n"
                               << "basicConstraints=CA:FALSE\n"
                               << "keyUsage=critical,digitalSignature\n"
                               << "extendedKeyUsage=serverAuth\n";
  // With no DNS name, the first IP address becomes the common name. With both lists empty, at(0)
  // throws std::out_of_range.
  std::string commonName = dnsNames.empty() ? ipAddresses.at(0) : dnsNames.front();
  bool made =
      Run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
           "-nodes", "-keyout", base + ".key", "-out", base + ".csr", "-subj",
           "/CN=" + commonName}) &&
      Run({"openssl", "x509", "-req", "-in", base + ".csr", "-CA", CaFile(), "-CAkey",
           folder_ + "/ca.key", "-CAcreateserial", "-out", base + ".pem", "-days", "2",
           "-extfile", base + ".ext"});
  // The && chain skips signing when key or request creation failed, leaving error_ with that first
  // failure.
  if (!made) return std::nullopt;
  return IssuedCertificate{base + ".pem", base + ".key"};
}

}  // namespace cloudservice::testkit
