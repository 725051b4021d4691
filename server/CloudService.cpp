/*
 * Runs the update and report HTTP service. Start checks the root folder and catalogue, opens the
 * report store, then creates a plain and a TLS listener as configured and binds each one. It
 * starts a thread per listener only after all are bound. Each handler leaves a short note in a
 * thread-local string, and the logger, which runs next on the same worker thread, appends that
 * note to the access line. The destructor calls Stop and then Wait.
 */
#include "server/CloudService.h"

#include "server/AgreementPage.h"
#include "server/UpdateRequest.h"

#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace cloudservice {

namespace {

// Size of each listener's request pool, installed per server in Bind.
constexpr size_t kWorkerThreads = 24;

// What the handler wants said about the request in its log line; the logger runs on the same
// thread right after the handler.
thread_local std::string tNote;

// Serialises stderr writes from both listeners' worker threads so log lines do not interleave.
std::mutex gLogMutex;

// The HTTP library listens with a backlog of 5: a burst of installers reporting at once
// overflows it, and the connections beyond it stall for a second or break. The listening
// socket is reachable from a derived class, so it is widened right after binding.
template <class Base>
class WideBacklog : public Base {
 public:
  using Base::Base;
  // Calling listen again on the already listening socket raises its backlog to SOMAXCONN; the
  // result is not checked.
  void Widen() { ::listen(this->svr_sock_, SOMAXCONN); }
};

template <class Server, class... Args>
std::pair<std::unique_ptr<httplib::Server>, std::function<void()>> MakeServer(Args&&... args) {
  auto server = std::make_unique<WideBacklog<Server>>(std::forward<Args>(args)...);
  auto* raw = server.get();
  // The callback keeps a raw pointer, which stays valid while the returned unique_ptr, kept in
  // listeners_, owns the server.
  return {std::move(server), [raw] { raw->Widen(); }};
}

void LogLine(const std::string& line) {
  std::lock_guard lock(gLogMutex);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Bytes that are not printable ASCII shown as \xNN, so a log line stays one line.
std::string Printable(std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    // The backslash is escaped too, so a literal "\x41" in a target stays distinct from an escaped
    // byte: a newline logs as \x0a and a backslash as \x5c.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> Header(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

std::string ReadWholeFile(const std::filesystem::path& file, bool& found) {
  std::ifstream in(file, std::ios::binary);
  // found reports only whether the file opened; HandleAgreement uses it to fall back to the
  // built-in template.
  found = static_cast<bool>(in);
  std::stringstream text;
  if (found) text << in.rdbuf();
  return text.str();
}

}  // namespace

// root_ is initialised from options_.root, the member just filled, not from the moved-from
// parameter.
CloudService::CloudService(ServiceOptions options)
    : options_(std::move(options)), root_(options_.root), catalogue_(root_) {}

CloudService::~CloudService() {
  // Stop comes before Wait because listen_after_bind blocks until its server is stopped, so
  // joining first would never return.
  Stop();
  Wait();
}

bool CloudService::Start(std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root_, ec)) {
    error = "root folder " + root_.string() + " does not exist";
    return false;
  }
  auto catalogue = catalogue_.Current(error);
  if (!catalogue) return false;
  for (const std::string& file : catalogue->PackageFiles()) {
    std::string missing;
    // A package that cannot be read only logs a warning here; an offer for it fails later in
    // HandleUpdateRequest with status 500.
    if (!facts_.Get(root_ / file, missing)) LogLine("warning: " + missing);
  }
  // Current may leave a message while still returning a catalogue, so error is cleared and a later
  // failure reports only its own reason.
  error.clear();
  store_ = ReportStore::Open(options_.dbFile, error);
  if (!store_) return false;
  if (options_.httpPort != kPortOff) {
    auto [server, widen] = MakeServer<httplib::Server>();
    listeners_.push_back({std::move(server), "http", std::move(widen), {}});
    if (!Bind(listeners_.back(), options_.httpPort, httpPort_, error)) return false;
  }
  if (options_.httpsPort != kPortOff) {
    auto [tls, widen] =
        MakeServer<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
    if (!tls->is_valid()) {
      error = "cannot use certificate " + options_.certFile + " with key " + options_.keyFile;
      return false;
    }
    listeners_.push_back({std::move(tls), "https", std::move(widen), {}});
    if (!Bind(listeners_.back(), options_.httpsPort, httpsPort_, error)) return false;
  }
  // Threads start only after every listener has bound, so a bind failure leaves no server running.
  for (Listener& listener : listeners_) {
    httplib::Server* server = listener.server.get();
    listener.thread = std::thread([server] { server->listen_after_bind(); });
  }
  return true;
}

bool CloudService::Bind(Listener& listener, int requestedPort, int& boundPort,
                        std::string& error) {
  httplib::Server& server = *listener.server;
  // The library calls this factory to create each server's worker pool, so each listener gets its
  // own 24 threads.
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server.set_payload_max_length(kReportBodyLimit);
  Route(server, listener.scheme);
  if (requestedPort == kPortAuto) {
    // bind_to_any_port returns the chosen port, or a negative value on failure, which the check
    // below turns into an error.
    boundPort = server.bind_to_any_port(options_.listen);
  } else {
    boundPort = server.bind_to_port(options_.listen, requestedPort) ? requestedPort : -1;
  }
  if (boundPort <= 0) {
    error = "cannot listen for " + listener.scheme + " on " + options_.listen + " port " +
            (requestedPort == kPortAuto ? std::string("auto") : std::to_string(requestedPort));
    return false;
  }
  listener.widenBacklog();
  return true;
}

void CloudService::Wait() {
  for (Listener& listener : listeners_) {
    if (listener.thread.joinable()) listener.thread.join();
  }
}

void CloudService::Stop() {
  for (Listener& listener : listeners_) listener.server->stop();
}

void CloudService::Route(httplib::Server& server, const std::string& scheme) {
  using httplib::Request;
  using httplib::Response;
  server.set_pre_routing_handler([](const Request&, Response&) {
    // Worker threads are reused across requests, so the previous request's note is cleared before
    // routing; Unhandled lets normal routing continue.
    tNote.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Post("/pc/UpdateRequest",
              [this](const Request& q, Response& r) { HandleUpdateRequest(q, r); });
  server.Post("/commonReport/report",
              [this](const Request& q, Response& r) { HandleReport(q, r); });
  server.Get("/pc/getAgreement", [this](const Request& q, Response& r) { HandleAgreement(q, r); });
  server.Get("/(packages|person)/.*", [this](const Request& q, Response& r) { HandleFile(q, r); });
  server.set_error_handler([](const Request&, Response& r) {
    // Only empty bodies get a default text. 416 answers are left as the file serving made them,
    // and 413 comes from the payload limit set in Bind.
    if (r.body.empty() && r.status != 416) {
      r.set_content(r.status == 413 ? "request body too large\n" : "not found\n", "text/plain");
    }
  });
  server.set_logger([scheme](const Request& q, const Response& r) {
    std::string line = UtcNowText() + " " + scheme + " " + q.remote_addr + " " + q.method + " " +
                       Printable(q.target) + " " + std::to_string(r.status);
    if (r.has_header("Content-Length")) line += " " + r.get_header_value("Content-Length");
    if (!tNote.empty()) line += " " + tNote;
    tNote.clear();
    LogLine(line);
  });
}

void CloudService::HandleUpdateRequest(const httplib::Request& request,
                                       httplib::Response& response) {
  const char* kJson = "application/json; charset=utf-8";
  auto parsed = ParseInstallInfoRequest(request.body);
  if (!parsed) {
    tNote = "unreadable body";
    response.status = 400;
    response.set_content(FailureAnswer("request body is not the expected object"), kJson);
    return;
  }
  tNote = "channel=" + Printable(parsed->channel) + " epcode=" + Printable(parsed->epCode);
  std::string error;
  auto catalogue = catalogue_.Current(error);
  if (!error.empty()) LogLine("catalogue: " + error);
  if (!catalogue) {
    response.status = 500;
    response.set_content(FailureAnswer("no catalogue"), kJson);
    return;
  }
  auto offer = catalogue->Lookup(parsed->channel);
  if (!offer) {
    tNote += " refused";
    // A refused channel is still answered with the default status 200; only the JSON body says it
    // was refused.
    response.set_content(RefusalAnswer("channel refused"), kJson);
    return;
  }
  auto facts = facts_.Get(root_ / offer->file, error);
  if (!facts) {
    tNote += " " + error;
    response.status = 500;
    response.set_content(FailureAnswer("package unavailable"), kJson);
    return;
  }
  tNote += " package=" + offer->file;
  // Size and CRC come from facts_ for the file on disk, while the version comes from the catalogue
  // entry.
  response.set_content(OfferAnswer(PackageAddress(options_.publicHost, offer->file), facts->size,
                                   facts->crc, offer->version),
                       kJson);
}

void CloudService::HandleReport(const httplib::Request& request, httplib::Response& response) {
  const char* kJson = "application/json; charset=utf-8";
  ReportHeaders headers{Header(request, "projectId"), Header(request, "businessId"),
                        Header(request, "sign")};
  ReportVerdict verdict = CheckReport(headers, request.body);
  // Without a record, the verdict supplies both the status code and the reason put into the
  // failure answer.
  if (!verdict.record) {
    tNote = verdict.reason;
    response.status = verdict.status;
    response.set_content(FailureAnswer(verdict.reason), kJson);
    return;
  }
  std::string error;
  auto id = store_->Insert(*verdict.record, *headers.sign, request.body, request.remote_addr,
                           error);
  if (!id) {
    tNote = "store failed: " + error;
    response.status = 500;
    response.set_content(FailureAnswer("report not stored"), kJson);
    return;
  }
  tNote = "stored id=" + std::to_string(*id) + " event=" +
          std::to_string(verdict.record->eventCode);
  // The id is sent as a JSON string, for example {"data":{"id":"42"},...}.
  response.set_content(
      R"({"data":{"id":")" + std::to_string(*id) + R"("},"isSuccess":true,"message":"stored"})",
      kJson);
}

void CloudService::HandleAgreement(const httplib::Request& request,
                                   httplib::Response& response) {
  bool found = false;
  // agreement.html is read on every request, so a changed file shows without a restart; without it
  // the built-in template is used.
  std::string pageTemplate = ReadWholeFile(root_ / "agreement.html", found);
  if (!found) pageTemplate = DefaultAgreementTemplate();
  response.set_content(AgreementPage(pageTemplate, request.get_param_value("code"),
                                     request.get_param_value("channel"),
                                     request.get_param_value("epcode")),
                       "text/html; charset=utf-8");
}

void CloudService::HandleFile(const httplib::Request& request, httplib::Response& response) {
  // ResolveServedFile decides which request paths map to a file under root_; anything it rejects
  // gets a plain 404.
  auto file = ResolveServedFile(root_, request.path);
  if (!file) {
    response.status = 404;
    response.set_content("not found\n", "text/plain");
    return;
  }
  ServeFile(request, response, *file);
}

}  // namespace cloudservice
