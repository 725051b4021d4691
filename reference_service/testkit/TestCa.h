// Test kit: a certificate authority made at test time with the openssl command, and server
// certificates it issues for chosen host names and addresses.
//
//   TestCa ca(folder);                                  // folder/ca.pem, folder/ca.key
//   auto server = ca.Issue("server", {"localhost"}, {"127.0.0.1"});
//   // server->cert, server->key for cloud-service --cert/--key; ca.CaFile() for the client
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cloudservice::testkit {

struct IssuedCertificate {
  std::string cert;  // PEM file
  std::string key;   // PEM file
};

class TestCa {
 public:
  explicit TestCa(std::string folder);
  // False when the CA could not be made; Error() says why.
  bool Valid() const { return valid_; }
  const std::string& Error() const { return error_; }
  std::string CaFile() const { return folder_ + "/ca.pem"; }

  // A server certificate signed by this CA, valid for the DNS names and IP addresses given.
  std::optional<IssuedCertificate> Issue(const std::string& stem,
                                         const std::vector<std::string>& dnsNames,
                                         const std::vector<std::string>& ipAddresses);

 private:
  bool Run(const std::vector<std::string>& argv);
  std::string folder_;
  bool valid_ = false;
  std::string error_;
};

}  // namespace cloudservice::testkit
