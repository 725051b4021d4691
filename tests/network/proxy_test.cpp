// Proxies as the environment names them (https_proxy, http_proxy, no_proxy and their upper-case
// forms), through a real tinyproxy started on loopback for the test: the install-info post over
// HTTPS (a CONNECT tunnel) and over HTTP, the package download, and the hosts no_proxy exempts.
// The proxy's own log shows which requests passed through it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "NetTestKit.h"
#include "common/TempMachine.h"
#include "http/HttpLibDownLoad.h"
#include "http/HttpLibRequest.h"
#include "http/ProxySettings.h"

namespace fs = std::filesystem;
using nettest::LoopbackServer;
using nettest::TestPki;

extern char** environ;

namespace {

const char* const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                       "HTTP_PROXY",  "no_proxy",    "NO_PROXY"};

// tinyproxy on a free loopback port, logging every request to a file; stopped with the object.
class TinyProxy {
 public:
  explicit TinyProxy(const std::string& folder) : log_(folder + "/tinyproxy.log") {
    for (int tries = 0; tries < 5 && !ready_; ++tries) Start(folder);
  }
  ~TinyProxy() { Stop(); }
  bool Ready() const { return ready_; }
  int Port() const { return port_; }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Log() const { return qvtest::ReadHostFile(log_); }

 private:
  void Start(const std::string& folder) {
    port_ = FreePort();
    const std::string conf = folder + "/tinyproxy.conf";
    qvtest::WriteHostFile(conf, "Port " + std::to_string(port_) +
                                    "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Info\n"
                                    "MaxClients 20\nLogFile \"" + log_ + "\"\n");
    const char* argv[] = {"tinyproxy", "-d", "-c", conf.c_str(), nullptr};
    if (posix_spawnp(&pid_, "tinyproxy", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
      return;
    }
    for (int i = 0; i < 200 && !ready_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      ready_ = Log().find("Starting main loop") != std::string::npos && Accepts();
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {  // the port was taken after all
        pid_ = -1;
        return;
      }
    }
    if (!ready_) Stop();
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // A port the kernel just handed out and took back; tinyproxy binds it a moment later (a start
  // that loses the race is retried on another port).
  static int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
  }
  bool Accepts() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(1, 0);
    return static_cast<bool>(client.Get("/"));
  }

  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
};

class ProxyTest : public nettest::NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    for (const char* name : kProxyVariables) unsetenv(name);
    proxy_ = std::make_unique<TinyProxy>(machine_.MakeHostFolder("proxy"));
    ASSERT_TRUE(proxy_->Ready()) << "tinyproxy did not start: " << proxy_->Log();
    https_ = std::make_unique<LoopbackServer>(TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1"));
    https_->Http().Post("/pc/UpdateRequest", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("from https", "text/plain");
    });
    https_->Start();
    http_ = std::make_unique<LoopbackServer>();
    http_->Http().Post("/pc/UpdateRequest", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("from http", "text/plain");
    });
    http_->Http().Get("/package", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'p'), "application/octet-stream");
    });
    http_->Start();
    PlaceCaBundleInTemp(TestPki::Get().CaPem());
  }
  void TearDown() override {
    for (const char* name : kProxyVariables) unsetenv(name);
    proxy_.reset();
    NetworkTest::TearDown();
  }

  std::string Post() {
    std::string result;
    httplib_post_json("127.0.0.1", "/pc/UpdateRequest", {}, "{}", result);
    return result;
  }

  std::unique_ptr<TinyProxy> proxy_;
  std::unique_ptr<LoopbackServer> https_;
  std::unique_ptr<LoopbackServer> http_;
};

TEST_F(ProxyTest, RequestsAndDownloadsGoThroughTheProxyTheEnvironmentNames) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> variables;
    bool httpsReachable;  // else HTTPS is refused and the request falls back to HTTP
    std::string answer;
    std::string proxySees;  // "" when the request must not pass the proxy
  };
  const std::string https = "127.0.0.1:" + std::to_string(https_->Port());
  const std::string http = "http://127.0.0.1:" + std::to_string(http_->Port());
  const Case cases[] = {
      {"https_proxy: a CONNECT tunnel", {{"https_proxy", proxy_->Address()}}, true, "from https",
       "CONNECT " + https},
      {"HTTPS_PROXY, upper case", {{"HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy_->Port())}},
       true, "from https", "CONNECT " + https},
      {"http_proxy after a refused HTTPS", {{"http_proxy", proxy_->Address()}}, false, "from http",
       "POST " + http + "/pc/UpdateRequest"},
      {"HTTP_PROXY, upper case", {{"HTTP_PROXY", proxy_->Address()}}, false, "from http",
       "POST " + http + "/pc/UpdateRequest"},
      {"no_proxy names the host", {{"https_proxy", proxy_->Address()}, {"no_proxy", "localhost,127.0.0.1"}},
       true, "from https", ""},
      {"NO_PROXY *", {{"http_proxy", proxy_->Address()}, {"NO_PROXY", "*"}}, false, "from http", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : kProxyVariables) unsetenv(name);
    for (const auto& [name, value] : c.variables) setenv(name, value.c_str(), 1);
    SetPorts(c.httpsReachable ? https_->Port() : nettest::ClosedPort(), http_->Port());
    const size_t logBefore = proxy_->Log().size();

    EXPECT_EQ(Post(), c.answer);
    const std::string seen = proxy_->Log().substr(logBefore);
    if (c.proxySees.empty())
      EXPECT_EQ(seen.find("Request (file descriptor"), std::string::npos) << seen;
    else
      EXPECT_NE(seen.find(c.proxySees), std::string::npos) << seen;
  }
}

TEST_F(ProxyTest, ThePackageDownloadGoesThroughTheProxy) {
  setenv("http_proxy", proxy_->Address().c_str(), 1);
  DownloadRequest request;
  request.address = {"127.0.0.1", "/package", nettest::ClosedPort(), http_->Port()};
  request.target = TempFolder() + L"tmpClient";
  request.announcedSize = 100000;

  const DownloadResult result = download_package(request);
  EXPECT_TRUE(result.Succeeded()) << DownloadFailureText(result);
  EXPECT_EQ(result.size, 100000u);
  EXPECT_EQ(nettest::ReadFile(Host(request.target)), std::string(100000, 'p'));
  EXPECT_NE(proxy_->Log().find("GET http://127.0.0.1:" + std::to_string(http_->Port()) + "/package"),
            std::string::npos)
      << proxy_->Log();
}

TEST(ProxySettings, ProxyTextsAndNoProxyListsAreReadAsCurlReadsThem) {
  auto parsed = comm::ParseProxy("http://user:secret@proxy.example:3128/");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->host, "proxy.example");
  EXPECT_EQ(parsed->port, 3128);
  EXPECT_EQ(parsed->user, "user");
  EXPECT_EQ(parsed->password, "secret");
  EXPECT_EQ(comm::ParseProxy("proxy.example")->port, 1080);
  EXPECT_EQ(comm::ParseProxy("[::1]:8080")->host, "::1");
  EXPECT_FALSE(comm::ParseProxy("socks5://proxy:1080"));
  EXPECT_FALSE(comm::ParseProxy("proxy:99999"));
  EXPECT_FALSE(comm::ParseProxy(""));

  struct Case {
    const char* list;
    const char* host;
    bool direct;
  } cases[] = {
      {"example.com", "example.com", true},   {"example.com", "a.example.com", true},
      {".example.com", "a.example.com", true}, {"example.com", "badexample.com", false},
      {"a.com, b.org", "B.ORG", true},        {"*", "anything", true},
      {"127.0.0.1:8080", "127.0.0.1", true},  {"", "example.com", false},
      {"10.0.0.1", "127.0.0.1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(comm::NoProxyMatches(c.list, c.host), c.direct) << c.list << " / " << c.host;
}

}  // namespace
