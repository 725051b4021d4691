// The reference service against clients that do not play fair: request bodies stay within
// 64 KiB whatever their transfer form (Content-Length, chunked, up to the end of the connection,
// gzip-encoded) and are never held beyond that; clients that stay idle or trickle their request
// head byte by byte neither keep other installers waiting nor hold a connection forever.
// Every connection goes to loopback, is bounded in number and time, and ends with the test.
#include "reference_service/ReportRecord.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/StoredReports.h"
#include "reference_service/testkit/TempFolder.h"
#include "service_client/HttpInstallInfo.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::ReadStoredReports;
using cloudservice::testkit::TempFolder;
using cloudservice::testkit::WriteFile;
using Clock = std::chrono::steady_clock;

std::string Record(const std::string& first) {
  return "2026.12.08 20:31:03\tRUN\t52:54:00:12:34:56\t\t\t10.0.0.7\t\t28\t5\t" + first +
         "\t\t\t\t";
}

std::string SignedHead(const std::string& method, const std::string& path,
                       const std::string& body, const std::string& framing) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
         "projectId: RevEzuru\r\nbusinessId: RuvorEVIzedE2\r\nsign: " +
         cloudservice::ReportSign("RevEzuru", "RuvorEVIzedE2", body) + "\r\n" + framing + "\r\n";
}

std::string Chunked(const std::string& body, size_t chunk) {
  std::string out;
  char size[32];
  for (size_t at = 0; at < body.size(); at += chunk) {
    size_t n = std::min(chunk, body.size() - at);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size + body.substr(at, n) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

std::string Gzipped(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends head and body as given (stopping quietly when the service stops reading), optionally
// ends the sending side, and returns the status of the answer, or -1 when none came.
int SendRaw(int port, const std::string& head, const std::string& body, bool endSending) {
  int fd = Connect(port);
  if (fd < 0) return -1;
  timeval tenSeconds{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tenSeconds, sizeof tenSeconds);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tenSeconds, sizeof tenSeconds);
  std::string bytes = head + body;
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t put = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) break;
    sent += static_cast<size_t>(put);
  }
  if (endSending) shutdown(fd, SHUT_WR);
  std::string answer;
  char chunk[4096];
  ssize_t got;
  while ((got = recv(fd, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, got);
  close(fd);
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return -1;
  return std::stoi(answer.substr(9, 3));
}

// False once the service has ended the connection.
bool StillOpen(int fd, char byte) {
  if (send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return false;
  char scrap[64];
  ssize_t got = recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
  return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

long PeakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class HostileClients : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(root_ / "packages/client.7z", "0123456789");
    WriteFile(root_ / "catalogue.json",
              R"({"default": {"file": "packages/client.7z", "version": "1.0.0.0"}})");
    std::vector<std::string> args{"--root", root_.Path(), "--db", DbFile()};
    for (const std::string& arg : LimitArgs()) args.push_back(arg);
    service_.emplace(args);
    ASSERT_TRUE(service_->Ready()) << service_->Log();
  }
  // Connection limits of the service other than its defaults.
  virtual std::vector<std::string> LimitArgs() const { return {}; }

  std::string DbFile() const { return root_ / "reports.db"; }
  size_t Stored() const { return ReadStoredReports(DbFile()).size(); }
  int Port() const { return service_->HttpPort(); }

  TempFolder root_;
  std::optional<CloudServiceProcess> service_;
};

TEST_F(HostileClients, TheBodyLimitHoldsForEveryTransferForm) {
  const std::string fits = Record(std::string(60 * 1024, 'x'));
  const std::string over = Record(std::string(64 * 1024, 'x'));
  ASSERT_LE(fits.size(), cloudservice::kReportBodyLimit);
  ASSERT_GT(over.size(), cloudservice::kReportBodyLimit);
  auto length = [](const std::string& b) {
    return "Content-Length: " + std::to_string(b.size()) + "\r\n";
  };
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  const std::string gzip = "Content-Encoding: gzip\r\n";
  struct Case {
    std::string name;
    std::string signedBody;  // what the sign is made over: the body as the service reads it
    std::string framing;
    std::string wire;
    bool endSending;
    int status;
  };
  const Case cases[] = {
      {"length, fits", fits, length(fits), fits, false, 200},
      {"chunked, fits", fits, chunked, Chunked(fits, 7000), false, 200},
      {"to the end, fits", fits, "", fits, true, 200},
      {"gzip, fits", fits, gzip + length(Gzipped(fits)), Gzipped(fits), false, 200},
      {"gzip chunked, fits", fits, gzip + chunked, Chunked(Gzipped(fits), 100), false, 200},
      {"length, over", over, length(over), over, false, 413},
      {"declares 200 MiB", fits, "Content-Length: 209715200\r\n", fits, false, 413},
      {"chunked, over", over, chunked, Chunked(over, 7000), false, 413},
      {"to the end, over", over, "", over, true, 413},
      {"gzip, over once inflated", over, gzip + length(Gzipped(over)), Gzipped(over), false, 413},
  };
  size_t stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string head = SignedHead("POST", "/commonReport/report", c.signedBody, c.framing);
    EXPECT_EQ(SendRaw(Port(), head, c.wire, c.endSending), c.status) << service_->Log();
    stored += c.status == 200;
    EXPECT_EQ(Stored(), stored);
  }
  // A body on any other request is refused before it is read.
  for (std::string method : {"PUT", "PATCH", "DELETE", "GET"}) {
    SCOPED_TRACE(method);
    std::string head = SignedHead(method, "/commonReport/report", fits, chunked);
    EXPECT_EQ(SendRaw(Port(), head, Chunked(fits, 7000), false), 404);
  }
  EXPECT_EQ(Stored(), stored);
}

TEST_F(HostileClients, HugeBodiesAreNeverHeldInMemory) {
  constexpr size_t kHuge = 48 * 1024 * 1024;
  const std::string zeros(kHuge, '0');
  const std::string chunked = Chunked(zeros, 1 << 20);
  const std::string bomb = Gzipped(zeros);  // about 50 KB on the wire
  long before = PeakResidentKiB(service_->Pid());
  ASSERT_GT(before, 0);
  for (std::string path : {"/commonReport/report", "/pc/UpdateRequest"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(SendRaw(Port(), SignedHead("POST", path, "", "Transfer-Encoding: chunked\r\n"),
                      chunked, false),
              413);
    std::string bombHead = SignedHead(
        "POST", path, "",
        "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n");
    EXPECT_EQ(SendRaw(Port(), bombHead, bomb, false), 413);
  }
  long after = PeakResidentKiB(service_->Pid());
  EXPECT_LT(after - before, 16 * 1024) << "peak resident KiB grew from " << before;
  EXPECT_EQ(Stored(), 0u);
  std::string body = Record("after");
  std::string head = SignedHead("POST", "/commonReport/report", body,
                                "Content-Length: " + std::to_string(body.size()) + "\r\n");
  EXPECT_EQ(SendRaw(Port(), head, body, false), 200);
}

// The service with a request deadline of a few seconds, so that overdue requests are seen cut
// off within the test.
class HostileClientsWithShortDeadlines : public HostileClients {
 protected:
  static constexpr std::chrono::seconds kDeadline{4};
  static constexpr std::chrono::seconds kIdle{2};
  std::vector<std::string> LimitArgs() const override {
    return {"--request-deadline", std::to_string(kDeadline.count()), "--idle-timeout",
            std::to_string(kIdle.count())};
  }
};

// 200 connections that never send and 30 that send one byte of a request head every quarter of
// a second: installers asking for install info and sending reports meanwhile are answered while
// every trickler still holds its connection, the tricklers are cut off once their request is
// overdue, and the silent connections once they have been idle too long.
TEST_F(HostileClientsWithShortDeadlines, IdleAndTricklingConnectionsDoNotHoldUpInstallers) {
  std::vector<int> idle, tricklers;
  for (int i = 0; i < 200; ++i) idle.push_back(Connect(Port()));
  for (int i = 0; i < 30; ++i) tricklers.push_back(Connect(Port()));
  for (int fd : idle) ASSERT_GE(fd, 0);
  for (int fd : tricklers) ASSERT_GE(fd, 0);
  const std::string slowHead = "POST /commonReport/report HTTP/1.1\r\nHost: x\r\nX-Pad: ";
  const auto start = Clock::now();
  std::vector<Clock::duration> cutOff(tricklers.size(), Clock::duration::zero());
  size_t open = tricklers.size();
  std::vector<Clock::duration> answeredAt;
  for (int tick = 0; open > 0 && Clock::now() - start < kDeadline * 4; ++tick) {
    for (size_t i = 0; i < tricklers.size(); ++i) {
      if (cutOff[i] != Clock::duration::zero()) continue;
      char byte = slowHead[std::min<size_t>(tick, slowHead.size() - 1)];
      if (!StillOpen(tricklers[i], byte)) {
        cutOff[i] = Clock::now() - start;
        --open;
      }
    }
    if (tick >= 2 && tick <= 4) {
      httplib::Client client("127.0.0.1", Port());
      client.set_connection_timeout(5);
      client.set_read_timeout(5);
      auto info = client.Post("/pc/UpdateRequest", HttpInstallInfo::BuildRequestBody("1001", ""),
                              "application/json");
      std::string body = Record("normal " + std::to_string(tick));
      httplib::Headers headers = {
          {"projectId", "RevEzuru"},
          {"businessId", "RuvorEVIzedE2"},
          {"sign", cloudservice::ReportSign("RevEzuru", "RuvorEVIzedE2", body)}};
      auto report = client.Post("/commonReport/report", headers, body, "text/plain");
      answeredAt.push_back(Clock::now() - start);
      EXPECT_TRUE(info && info->status == 200) << "install info, tick " << tick;
      EXPECT_TRUE(report && report->status == 200) << "report, tick " << tick;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  size_t idleStillOpen = 0;
  for (int fd : idle) idleStillOpen += StillOpen(fd, 'x');
  for (int fd : idle) close(fd);
  for (int fd : tricklers) close(fd);
  EXPECT_EQ(idleStillOpen, 0u) << "silent connections still open after " << kIdle.count() << " s idle";
  ASSERT_EQ(answeredAt.size(), 3u);
  EXPECT_EQ(open, 0u) << "tricklers still open after " << (kDeadline * 4).count() << " s";
  // Answered while the tricklers held their connections: the service did not wait for them.
  const Clock::duration firstCut = *std::min_element(cutOff.begin(), cutOff.end());
  for (Clock::duration when : answeredAt) EXPECT_LT(when, firstCut);
  // Cut off once overdue, not before (the bound above leaves room for a busy machine).
  for (Clock::duration when : cutOff) {
    EXPECT_GE(when, kDeadline);
    EXPECT_LE(when, kDeadline * 3);
  }
  EXPECT_NE(service_->Log().find("request not complete within 4 s"), std::string::npos);
  EXPECT_EQ(ReadStoredReports(DbFile()).size(), 3u);
}

}  // namespace
