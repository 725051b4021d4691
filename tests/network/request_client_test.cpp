// The request client against real servers on loopback: HTTPS with the CA bundle from the
// temporary folder or beside the executable, the fall-back to HTTP and when it happens, and
// the request as the service sees it on the wire.
#include <gtest/gtest.h>

#include <filesystem>

#include "NetTestKit.h"
#include "http/HttpLibRequest.h"
#include "platform/system/Machine.h"

namespace {

using nettest::LoopbackServer;
using nettest::TestPki;

const std::wstring kFallbackLine = L"https turn to http";
const std::wstring kNoBundleLine = L"can not find cacert file";

class RequestClientTest : public nettest::NetworkTest {
 protected:
  // An HTTPS server answering every POST with status and body, and an HTTP server answering
  // "from http".
  void Serve(const nettest::CertFiles& cert, int status, const std::string& body) {
    https_ = std::make_unique<LoopbackServer>(cert);
    https_->Http().Post(".*", [this, status, body](const httplib::Request&, httplib::Response& res) {
      https_->Hit();
      res.status = status;
      res.set_content(body, "text/plain");
    });
    https_->Start();
    http_ = std::make_unique<LoopbackServer>();
    http_->Http().Post(".*", [this](const httplib::Request&, httplib::Response& res) {
      http_->Hit();
      res.set_content("from http", "text/plain");
    });
    http_->Start();
    SetPorts(https_->Port(), http_->Port());
  }

  std::string PostToService() {
    std::string result;
    httplib_post_json("127.0.0.1", "/pc/UpdateRequest", {}, "{}", result);
    return result;
  }

  std::unique_ptr<LoopbackServer> https_;
  std::unique_ptr<LoopbackServer> http_;
};

TEST_F(RequestClientTest, VerifiedHttpsAnswerEndsTheExchange) {
  Serve(TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1"), 200, "from https");
  PlaceCaBundleInTemp(TestPki::Get().CaPem());

  EXPECT_EQ(PostToService(), "from https");
  EXPECT_EQ(http_->Hits(), 0);
  EXPECT_EQ(CountLogLines(L"Info", kFallbackLine), 0);
  EXPECT_EQ(CountLogLines(L"Error", kNoBundleLine), 0);
}

TEST_F(RequestClientTest, FindsTheBundleBesideTheExecutableWhenTheTemporaryFolderHasNone) {
  Serve(TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1"), 200, "from https");
  std::string programFolder = machine_.MakeHostFolder("drive_c/Program Files/Setup");
  std::filesystem::copy_file(TestPki::Get().CaPem(), programFolder + "/cacert.pem");
  platform::testing::SetModuleHostPath(programFolder + "/setup.exe");

  EXPECT_EQ(PostToService(), "from https");
  EXPECT_EQ(CountLogLines(L"Error", kNoBundleLine), 0);
}

TEST_F(RequestClientTest, WithoutABundleTheRequestGoesOutUnverifiedAndTheLackIsLogged) {
  // A certificate no bundle would accept: without a bundle nothing is checked.
  Serve(TestPki::Get().IssueUntrusted(), 200, "from https");

  EXPECT_EQ(PostToService(), "from https");
  EXPECT_EQ(CountLogLines(L"Error", kNoBundleLine), 1);
  EXPECT_EQ(http_->Hits(), 0);

  PostToService();
  EXPECT_EQ(CountLogLines(L"Error", kNoBundleLine), 2) << "one line per HTTPS attempt";
}

// A certificate that fails verification may be a machine in the middle: the exchange fails, the
// log names the verifier's error, and the host is not asked over plain HTTP for the rest of
// the run, not even by a later request.
TEST_F(RequestClientTest, RefusedCertificatesNeverFallBackToHttpForThatHost) {
  struct Case {
    const char* what;
    nettest::CertFiles cert;
    std::wstring named;
  };
  const Case cases[] = {
      {"certificate for another host name", TestPki::Get().Issue("other.example", "DNS:other.example"),
       L"certificate does not name the host"},
      {"certificate from a CA outside the bundle", TestPki::Get().IssueUntrusted(),
       L"unable to get local issuer certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::TempMachine machine;
    SetUp();
    Serve(c.cert, 200, "from https");
    PlaceCaBundleInTemp(TestPki::Get().CaPem());

    std::string result;
    EXPECT_EQ(httplib_post_json("127.0.0.1", "/pc/UpdateRequest", {}, "{}", result),
              RequestOutcome::CertificateRefused);
    EXPECT_EQ(result, "");
    EXPECT_EQ(PostToService(), "") << "a later request to the same host";
    EXPECT_EQ(https_->Hits(), 0) << "the request must not pass an unverified handshake";
    EXPECT_EQ(http_->Hits(), 0);
    EXPECT_EQ(CountLogLines(L"Info", kFallbackLine), 0);
    EXPECT_NE(LogText().find(L"server certificate refused (" + c.named + L")"), std::wstring::npos)
        << LogText();
  }
}

TEST_F(RequestClientTest, AnHttpsErrorAnswerWithABodyIsTheResult) {
  Serve(TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1"), 500, "x");
  PlaceCaBundleInTemp(TestPki::Get().CaPem());

  EXPECT_EQ(PostToService(), "x");
  EXPECT_EQ(http_->Hits(), 0);
  EXPECT_EQ(CountLogLines(L"Info", kFallbackLine), 0);
}

TEST_F(RequestClientTest, AnHttpsAnswerWithoutABodyLeadsToTheHttpAttempt) {
  Serve(TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1"), 200, "");
  PlaceCaBundleInTemp(TestPki::Get().CaPem());

  EXPECT_EQ(PostToService(), "from http");
  EXPECT_EQ(https_->Hits(), 1);
  EXPECT_EQ(http_->Hits(), 1);
  EXPECT_EQ(CountLogLines(L"Info", kFallbackLine), 1);
}

TEST_F(RequestClientTest, RedirectsAreNotFollowed) {
  https_ = std::make_unique<LoopbackServer>(TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1"));
  https_->Http().Post("/pc/UpdateRequest", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/elsewhere");
    res.set_content("moved", "text/plain");
  });
  https_->Http().Post("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
    https_->Hit();
    res.set_content("followed", "text/plain");
  });
  https_->Http().Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
    https_->Hit();
    res.set_content("followed", "text/plain");
  });
  https_->Start();
  SetPorts(https_->Port(), nettest::ClosedPort());
  PlaceCaBundleInTemp(TestPki::Get().CaPem());

  EXPECT_EQ(PostToService(), "moved");
  EXPECT_EQ(https_->Hits(), 0);
}

TEST_F(RequestClientTest, NoServerAtAllLeavesTheResultEmptyAfterBothAttempts) {
  PlaceCaBundleInTemp(TestPki::Get().CaPem());
  EXPECT_EQ(PostToService(), "");
  EXPECT_EQ(CountLogLines(L"Info", kFallbackLine), 1);
}

TEST_F(RequestClientTest, SendsTheHeadersTheServiceKnowsInCaseBlindNameOrder) {
  nettest::RawServer http("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  SetPorts(nettest::ClosedPort(), http.Port());
  HttpHeaderMap headers = {{"sign", "0123ABCD"}, {"projectId", "RevEzuru"},
                           {"businessId", "RuvorEVIzedE2"}};
  std::string result;
  httplib_post_json("127.0.0.1", "/commonReport/report", headers, "a\tb\t", result);

  ASSERT_EQ(result, "ok");
  ASSERT_EQ(http.Requests().size(), 1u);
  const std::string expected =
      "POST /commonReport/report HTTP/1.1\r\n"
      "Accept: */*\r\n"
      "businessId: RuvorEVIzedE2\r\n"
      "Connection: close\r\n"
      "Content-Length: 4\r\n"
      "Content-Type: application/json\r\n"
      "Host: 127.0.0.1:" + std::to_string(http.Port()) + "\r\n"
      "projectId: RevEzuru\r\n"
      "sign: 0123ABCD\r\n"
      "User-Agent: cpp-httplib/0.2\r\n"
      "\r\n"
      "a\tb\t";
  EXPECT_EQ(http.Requests()[0], expected);
}

TEST_F(RequestClientTest, HttpsRequestsCarryTheSameUserAgentAndContentType) {
  https_ = std::make_unique<LoopbackServer>(TestPki::Get().Issue("localhost", "DNS:localhost"));
  std::string agent, type, body;
  https_->Http().Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    agent = req.get_header_value("User-Agent");
    type = req.get_header_value("Content-Type");
    body = req.body;
    res.set_content("ok", "text/plain");
  });
  https_->Start();
  SetPorts(https_->Port(), nettest::ClosedPort());
  PlaceCaBundleInTemp(TestPki::Get().CaPem());

  std::string result;
  httplib_post_json("localhost", "/pc/UpdateRequest", {}, "{\"a\": 1}", result);
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(agent, "cpp-httplib/0.2");
  EXPECT_EQ(type, "application/json");
  EXPECT_EQ(body, "{\"a\": 1}");
}

}  // namespace
