/*
 * Runs the reference service. Start checks the root folder and the catalogue's package files,
 * opens the report store and binds one ConnectionServer per enabled scheme, and each server then
 * runs on its own thread until Stop and Wait. Route gives each server the same handlers: a
 * pre-routing check refuses unwanted requests before their body is read, the two POST endpoints
 * read bounded bodies through ReadLimitedBody, and GET serves the agreement page and package
 * files. Handlers leave a note in the thread-local tNote, which the logger appends to the
 * request's single log line and then clears.
 */
#include "reference_service/CloudService.h"

#include "engine/PackageCoders.h"
#include "reference_service/AgreementPage.h"
#include "reference_service/PackageSigning.h"
#include "reference_service/UpdateRequest.h"

#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace cloudservice {

namespace {

// What the handler wants said about the request in its log line; the logger runs on the same
// thread right after the handler.
thread_local std::string tNote;

// Listener threads log at the same time; the lock keeps each line whole on stderr.
std::mutex gLogMutex;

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
    // The backslash is escaped as well, so a literal \x41 in a request cannot pass for an escaped
    // byte. A newline becomes \x0a and a backslash becomes \x5c.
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

// nullopt tells an absent header apart from one sent empty.
std::optional<std::string> Header(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

// Only the two POST endpoints take a body; anything else that sends one (or any other method
// than GET and HEAD) is refused before a byte of its body is read.
bool CarriesBody(const httplib::Request& request) {
  // The length is compared as text, so a Content-Length of 00 still counts as a body.
  return request.has_header("Transfer-Encoding") ||
         (request.has_header("Content-Length") &&
          request.get_header_value("Content-Length") != "0");
}

bool IsBodyEndpoint(const httplib::Request& request) {
  return request.method == "POST" &&
         (request.path == "/pc/UpdateRequest" || request.path == "/commonReport/report");
}

bool Acceptable(const httplib::Request& request) {
  if (IsBodyEndpoint(request)) return true;
  return (request.method == "GET" || request.method == "HEAD") && !CarriesBody(request);
}

// Reads the body through the library's content reader, so that it is never held beyond the
// limit: the reader hands over a chunked body chunk by chunk and an encoded body as it is
// inflated, and stops as soon as the receiver says no.
bool ReadLimitedBody(const httplib::Request& request, const httplib::ContentReader& reader,
                     std::string& body, httplib::Response& response) {
  bool tooLarge = false;
  if (request.has_header("Content-Length")) {
    std::string declared = request.get_header_value("Content-Length");
    // Prepending 0 gives stoul a digit to start with, so an empty or non-numeric value parses as 0
    // instead of throwing. A value longer than seven characters is taken as too large without
    // parsing, which keeps the number far from overflow.
    tooLarge = declared.size() > 7 || std::stoul("0" + declared) > kReportBodyLimit;
  }
  bool complete = !tooLarge && reader([&](const char* data, size_t length) {
    // Written as a subtraction because body.size() never exceeds the limit, so this cannot wrap
    // the way body.size() + length could. A chunk that would pass the limit stops the reader, and
    // none of it is appended.
    tooLarge = length > kReportBodyLimit - body.size();
    if (!tooLarge) body.append(data, length);
    return !tooLarge;
  });
  if (complete) return true;
  // The body is left partly unread, so the connection cannot carry another request; the Connection
  // header is added only when the client did not send close itself. 413 answers a body over the
  // limit, and 400 answers a reader that failed for any other reason.
  CloseAfterResponse();
  if (request.get_header_value("Connection") != "close") response.set_header("Connection", "close");
  tNote = tooLarge ? "body over 64 KiB" : "body unreadable";
  response.status = tooLarge ? 413 : 400;
  response.set_content(tooLarge ? "request body too large\n" : "request body unreadable\n",
                       "text/plain");
  return false;
}

std::string ReadWholeFile(const std::filesystem::path& file, bool& found) {
  std::ifstream in(file, std::ios::binary);
  found = static_cast<bool>(in);
  std::stringstream text;
  if (found) text << in.rdbuf();
  return text.str();
}

// Why the installer's extractor cannot unpack the package file, or nothing when it can (or when
// the file is no 7z archive at all: the installer names that failure itself).
std::optional<std::string> UnpackableByTheInstaller(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  PackageReader read = [&in](uint64_t offset, size_t size, std::string& out) {
    out.assign(size, '\0');
    // A short read leaves eof and fail set, and without clear the next seekg would fail as well. A
    // read that gets fewer bytes than asked returns false.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(size)));
  };
  std::string error;
  auto coders = ReadPackageCoders(read, error);
  return coders ? UndecodableReason(*coders) : std::nullopt;
}

}  // namespace

CloudService::CloudService(ServiceOptions options)
    : options_(std::move(options)), root_(options_.root), catalogue_(root_) {}

CloudService::~CloudService() {
  // Stopping first lets each server's Run return, so the joins in Wait do not wait on servers that
  // are still serving.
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
  // A missing package only warns. A present package that the installer cannot unpack stops the
  // start, and so does a catalogue that was never read.
  for (const std::string& file : catalogue->PackageFiles()) {
    std::string missing;
    if (!facts_.Get(root_ / file, missing)) {
      LogLine("warning: " + missing);
    } else if (auto why = UnpackableByTheInstaller(root_ / file)) {
      // The installer would refuse it at the user's machine after the whole download.
      error = "catalogue offers " + file + ", which the installer cannot unpack: " + *why;
      return false;
    }
    if (!std::filesystem::is_regular_file(SignatureFileOf(root_ / file), ec)) {
      LogLine("warning: " + file + " has no signature " + file +
              ".minisig: installers will refuse it");
    }
  }
  error.clear();
  store_ = ReportStore::Open(options_.dbFile, error);
  if (!store_) return false;
  if (options_.httpPort != kPortOff) {
    listeners_.push_back({std::make_unique<ConnectionServer>("http", LogLine, options_.connections), "http", {}});
    if (!Bind(listeners_.back(), options_.httpPort, httpPort_, error)) return false;
  }
  if (options_.httpsPort != kPortOff) {
    listeners_.push_back({std::make_unique<ConnectionServer>("https", LogLine, options_.connections), "https", {}});
    if (!listeners_.back().server->UseTls(options_.certFile, options_.keyFile, error)) {
      return false;
    }
    if (!Bind(listeners_.back(), options_.httpsPort, httpsPort_, error)) return false;
  }
  // Each listener is bound right after it is created, and any failure returns at once. No thread
  // starts until every enabled listener is bound, so a failed Start leaves nothing running.
  for (Listener& listener : listeners_) {
    ConnectionServer* server = listener.server.get();
    // The thread holds the raw server pointer. That pointer stays valid while listeners_ owns the
    // unique_ptr, even if the vector moves its elements.
    listener.thread = std::thread([server] { server->Run(); });
  }
  return true;
}

bool CloudService::Bind(Listener& listener, int requestedPort, int& boundPort,
                        std::string& error) {
  ConnectionServer& server = *listener.server;
  server.set_payload_max_length(kReportBodyLimit);
  server.SetSendRate(options_.rate);
  Route(server, listener.scheme);
  std::string reason;
  // kPortAuto is passed as port 0, and the returned value is kept as the bound port. A value of 0
  // or less means the bind failed, with the reason in reason.
  boundPort = server.Bind(options_.listen, requestedPort == kPortAuto ? 0 : requestedPort, reason);
  if (boundPort <= 0) {
    error = "cannot listen for " + listener.scheme + " on " + options_.listen + " port " +
            (requestedPort == kPortAuto ? std::string("auto") : std::to_string(requestedPort)) +
            ": " + reason;
    return false;
  }
  return true;
}

void CloudService::Wait() {
  for (Listener& listener : listeners_) {
    // joinable skips listeners whose thread never started or was already joined, so Wait can run
    // again from the destructor.
    if (listener.thread.joinable()) listener.thread.join();
  }
}

void CloudService::Stop() {
  for (Listener& listener : listeners_) listener.server->Stop();
}

void CloudService::Route(httplib::Server& server, const std::string& scheme) {
  using httplib::ContentReader;
  using httplib::Request;
  using httplib::Response;
  // Runs before routing and before any body is read, so a wrong method or an unexpected body gets
  // 404 and a closing connection without the body being read. tNote is cleared here so that a note
  // from an earlier request on this thread does not reach this log line.
  server.set_pre_routing_handler([](const Request& q, Response& r) {
    tNote.clear();
    if (Acceptable(q)) return httplib::Server::HandlerResponse::Unhandled;
    tNote = "refused before its body";
    CloseAfterResponse();
    if (q.get_header_value("Connection") != "close") r.set_header("Connection", "close");
    r.status = 404;
    r.set_content("not found\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Post("/pc/UpdateRequest", [this](const Request& q, Response& r, const ContentReader& c) {
    std::string body;
    if (ReadLimitedBody(q, c, body, r)) HandleUpdateRequest(body, r);
  });
  server.Post("/commonReport/report",
              [this](const Request& q, Response& r, const ContentReader& c) {
                std::string body;
                if (ReadLimitedBody(q, c, body, r)) HandleReport(q, body, r);
              });
  server.Get("/pc/getAgreement", [this](const Request& q, Response& r) { HandleAgreement(q, r); });
  server.Get("/(packages|person)/.*", [this](const Request& q, Response& r) { HandleFile(q, r); });
  server.set_error_handler([](const Request&, Response& r) {
    // Fills a plain-text body only for errors that reached here without one; a 416 keeps its empty
    // body.
    if (r.body.empty() && r.status != 416) {
      r.set_content(r.status == 413 ? "request body too large\n" : "not found\n", "text/plain");
    }
  });
  // The scheme is copied into the logger, which outlives this call. The size is added only when
  // the response carries a Content-Length header.
  server.set_logger([scheme](const Request& q, const Response& r) {
    std::string line = UtcNowText() + " " + scheme + " " + q.remote_addr + " " + q.method + " " +
                       Printable(q.target) + " " + std::to_string(r.status);
    if (r.has_header("Content-Length")) line += " " + r.get_header_value("Content-Length");
    if (!tNote.empty()) line += " " + tNote;
    tNote.clear();
    LogLine(line);
  });
}

void CloudService::HandleUpdateRequest(const std::string& body, httplib::Response& response) {
  const char* kJson = "application/json; charset=utf-8";
  auto parsed = ParseInstallInfoRequest(body);
  if (!parsed) {
    tNote = "unreadable body";
    response.status = 400;
    response.set_content(FailureAnswer("request body is not the expected object"), kJson);
    return;
  }
  tNote = "channel=" + Printable(parsed->channel) + " epcode=" + Printable(parsed->epCode);
  std::string error;
  auto catalogue = catalogue_.Current(error);
  // A catalogue error is only logged: the last good catalogue, if there is one, still answers.
  if (!error.empty()) LogLine("catalogue: " + error);
  if (!catalogue) {
    response.status = 500;
    response.set_content(FailureAnswer("no catalogue"), kJson);
    return;
  }
  auto offer = catalogue->Lookup(parsed->channel);
  // A refused channel is answered with the default status and a refusal body, not with an error
  // status.
  if (!offer) {
    tNote += " refused";
    response.set_content(RefusalAnswer("channel refused"), kJson);
    return;
  }
  // error is reused here: facts_.Get fills it with the reason the package is unavailable, and that
  // reason goes into the log note.
  auto facts = facts_.Get(root_ / offer->file, error);
  if (!facts) {
    tNote += " " + error;
    response.status = 500;
    response.set_content(FailureAnswer("package unavailable"), kJson);
    return;
  }
  tNote += " package=" + offer->file;
  response.set_content(OfferAnswer(PackageAddress(options_.publicHost, offer->file), facts->size,
                                   facts->crc, offer->version),
                       kJson);
}

void CloudService::HandleReport(const httplib::Request& request, const std::string& body,
                                httplib::Response& response) {
  const char* kJson = "application/json; charset=utf-8";
  ReportHeaders headers{Header(request, "projectId"), Header(request, "businessId"),
                        Header(request, "sign")};
  ReportVerdict verdict = CheckReport(headers, body);
  if (!verdict.record) {
    tNote = verdict.reason;
    response.status = verdict.status;
    response.set_content(FailureAnswer(verdict.reason), kJson);
    return;
  }
  std::string error;
  auto id = store_->Insert(*verdict.record, *headers.sign, body, request.remote_addr,
                           error);
  if (!id) {
    tNote = "store failed: " + error;
    response.status = 500;
    response.set_content(FailureAnswer("report not stored"), kJson);
    return;
  }
  tNote = "stored id=" + std::to_string(*id) + " event=" +
          std::to_string(verdict.record->eventCode);
  response.set_content(
      R"({"data":{"id":")" + std::to_string(*id) + R"("},"isSuccess":true,"message":"stored"})",
      kJson);
}

void CloudService::HandleAgreement(const httplib::Request& request,
                                   httplib::Response& response) {
  bool found = false;
  // agreement.html is read on every request, so an edited page takes effect without a restart. An
  // absent file falls back to the built-in template.
  std::string pageTemplate = ReadWholeFile(root_ / "agreement.html", found);
  if (!found) pageTemplate = DefaultAgreementTemplate();
  // get_param_value yields an empty string for a missing parameter, so the matching placeholder
  // becomes empty.
  response.set_content(AgreementPage(pageTemplate, request.get_param_value("code"),
                                     request.get_param_value("channel"),
                                     request.get_param_value("epcode")),
                       "text/html; charset=utf-8");
}

void CloudService::HandleFile(const httplib::Request& request, httplib::Response& response) {
  auto file = ResolveServedFile(root_, request.path);
  if (!file) {
    response.status = 404;
    response.set_content("not found\n", "text/plain");
    return;
  }
  ServeFile(request, response, *file);
}

}  // namespace cloudservice
