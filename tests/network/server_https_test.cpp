// The reference service over HTTPS, with a certificate from a CA made at test time: clients
// that verify against that CA get the same answers as over plain HTTP, which runs beside it;
// clients that trust another CA, or expect another host name, are refused by their own check.
#include "reference_service/ReportRecord.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/TempFolder.h"
#include "service_client/HttpInstallInfo.h"
#include "reference_service/testkit/TestCa.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <string>

namespace {

using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::RunCommand;
using cloudservice::testkit::TempFolder;
using cloudservice::testkit::TestCa;
using cloudservice::testkit::WriteFile;

// Built once through the installer's own body builder (channel 1001, empty enterprise code) and
// shared by every test below, so each request carries the bytes the installer itself would send.
const std::string kRequestBody = HttpInstallInfo::BuildRequestBody("1001", "");

// Each test gets a fresh CA, a server certificate issued by it, a package root, and one service
// listening on both plain HTTP and HTTPS, on ports the service picks itself.
class HttpsService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_.Valid()) << ca_.Error();
    auto cert = ca_.Issue("server", {"localhost"}, {"127.0.0.1"});
    ASSERT_TRUE(cert);
    WriteFile(root_ / "packages/client.7z", "0123456789");
    WriteFile(root_ / "catalogue.json",
              R"({"default": {"file": "packages/client.7z", "version": "1.0.0.0"}})");
    // With auto for both ports the service chooses them; the chosen ports are read back from the
    // process, hence the two checks after Ready.
    service_.emplace(std::vector<std::string>{"--root", root_.Path(), "--http-port", "auto",
                                              "--https-port", "auto", "--cert", cert->cert,
                                              "--key", cert->key});
    ASSERT_TRUE(service_->Ready()) << service_->Log();
    ASSERT_GT(service_->HttpsPort(), 0);
    ASSERT_GT(service_->HttpPort(), 0);
  }

  // Returns a client that accepts the server only if its certificate chains to caFile; host is the
  // name the certificate must match, so one service can be reached under different names.
  std::unique_ptr<httplib::SSLClient> VerifyingClient(const std::string& host,
                                                      const std::string& caFile) {
    auto client = std::make_unique<httplib::SSLClient>(host, service_->HttpsPort());
    client->set_ca_cert_path(caFile.c_str());
    client->enable_server_certificate_verification(true);
    return client;
  }

  // ca_ writes into pki_, so pki_ must be declared first: members are constructed in declaration
  // order and destroyed in reverse.
  TempFolder pki_;
  TestCa ca_{pki_ / "ca"};
  TempFolder root_;
  std::optional<CloudServiceProcess> service_;
};

TEST_F(HttpsService, AnswersVerifyingClientsOverHttpsWhilePlainHttpRunsBeside) {
  // Both names the certificate lists get the same three requests: install info, a byte range of
  // the package, and a signed report.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto client = VerifyingClient(host, ca_.CaFile());
    auto answer = client->Post("/pc/UpdateRequest", kRequestBody, "application/json");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find(R"("state":"1")"), std::string::npos) << answer->body;

    // Bytes 2 to 4 inclusive of "0123456789" are "234", answered as 206 Partial Content.
    auto range = client->Get("/packages/client.7z", {{"Range", "bytes=2-4"}});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(range->body, "234");

    std::string record = "t\tr\tm\t\t\th\t\t28\t9\t1001|\t\t\t\t\t";
    // The sign is made over the body exactly as sent, with the same projectId and businessId given
    // in the headers.
    auto report = client->Post(
        "/commonReport/report",
        {{"sign", cloudservice::ReportSign("RevEzuru", "RuvorEVIzedE2", record)},
         {"projectId", "RevEzuru"},
         {"businessId", "RuvorEVIzedE2"}},
        record, "application/json");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 200) << report->body;
  }
  // The plain listener keeps answering while HTTPS is on.
  auto plain = httplib::Client("127.0.0.1", service_->HttpPort())
                   .Post("/pc/UpdateRequest", kRequestBody, "application/json");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
}

TEST_F(HttpsService, IsRefusedByClientsThatTrustAnotherCaOrExpectAnotherName) {
  TestCa stranger(pki_ / "stranger");
  ASSERT_TRUE(stranger.Valid()) << stranger.Error();
  // The service certificate chains to ca_, not to stranger, so the client's own verification fails
  // before any request is made; the verify result names the failed check.
  auto untrusting = VerifyingClient("127.0.0.1", stranger.CaFile());
  auto refused = untrusting->Post("/pc/UpdateRequest", kRequestBody, "application/json");
  EXPECT_FALSE(refused);
  EXPECT_EQ(untrusting->get_openssl_verify_result(), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);

  // The certificate names localhost and 127.0.0.1: a client that reaches the service under
  // another name (curl, told that pc.quorvane-cloud.test is 127.0.0.1) refuses it.
  auto other = RunCommand({"curl", "-sS", "-o", "/dev/null", "--cacert", ca_.CaFile(),
                           "--resolve",
                           "pc.quorvane-cloud.test:" + std::to_string(service_->HttpsPort()) +
                               ":127.0.0.1",
                           "https://pc.quorvane-cloud.test:" +
                               std::to_string(service_->HttpsPort()) + "/person/none"});
  // curl ends non-zero and its error names the host it could not match.
  EXPECT_NE(other.exitCode, 0);
  EXPECT_NE(other.errors.find("pc.quorvane-cloud.test"), std::string::npos) << other.errors;

  // With verification on and the right CA, curl is content as well.
  auto trusted = RunCommand({"curl", "-sS", "--cacert", ca_.CaFile(),
                             "https://localhost:" + std::to_string(service_->HttpsPort()) +
                                 "/packages/client.7z"});
  // Here curl checks the name localhost against the certificate, passes, and receives the whole
  // package file.
  EXPECT_EQ(trusted.exitCode, 0) << trusted.errors;
  EXPECT_EQ(trusted.output, "0123456789");
}

// A file that is neither certificate nor key must end the service with code 1 before it reports
// being ready.
TEST(HttpsServiceStart, RefusesToStartWithACertificateItCannotUse) {
  TempFolder root;
  WriteFile(root / "catalogue.json", "{}");
  WriteFile(root / "bad.pem", "not a certificate");
  CloudServiceProcess service({"--root", root.Path(), "--https-port", "auto", "--cert",
                               root / "bad.pem", "--key", root / "bad.pem"});
  EXPECT_FALSE(service.Ready());
  EXPECT_EQ(service.Wait(), 1);
  EXPECT_NE(service.Log().find("cannot use certificate"), std::string::npos) << service.Log();
}

}  // namespace
