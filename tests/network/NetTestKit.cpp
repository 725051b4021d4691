/*
 * Sets up what the network tests run against: a throwaway PKI made by running the openssl command
 * in a temporary folder, httplib servers and a raw socket server on loopback, loopback ports held
 * closed, and the NetworkTest fixture. TestPki is built once on first use; it makes the folder and
 * root CA and arranges the folder's removal at exit, and each issuing call takes its mutex and a
 * fresh serial so file names never clash. LoopbackServer binds in its constructor so Port is known
 * before Start, while RawServer begins accepting at once. NetworkTest points the log writer and
 * QV_* variables at loopback and the test machine before each test and reads its log files back.
 */
#include "NetTestKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "http/HttpClientSettings.h"
#include "platform/system/Machine.h"
#include "platform/window/MessageBox.h"
#include "platform/system/Text.h"
#include "support/LogWriter.h"
#include "common/WaitUntil.h"

namespace fs = std::filesystem;

namespace nettest {
namespace {

// The redirect keeps openssl's prompts and progress out of the test output; any nonzero status,
// including a shell that could not run, throws with the command as given.
void Run(const std::string& command) {
  std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Shared by every key-making request: a new P-256 EC key, and -nodes leaves it unencrypted so
// openssl never asks for a passphrase.
const char* kEcKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

void MakeCa(const std::string& key, const std::string& pem, const std::string& name) {
  Run(std::string("openssl req -x509 ") + kEcKey + " -keyout '" + key + "' -out '" + pem +
      "' -days 2 -subj '/CN=" + name +
      "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

CertFiles Sign(const std::string& folder, const std::string& stem, const std::string& caPem,
               const std::string& caKey, const std::string& name, const std::string& san) {
  CertFiles files{folder + "/" + stem + ".pem", folder + "/" + stem + ".key"};
  std::string csr = folder + "/" + stem + ".csr";
  std::string ext = folder + "/" + stem + ".ext";
  // openssl x509 -req does not copy extensions from the request by default, so the subjectAltName
  // that host-name checks read must come from this file; CA:FALSE keeps the leaf from acting as an
  // issuer.
  WriteText(ext, "basicConstraints=CA:FALSE\nsubjectAltName=" + san + "\n");
  Run(std::string("openssl req ") + kEcKey + " -keyout '" + files.key + "' -out '" + csr +
      "' -subj '/CN=" + name + "'");
  Run("openssl x509 -req -in '" + csr + "' -CA '" + caPem + "' -CAkey '" + caKey +
      "' -CAcreateserial -out '" + files.cert + "' -days 2 -extfile '" + ext + "'");
  return files;
}

}  // namespace

// Built on the first call, with thread-safe static initialisation, and never deleted, so it stays
// usable during process shutdown.
TestPki& TestPki::Get() {
  static TestPki* pki = new TestPki();
  return *pki;
}

TestPki::TestPki() {
  std::string pattern = (fs::temp_directory_path() / "qv-pki-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  caPem_ = folder_ + "/ca.pem";
  caKey_ = folder_ + "/ca.key";
  MakeCa(caKey_, caPem_, "QV Test CA");
  // atexit takes a plain function, so the lambda cannot capture folder_ and the path is handed
  // over through a static; Get constructs at most one TestPki, so this is registered once.
  static std::string toRemove;
  toRemove = folder_;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(toRemove, ec);
  });
}

CertFiles TestPki::Issue(const std::string& name, const std::string& subjectAltName) {
  // The lock serialises the counter and the openssl runs, which write into one folder and one CA
  // serial file; the first call yields server1.
  std::lock_guard<std::mutex> guard(lock_);
  return Sign(folder_, "server" + std::to_string(++serial_), caPem_, caKey_, name,
              subjectAltName);
}

CertFiles TestPki::IssueUntrusted() {
  std::lock_guard<std::mutex> guard(lock_);
  std::string key = folder_ + "/other-ca.key", pem = folder_ + "/other-ca.pem";
  if (!fs::exists(pem)) MakeCa(key, pem, "QV Other CA");
  return Sign(folder_, "untrusted" + std::to_string(++serial_), pem, key, "127.0.0.1",
              "IP:127.0.0.1,DNS:localhost");
}

CertFiles TestPki::SelfSigned() {
  std::lock_guard<std::mutex> guard(lock_);
  const std::string stem = folder_ + "/self" + std::to_string(++serial_);
  Run(std::string("openssl req -x509 ") + kEcKey + " -keyout '" + stem + ".key' -out '" + stem +
      ".pem' -days 2 -subj '/CN=localhost' -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
  return {stem + ".pem", stem + ".key"};
}

// Binding here, on a port the library picks, makes Port valid before Start, and clients that
// connect early wait in the socket's queue.
LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
  port_ = server_->bind_to_any_port("127.0.0.1");
}

LoopbackServer::LoopbackServer(const CertFiles& cert)
    : server_(std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("bad test certificate");
  port_ = server_->bind_to_any_port("127.0.0.1");
}

void LoopbackServer::Start() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Connections are queued by the bound socket already; waiting for the loop keeps Hits exact.
  qvtest::WaitUntil([this] { return server_->is_running(); }, std::chrono::seconds(30),
                    std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

RawServer::RawServer(std::string response) : response_(std::move(response)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("raw server: no socket");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
  // shutdown wakes the accept blocked in Serve, which then fails and returns; stop_ ends the loop
  // if a connection got in first, and join comes last.
  stop_ = true;
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  thread_.join();
}

std::vector<std::string> RawServer::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void RawServer::Serve() {
  while (!stop_) {
    int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    std::string request;
    char buffer[4096];
    size_t wanted = std::string::npos;
    while (wanted == std::string::npos || request.size() < wanted) {
      ssize_t n = recv(connection, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      size_t headEnd = request.find("\r\n\r\n");
      if (headEnd == std::string::npos || wanted != std::string::npos) continue;
      // Once the blank line after the head appears, wanted is head plus body: a head ending at
      // index 100 with "Content-Length: 3" gives 100 + 4 + 3 = 107 bytes; without the header
      // reading stops right after the blank line. The match is case-sensitive and must lie before
      // the head's end; stoul stops at the CR.
      size_t body = 0;
      size_t at = request.find("Content-Length: ");
      if (at != std::string::npos && at < headEnd) body = std::stoul(request.substr(at + 16));
      wanted = headEnd + 4 + body;
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(request);
    }
    // MSG_NOSIGNAL turns a write to a client that already closed into an error instead of a
    // SIGPIPE that would end the test process.
    send(connection, response_.data(), response_.size(), MSG_NOSIGNAL);
    close(connection);
  }
}

int ClosedPort() {
  // Bound but never listening: connections are refused, and as long as the socket stays open
  // no other test can take the port. The sockets live until the process ends.
  static std::mutex lock;
  static std::vector<int> held;
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no port to hold");
  std::lock_guard<std::mutex> guard(lock);
  held.push_back(s);
  return ntohs(address.sin_port);
}

// The singleton log writer is set up in this machine's temporary folder, where LogText looks for
// Installer*.log. Both ports are closed, so a scheme a test does not serve fails at once with a
// refused connection; message-box records and remembered certificate failures are reset so nothing
// carries over.
void NetworkTest::SetUp() {
  CLogWriter* log = CLogWriter::Instance();
  log->levelMask = 47;
  log->keepDays = 7;
  log->prefix = L"Installer";
  log->SetDirectory(platform::GetTempPath());
  for (const char* name : {"QV_SERVICE_HOST", "QV_REPORT_HOST", "QV_STATIC_HOST"})
    setenv(name, "127.0.0.1", 1);
  SetPorts(ClosedPort(), ClosedPort());
  platform::testing::ClearMessageBoxRecords();
  comm::ForgetCertificateFailuresForTesting();
}

void NetworkTest::TearDown() {
  for (const char* name : {"QV_SERVICE_HOST", "QV_REPORT_HOST", "QV_STATIC_HOST",
                           "QV_HTTPS_PORT", "QV_HTTP_PORT"})
    unsetenv(name);
  platform::testing::SetModuleHostPath("");
}

void NetworkTest::SetPorts(int httpsPort, int httpPort) {
  setenv("QV_HTTPS_PORT", std::to_string(httpsPort).c_str(), 1);
  setenv("QV_HTTP_PORT", std::to_string(httpPort).c_str(), 1);
}

std::string NetworkTest::Host(const std::wstring& windowsPath) const {
  auto host = platform::ToHostPath(windowsPath);
  if (!host) throw std::runtime_error("path outside the machine");
  return *host;
}

std::wstring NetworkTest::TempFolder() const { return platform::GetTempPath(); }

void NetworkTest::PlaceCaBundleInTemp(const std::string& pemPath) {
  fs::copy_file(pemPath, Host(TempFolder() + L"cacert.pem"),
                fs::copy_options::overwrite_existing);
}

std::wstring NetworkTest::LogText() const {
  std::string bytes;
  for (const auto& entry : fs::directory_iterator(Host(TempFolder()))) {
    std::string name = entry.path().filename().string();
    if (name.rfind("Installer", 0) == 0 && entry.path().extension() == ".log")
      bytes += ReadFile(entry.path().string());
  }
  std::wstring text;
  platform::MultiByteToWide(platform::CP_GBK, bytes, text);
  return text;
}

// A line counts when it ends with "[level]|message": level Info and message X match "... [Info]|X"
// whatever precedes, but not "[Info]|X and more". The trailing CR is dropped first so CRLF files
// match.
int NetworkTest::CountLogLines(const std::wstring& level, const std::wstring& message) const {
  std::wistringstream lines(LogText());
  std::wstring line;
  const std::wstring tail = L"[" + level + L"]|" + message;
  int count = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      ++count;
  }
  return count;
}

// Reads every byte; a file that cannot be opened gives an empty string rather than an error.
std::string ReadFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace nettest
