// Where the installer looks for its services: the built-in hosts and ports, and the QV_*
// variables that aim it at a service on this machine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "http/Endpoints.h"

namespace {

class EndpointsTest : public ::testing::Test {
 protected:
  // Clearing before each test keeps QV_* values inherited from the shell out of the built-in case,
  // and clearing after keeps one test's overrides from reaching the next.
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  void Clear() {
    for (const char* name : {"QV_SERVICE_HOST", "QV_REPORT_HOST", "QV_STATIC_HOST",
                             "QV_HTTPS_PORT", "QV_HTTP_PORT"})
      unsetenv(name);
  }
};

TEST_F(EndpointsTest, BuiltInValuesApplyWhenNothingIsSet) {
  EXPECT_EQ(ServiceHost(), "pc.quorvane-cloud.com");
  EXPECT_EQ(ReportHost(), "report.quorvane-cloud.com");
  EXPECT_EQ(StaticHost(), "static.quorvane-cloud.com");
  EXPECT_EQ(HttpsPort(), 443);
  EXPECT_EQ(HttpPort(), 80);
  // With the built-in HTTPS port 443 the address carries no port, while in the override test 8443
  // appears as ":8443" right after the host.
  EXPECT_EQ(HttpsAddress(StaticHost(), "/person/cloud_pc.7z"),
            "https://static.quorvane-cloud.com/person/cloud_pc.7z");
}

TEST_F(EndpointsTest, VariablesOverrideHostsAndPorts) {
  setenv("QV_SERVICE_HOST", "127.0.0.1", 1);
  setenv("QV_REPORT_HOST", "localhost", 1);
  setenv("QV_STATIC_HOST", "127.0.0.2", 1);
  setenv("QV_HTTPS_PORT", "8443", 1);
  setenv("QV_HTTP_PORT", "8080", 1);
  EXPECT_EQ(ServiceHost(), "127.0.0.1");
  EXPECT_EQ(ReportHost(), "localhost");
  EXPECT_EQ(StaticHost(), "127.0.0.2");
  EXPECT_EQ(HttpsPort(), 8443);
  EXPECT_EQ(HttpPort(), 8080);
  EXPECT_EQ(HttpsAddress(ServiceHost(), "/pc/getAgreement?code=pcinstall&channel=1001&epcode="),
            "https://127.0.0.1:8443/pc/getAgreement?code=pcinstall&channel=1001&epcode=");
}

TEST_F(EndpointsTest, EmptyOrMalformedValuesCountAsUnset) {
  // Each value must fall back to the built-in port: the empty string, "0" and "65536" outside
  // 1..65535, trailing junk in "443x", text with no digits, a sign, and the leading space in "
  // 80".
  const char* badPorts[] = {"", "0", "65536", "-1", "443x", "http", " 80"};
  for (const char* port : badPorts) {
    setenv("QV_HTTPS_PORT", port, 1);
    setenv("QV_HTTP_PORT", port, 1);
    EXPECT_EQ(HttpsPort(), 443) << "\"" << port << "\"";
    EXPECT_EQ(HttpPort(), 80) << "\"" << port << "\"";
  }
  // An empty host counts as unset as well, so the built-in service host comes back.
  setenv("QV_SERVICE_HOST", "", 1);
  EXPECT_EQ(ServiceHost(), "pc.quorvane-cloud.com");
}

}  // namespace
