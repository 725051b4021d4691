#include "reference_service/testkit/NginxProcess.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace cloudservice::testkit {

namespace {

constexpr int kPortAttempts = 5;
constexpr auto kStartWait = std::chrono::seconds(20);

// A loopback port nothing listens on right now. Another process may take it before nginx does;
// the start is then tried again on another.
int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// "user group" of this process: nginx's worker runs as the test's own user, so that it reads
// what the test wrote whoever runs the tests.
std::string CurrentUser() {
  const passwd* user = getpwuid(geteuid());
  const group* primary = getgrgid(getegid());
  if (!user || !primary) return "nobody";
  return std::string(user->pw_name) + " " + primary->gr_name;
}

std::string Configuration(const std::string& runtime, const std::string& served, int port,
                          const std::string& directives) {
  std::string temp = runtime + "/temp";
  return "daemon off;\n"
         "worker_processes 1;\n"
         "user " + CurrentUser() + ";\n"
         "pid " + runtime + "/nginx.pid;\n"
         "error_log " + runtime + "/error.log info;\n"
         "events { worker_connections 64; }\n"
         "http {\n"
         "  types { application/x-7z-compressed 7z; }\n"
         "  default_type application/octet-stream;\n"
         "  log_format ranges '$request \"$http_range\" \"$http_if_range\" $status $body_bytes_sent';\n"
         "  access_log " + runtime + "/access.log ranges;\n"
         "  client_body_temp_path " + temp + "/body;\n"
         "  proxy_temp_path " + temp + "/proxy;\n"
         "  fastcgi_temp_path " + temp + "/fastcgi;\n"
         "  uwsgi_temp_path " + temp + "/uwsgi;\n"
         "  scgi_temp_path " + temp + "/scgi;\n"
         "  sendfile on;\n"
         "  server {\n"
         "    listen 127.0.0.1:" + std::to_string(port) + ";\n"
         "    root " + served + ";\n"
         "    " + directives + "\n"
         "  }\n"
         "}\n";
}

std::string NginxExe() {
  return std::filesystem::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
}

}  // namespace

NginxProcess::NginxProcess(std::string servedFolder, std::string serverDirectives)
    : served_(std::filesystem::absolute(servedFolder).string()), directives_(std::move(serverDirectives)) {
  std::filesystem::create_directories(runtime_ / "temp");
  for (int attempt = 0; attempt < kPortAttempts && !ready_; ++attempt) {
    int port = FreeLoopbackPort();
    if (port > 0 && StartOn(port)) {
      port_ = port;
      ready_ = true;
    }
  }
}

NginxProcess::~NginxProcess() { Stop(); }

void NginxProcess::Stop() {
  // SIGTERM: the master stops its worker and waits for it before it ends.
  if (child_) child_->Stop(SIGTERM);
}

bool NginxProcess::StartOn(int port) {
  std::string conf = runtime_ / "nginx.conf";
  WriteFile(conf, Configuration(runtime_.Path(), served_, port, directives_));
  std::filesystem::remove(runtime_ / "nginx.pid");
  child_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      NginxExe(), "-p", runtime_.Path(), "-c", conf, "-e", runtime_ / "error.log"});
  if (!child_->Started()) return false;
  // nginx writes its pid file once its sockets listen, and ends at once when it cannot bind.
  auto until = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < until) {
    if (std::filesystem::exists(runtime_ / "nginx.pid")) return true;
    if (child_->Exited()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  startLog_ += ReadFile(runtime_ / "error.log") + child_->Errors();
  child_->Stop(SIGKILL);
  return false;
}

std::string NginxProcess::Log() const {
  return startLog_ + ReadFile(runtime_ / "error.log") + (child_ ? child_->Errors() : "");
}

std::string NginxProcess::AccessLog() const { return ReadFile(runtime_ / "access.log"); }

}  // namespace cloudservice::testkit
