/*
 * Downloads a package into a file over HTTPS, HTTP or both, resuming after breaks. Download opens
 * a PackageFile, which buffers the writes, keeps a running CRC-32 and size, and tells the
 * request's watchers about each step. A Transfer then runs a sequence of attempts for each scheme
 * into that same file. Each attempt resumes with Range and If-Range, and its outcome is classified
 * from the state the head and body callbacks left behind. HTTP follows HTTPS only when HTTPS never
 * reached the server and the host had no certificate failure. The legacy entry points wrap this in
 * integer results and a message box.
 */
#include "http/HttpLibDownLoad.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "http/Endpoints.h"
#include "http/HttpClientSettings.h"
#include "http/NetworkLimits.h"
#include "http/ProxySettings.h"
#include "platform/system/Error.h"
#include "platform/system/File.h"
#include "platform/system/Thread.h"
#include "platform/window/MessageBox.h"
#include "support/FormatString.h"
#include "support/LogWriter.h"
#include "support/TextHelpers.h"

namespace {

using Clock = std::chrono::steady_clock;

// In seconds; Attempt cuts it to the stall window (but to no less than one second), so in practice
// the connect bound is the shorter of the two.
constexpr time_t kConnectionTimeout = 300;
// ShowOpenFailure cuts its text to one less than this, 255 characters.
constexpr size_t kMessageBuffer = 256;
// The library hands the body over in pieces of 4 KiB. Gathering them into 32 KiB writes saves
// most of the system calls while the bytes are still in the processor's cache; much larger
// buffers measured slower, because every byte then leaves the cache before it is written.
constexpr size_t kWriteBuffer = 32 << 10;

void ShowError(const std::string& text) {
  platform::MessageBox(nullptr, NarrowToWide(text), L"错误",
                       platform::MB_OK | platform::MB_ICONERROR);
}

// The package file, opened with "wb+", with the CRC-32 and the size of what was written; the
// request's watchers hear of every piece, flush and start over.
class PackageFile {
 public:
  // watchers_ refers to the request's vector, so the request must outlive the file.
  PackageFile(const std::wstring& path, const DownloadRequest& request)
      : path_(path), watchers_(request.watchers), flushEvery_(request.flushEvery) {
    Open();
  }
  ~PackageFile() { Close(); }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  int OpenErrno() const { return openErrno_; }
  uint32_t OpenLastError() const { return openLastError_; }
  uint64_t Size() const { return size_; }
  uint32_t Crc() const { return static_cast<uint32_t>(crc_); }
  int WriteErrno() const { return writeErrno_; }

  bool Write(const char* data, size_t length) {
    // A short fwrite fails before the CRC and the size change, so both cover only the bytes the
    // stream accepted.
    if (std::fwrite(data, 1, length, file_) != length) return Failed();
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(length));
    // size_ is still the start of this piece here, so each watcher gets the piece's offset in the
    // file.
    for (DownloadWatcher* watcher : watchers_) watcher->OnPiece(data, length, size_);
    size_ += length;
    // A flushEvery_ of 0 means no automatic flushes; with 1 MiB, a flush follows each write that
    // brings the unflushed bytes to 1 MiB or more.
    if (flushEvery_ && size_ - flushed_ >= flushEvery_) return Flush();
    return true;
  }
  // Everything written reaches the file.
  bool Flush() {
    if (std::fflush(file_) != 0) return Failed();
    flushed_ = size_;
    // OnFileBytes is sent only after a successful fflush, when everything up to size_ has been
    // handed to the system.
    for (DownloadWatcher* watcher : watchers_) watcher->OnFileBytes(size_);
    return true;
  }
  // Empties the file for a transfer that starts over.
  bool StartOver() {
    Close();
    Open();
    for (DownloadWatcher* watcher : watchers_) watcher->OnStartOver();
    // A failed reopen is recorded as a write error, so the transfer reports it through WriteErrno.
    return IsOpen() || Failed();
  }

 private:
  void Open() {
    // The CRC, the size and the flush mark are reset, so a restarted file is counted from its
    // first byte.
    crc_ = crc32(0L, Z_NULL, 0);
    size_ = 0;
    flushed_ = 0;
    file_ = platform::OpenStream(path_, "wb+");
    if (!file_) {
      openErrno_ = errno;
      openLastError_ = platform::GetLastError();
      return;
    }
    // A fresh buffer is set on each open, before any I/O on the stream, as setvbuf requires.
    buffer_ = std::make_unique<char[]>(kWriteBuffer);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kWriteBuffer);
  }
  void Close() {
    if (file_) std::fclose(file_);  // before the buffer goes
    file_ = nullptr;
  }
  bool Failed() {
    // Only the first error is kept, and an errno of 0 is stored as EIO, so WriteErrno is nonzero
    // after any failure.
    if (!writeErrno_) writeErrno_ = errno ? errno : EIO;
    return false;
  }

  std::wstring path_;
  const std::vector<DownloadWatcher*>& watchers_;
  const uint64_t flushEvery_;
  FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  uLong crc_ = 0;
  uint64_t size_ = 0;
  uint64_t flushed_ = 0;
  int openErrno_ = 0;
  uint32_t openLastError_ = 0;
  int writeErrno_ = 0;
};

// The outcome of one attempt.
enum class Step { Complete, Retry, Fatal, Unreachable };

struct SchemeSettings {
  bool https = true;
  int port = 0;
  std::string caFile;  // HTTPS only
};

// The transfers of one scheme: up to five attempts into the same file.
class Transfer {
 public:
  Transfer(const DownloadRequest& request, PackageFile& file, DownloadResult& result)
      : request_(request), file_(file), result_(result) {}

  // The whole sequence of attempts for one scheme; Unreachable when the first attempt could not
  // reach the server at all (the caller may then try the other scheme). Five attempts in a row
  // that bring no progress end it; an attempt that kept at least kProgress new bytes before it
  // broke off starts the count (and the pauses) afresh, so a long download through a line that
  // drops now and then still completes, while the announced size bounds how often that happens.
  Step Run(const SchemeSettings& scheme) {
    int fruitless = 0;  // failed attempts in a row without progress, the last one included
    for (bool first = true;; first = false) {
      // The pause grows with the fruitless count: after one fruitless attempt it is
      // DownloadRetryPause(2), after two it is DownloadRetryPause(3); an attempt that made
      // progress brings it back to DownloadRetryPause(2).
      if (!first) Pause(fruitless + 1);
      ++result_.attempts;
      const uint64_t before = file_.Size();
      Step step = Attempt(scheme);
      // Unreachable counts only for the first attempt and only while no head has ever arrived on
      // this Transfer; otherwise it is an ordinary retry, so HTTP never takes over part-way
      // through.
      if (step == Step::Unreachable && (!first || reachedServer_)) step = Step::Retry;
      if (step != Step::Retry) return step;
      // With kProgress at 64 KiB, an attempt that kept 100 KiB more resets the count to 1, while
      // one that kept 10 KiB adds one to it.
      fruitless = file_.Size() >= before + kProgress ? 1 : fruitless + 1;
      if (fruitless >= comm::kDownloadAttempts) break;
    }
    // A retry leaves its reason in result_.failure; Interrupted is used only when none was set.
    if (result_.failure == DownloadFailure::None) result_.failure = DownloadFailure::Interrupted;
    return Step::Fatal;
  }

 private:
  static constexpr uint64_t kProgress = 64 << 10;

  void Pause(int attempt) {
    const auto ms = static_cast<uint32_t>(comm::DownloadRetryPause(attempt).count());
    QV_LOG(CLogWriter::Info, L" download attempt %d after %u ms (%lld bytes kept, %hs) ", result_.attempts + 1,
           ms, static_cast<long long>(file_.Size()), result_.detail.c_str());
    // A pause function given by the caller replaces the sleep.
    if (request_.pause)
      request_.pause(ms);
    else
      platform::Sleep(ms);
  }

  std::unique_ptr<httplib::ClientImpl> MakeClient(const SchemeSettings& scheme) {
    const std::string& host = request_.address.host;
    // Plain HTTP gets no certificate settings; the proxy is applied to both schemes, with the
    // scheme flag.
    if (!scheme.https) {
      auto client = std::make_unique<httplib::ClientImpl>(host, scheme.port);
      comm::ApplyProxy(*client, host, false);
      return client;
    }
    auto client = std::make_unique<httplib::SSLClient>(host, scheme.port);
    // OpenSSL needs a host path, so the Windows path of the bundle is converted first.
    client->set_ca_cert_path(comm::CaFileForTls(scheme.caFile));
    client->enable_server_certificate_verification(true);
    comm::ApplyProxy(*client, host, true);
    return client;
  }

  httplib::Headers RequestHeaders() const {
    httplib::Headers headers = comm::WithUserAgent({});
    // An empty file asks for the whole body. With 1048576 bytes kept, the request sends "Range:
    // bytes=1048576-" plus If-Range with the remembered validator, so a file that changed on the
    // server comes back whole as a 200.
    if (file_.Size() == 0) return headers;
    headers.emplace("Range", "bytes=" + std::to_string(file_.Size()) + "-");
    if (!validator_.empty()) headers.emplace("If-Range", validator_);
    return headers;
  }

  Step Attempt(const SchemeSettings& scheme) {
    std::unique_ptr<httplib::ClientImpl> client = MakeClient(scheme);
    const auto stall = comm::DownloadStallWindow();
    // Every time-out is cut to the stall window, but to no less than one second. Stalled runs only
    // when bytes arrive, so a read that receives nothing is ended by these time-outs instead.
    comm::ApplyCommonSettings(*client, kConnectionTimeout,
                              std::max(stall, std::chrono::milliseconds(1000)));
    // Only attempt_ is reset for each attempt; validator_, total_ and reachedServer_ carry over to
    // later attempts and to the other scheme.
    attempt_ = {};
    attempt_.windowStart = Clock::now();
    httplib::Request get;
    get.method = "GET";
    get.path = request_.address.path;
    get.headers = RequestHeaders();
    // OnHead decides whether the body is taken and OnPiece writes it; both only record state,
    // which Classify reads after send returns.
    get.response_handler = [this](const httplib::Response& head) { return OnHead(head); };
    get.content_receiver = [this](const char* data, size_t length, uint64_t, uint64_t) {
      return OnPiece(data, length);
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    const bool answered = client->send(get, response, error);
    // A refused certificate ends the scheme at once and is remembered for the host, so no plain
    // HTTP follows for it in this run.
    if (scheme.https && error == httplib::Error::SSLServerVerification)
      return CertificateRefused(static_cast<httplib::SSLClient&>(*client));
    return Classify(answered, error);
  }

  Step CertificateRefused(const httplib::SSLClient& client) {
    comm::RememberCertificateFailure(request_.address.host);
    result_.failure = DownloadFailure::CertificateRefused;
    result_.detail = comm::CertificateFailureText(client);
    return Step::Fatal;
  }

  Step Classify(bool answered, httplib::Error error) {
    // A fatal cause set by a callback (too long, cancelled) is checked first, because a callback
    // that returns false also makes send fail.
    if (attempt_.fatal != DownloadFailure::None) {
      result_.failure = attempt_.fatal;
      return Step::Fatal;
    }
    // A status that was not accepted, such as 404, is judged before the broken-off case.
    if (attempt_.status != 0 && !attempt_.statusAccepted) return StatusFailure();
    if (attempt_.misplaced) {
      result_.failure = DownloadFailure::Interrupted;
      result_.detail = "the server sent another range";
      // The misplaced range has already emptied the file; if that reopen failed, it is a write
      // failure, otherwise the next attempt asks for the whole file.
      return file_.WriteErrno() ? WriteFailure() : Step::Retry;
    }
    if (!answered) return BrokenOff(error);
    // The flush comes before Finished, so the size it compares and the watchers' byte count cover
    // everything written.
    if (!file_.Flush()) return WriteFailure();
    return Finished();
  }

  // The answer came whole: it is the package when it has the announced size.
  Step Finished() {
    const uint64_t announced = request_.announcedSize;
    // An announcedSize of 0 means no size is expected, so any whole answer completes the download.
    if (announced == 0 || file_.Size() == announced) return Step::Complete;
    result_.detail = FormatString("%llu of %llu bytes", static_cast<unsigned long long>(file_.Size()),
                                  static_cast<unsigned long long>(announced));
    // With a Content-Length, the server ended its body as stated and the package is still short,
    // so a retry would not help; without one, the connection may simply have ended early.
    if (attempt_.lengthStated) {
      result_.failure = DownloadFailure::ShortBody;
      return Step::Fatal;
    }
    result_.failure = DownloadFailure::Interrupted;  // the connection just ended
    return Step::Retry;
  }

  Step StatusFailure() {
    result_.detail = "status " + std::to_string(attempt_.status);
    result_.failure = DownloadFailure::ErrorStatus;
    result_.status = attempt_.status;
    // A 5xx status is retried; any other refused status, such as 404 or 416, ends the download.
    return attempt_.status >= 500 ? Step::Retry : Step::Fatal;
  }

  Step WriteFailure() {
    const int code = file_.WriteErrno();
    // ENOSPC and EDQUOT are reported as a full disk; every other errno as a failed write.
    result_.failure = code == ENOSPC || code == EDQUOT ? DownloadFailure::DiskFull
                                                       : DownloadFailure::WriteFailed;
    result_.detail = std::strerror(code);
    result_.fileErrno = code;
    return Step::Fatal;
  }

  Step BrokenOff(httplib::Error error) {
    // When OnPiece stopped the body because a write failed, the file's errno is the cause, not the
    // error send reports.
    if (file_.WriteErrno()) return WriteFailure();
    if (attempt_.stalled) {
      result_.failure = DownloadFailure::Interrupted;
      result_.detail = "stalled";
      return Step::Retry;
    }
    result_.detail = httplib::to_string(error);
    const bool connected = attempt_.status != 0;
    // NoAnswer applies only when nothing was ever received on this Transfer. Of those cases,
    // connection-level errors return Unreachable so that Run may hand over to HTTP, while any
    // other error retries.
    if (!connected && !reachedServer_ && file_.Size() == 0) {
      result_.failure = DownloadFailure::NoAnswer;
      const bool unreachable = error == httplib::Error::Connection ||
                               error == httplib::Error::ConnectionTimeout ||
                               error == httplib::Error::SSLConnection ||
                               error == httplib::Error::SSLLoadingCerts;
      return unreachable ? Step::Unreachable : Step::Retry;
    }
    result_.failure = DownloadFailure::Interrupted;
    return Step::Retry;
  }

  // The status and headers of an answer: whether its body is taken.
  bool OnHead(const httplib::Response& head) {
    attempt_.status = head.status;
    reachedServer_ = true;
    // A 206 is taken only when resuming and Content-Range starts at the kept size: with 500000
    // bytes kept, it must begin "bytes 500000-".
    if (head.status == 206 && file_.Size() > 0 && RangeStartsAt(head, file_.Size())) {
      attempt_.statusAccepted = true;
    } else if (head.status == 200) {
      attempt_.statusAccepted = true;
      // A 200 while bytes are kept means the whole file is coming again, so the file restarts from
      // zero before the new validator is stored.
      if (file_.Size() > 0 && !file_.StartOver()) return false;  // the server sends it all again
      RememberValidator(head);
    } else if (head.status == 206) {
      // A piece from somewhere else: drop what is kept and ask for the whole file next time.
      attempt_.statusAccepted = true;
      attempt_.misplaced = true;
      file_.StartOver();
      // Returning false stops the body; Classify then retries with an empty file, so the next
      // request carries no Range.
      return false;
    } else {
      // Any other status takes no body; Classify turns it into a StatusFailure.
      return false;
    }
    return SetLimits(head);
  }

  static bool RangeStartsAt(const httplib::Response& head, uint64_t offset) {
    // rfind with position 0 tests for a prefix.
    return head.get_header_value("Content-Range").rfind("bytes " + std::to_string(offset) + "-", 0) == 0;
  }

  void RememberValidator(const httplib::Response& head) {
    // A weak ETag cannot be used in If-Range, so Last-Modified is used in its place.
    validator_ = head.get_header_value("ETag");
    if (validator_.empty() || validator_.rfind("W/", 0) == 0)
      validator_ = head.get_header_value("Last-Modified");
  }

  // The most the file may hold: the announced size, or the request's own bound, or no bound.
  uint64_t Bound() const {
    if (request_.announcedSize) return request_.announcedSize;
    return request_.maxSize ? request_.maxSize : UINT64_MAX;
  }

  bool SetLimits(const httplib::Response& head) {
    const std::optional<uint64_t> length = comm::ContentLength(head);
    attempt_.lengthStated = length.has_value();
    const uint64_t announced = request_.announcedSize;
    uint64_t limit = Bound();
    if (length) {
      // With 300000 bytes kept and a Content-Length of 700000, end is 1000000; if the announced
      // size is 900000, the answer is refused as too long before any body byte is written.
      const uint64_t end = file_.Size() + *length;
      if (end > limit) return TooLong(end);
      // The limit becomes the stated end, so OnPiece refuses any byte the server sends beyond its
      // own Content-Length.
      limit = end;
    }
    attempt_.limit = limit;
    // total_ is the figure given to progress: the announced size, else the stated end, else 0 when
    // the size is unknown.
    total_ = announced ? announced : (length ? limit : 0);
    return true;
  }

  bool TooLong(uint64_t offered) {
    attempt_.fatal = DownloadFailure::TooLong;
    result_.detail = FormatString(request_.announcedSize ? "%llu bytes offered, %llu announced"
                                                         : "%llu bytes offered, at most %llu taken",
                                  static_cast<unsigned long long>(offered),
                                  static_cast<unsigned long long>(Bound()));
    return false;
  }

  bool OnPiece(const char* data, size_t length) {
    result_.transferred += length;
    // Checked before writing, so a piece that would cross the limit is not written at all: with a
    // limit of 1000 and 900 bytes kept, a 200-byte piece is refused.
    if (length > attempt_.limit - file_.Size()) return TooLong(file_.Size() + length);
    if (!file_.Write(data, length)) return false;
    // A nonzero answer from the progress callback cancels the download.
    if (request_.progress && request_.progress(total_, file_.Size()) != 0) {
      attempt_.fatal = DownloadFailure::Cancelled;  // stops at once: no further attempt
      return false;
    }
    return !Stalled(length);
  }

  // Less than 1 KiB/s over a whole stall window ends the attempt, as curl's --speed-limit does.
  bool Stalled(size_t length) {
    attempt_.windowBytes += length;
    const auto elapsed = Clock::now() - attempt_.windowStart;
    const auto window = comm::DownloadStallWindow();
    // The check runs only when a piece arrives; a silent connection is left to the read time-out.
    if (elapsed < window) return false;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // This is bytes per second compared in integers: over a 10000 ms window, the attempt needs at
    // least kStallBytesPerSecond × 10 bytes.
    if (attempt_.windowBytes * 1000 < comm::kStallBytesPerSecond * static_cast<uint64_t>(ms)) {
      attempt_.stalled = true;
      return true;
    }
    // A window that met the rate starts a new one from now.
    attempt_.windowStart = Clock::now();
    attempt_.windowBytes = 0;
    return false;
  }

  struct AttemptState {
    int status = 0;
    bool statusAccepted = false;
    bool lengthStated = false;
    bool stalled = false;
    bool misplaced = false;
    uint64_t limit = UINT64_MAX;
    DownloadFailure fatal = DownloadFailure::None;
    Clock::time_point windowStart;
    uint64_t windowBytes = 0;
  };

  const DownloadRequest& request_;
  PackageFile& file_;
  DownloadResult& result_;
  AttemptState attempt_;
  std::string validator_;
  uint64_t total_ = 0;
  // reachedServer_ persists across attempts and schemes: once any head has arrived, Run never
  // returns Unreachable again.
  bool reachedServer_ = false;
};

SchemeSettings HttpsSettings(const DownloadRequest& request, const std::string* caFile) {
  // A port named in the package address wins over the port from the environment.
  SchemeSettings scheme{true, request.address.httpsPort ? request.address.httpsPort : HttpsPort(), {}};
  if (caFile) {
    scheme.caFile = *caFile;
  } else if (!comm::FindCaBundle(scheme.caFile)) {
    QV_LOG(CLogWriter::Error, L"can not find cacert file");
  }
  return scheme;
}

SchemeSettings HttpSettings(const DownloadRequest& request) {
  return {false, request.address.httpPort ? request.address.httpPort : HttpPort(), {}};
}

// The download with a choice of schemes: both (HTTPS, then HTTP when HTTPS is unreachable), or
// only one of them.
enum class Schemes { Both, HttpsOnly, HttpOnly };

DownloadResult Download(const DownloadRequest& request, Schemes schemes,
                        const std::string* caFile = nullptr) {
  DownloadResult result;
  // The file is opened before any connection, so a target that cannot be written fails without
  // network traffic.
  PackageFile file(request.target, request);
  if (!file.IsOpen()) {
    result.failure = DownloadFailure::TargetNotWritable;
    result.detail = std::strerror(file.OpenErrno());
    result.fileErrno = file.OpenErrno();
    result.fileLastError = file.OpenLastError();
    return result;
  }
  Transfer transfer(request, file, result);
  Step step = Step::Unreachable;
  // With HttpOnly, HTTPS is skipped and step stays Unreachable.
  if (schemes != Schemes::HttpOnly) step = transfer.Run(HttpsSettings(request, caFile));
  if (step == Step::Unreachable && schemes == Schemes::Both) {
    // A host whose certificate was refused earlier, whether in this download or in another, gets
    // no plain HTTP.
    if (comm::CertificateFailed(request.address.host)) {
      result.failure = DownloadFailure::CertificateRefused;
      result.detail = "refused earlier in this run";
    } else {
      QV_LOG(CLogWriter::Info, L"https down load  turn to http");
      // The HTTPS reason is cleared so that the HTTP run's own outcome is reported;
      // result.attempts keeps counting across both schemes.
      result.failure = DownloadFailure::None;
      step = transfer.Run(HttpSettings(request));
    }
  } else if (schemes == Schemes::HttpOnly) {
    step = transfer.Run(HttpSettings(request));
  }
  if (step == Step::Complete) result.failure = DownloadFailure::None;
  else if (result.failure == DownloadFailure::None) result.failure = DownloadFailure::NoAnswer;
  // The CRC and size describe the file as it stands, after a failure as well.
  result.crc = file.Crc();
  result.size = file.Size();
  return result;
}

void ShowOpenFailure(int openErrno, uint32_t lastError) {
  std::string text = FormatString("open file write failed errno:%d get last err:%d", openErrno,
                                  static_cast<int>(lastError));
  if (text.size() >= kMessageBuffer) text.resize(kMessageBuffer - 1);
  platform::OutputDebugString(text);
  ShowError(text);
}

// The earlier entry points' results, with their message box for a target that cannot be made.
int LegacyResult(const DownloadResult& result) {
  // The legacy codes are 0 on success, -1 for a target that cannot be created (with a message box)
  // and -2 for any other failure (logged).
  if (result.Succeeded()) return 0;
  if (result.failure != DownloadFailure::TargetNotWritable) {
    QV_LOG(CLogWriter::Error, L" download failed: %s ",
           NarrowToWide(DownloadFailureText(result)).c_str());
    return -2;
  }
  ShowOpenFailure(result.fileErrno, result.fileLastError);
  return -1;
}

DownloadRequest LegacyRequest(const std::string& host, const std::string& path,
                              const std::wstring& target, const DownloadProgressReceiver& progress) {
  DownloadRequest request;
  request.address.host = host;
  request.address.path = path;
  request.target = target;
  request.progress = progress;
  return request;
}

}  // namespace

DownloadResult download_package(const DownloadRequest& request) {
  // With httpsFirst false, only HTTP is tried.
  return Download(request, request.httpsFirst ? Schemes::Both : Schemes::HttpOnly);
}

std::string DownloadFailureText(const DownloadResult& result) {
  // The names are looked up by the numeric value of result.failure, so their order follows
  // DownloadFailure's.
  static const char* const kNames[] = {
      "downloaded", "package file cannot be created", "writing the package file failed",
      "disk full", "host unreachable or not answering", "transfer broken off", "error answer",
      "package shorter than announced", "more data than announced", "server certificate refused", "cancelled"};
  std::string text = kNames[static_cast<int>(result.failure)];
  if (!result.detail.empty()) text += " (" + result.detail + ")";
  return text;
}

int httplib_down_muti(const std::string& host, const std::string& path,
                      const std::wstring& targetFile, const DownloadProgressReceiver& progress) {
  DownloadRequest request = LegacyRequest(host, path, targetFile, progress);
  return LegacyResult(Download(request, Schemes::Both));
}

int httplib_down_https(const std::string& host, const std::string& path,
                       const std::wstring& targetFile, const std::string& caFile,
                       const DownloadProgressReceiver& progress) {
  DownloadRequest request = LegacyRequest(host, path, targetFile, progress);
  return LegacyResult(Download(request, Schemes::HttpsOnly, &caFile));
}

int httplib_down_http(const std::string& host, const std::string& path,
                      const std::wstring& targetFile, const DownloadProgressReceiver& progress) {
  // Only this entry point checks for an empty target before downloading.
  if (targetFile.empty()) {
    ShowError("path is empty");
    return -1;
  }
  DownloadRequest request = LegacyRequest(host, path, targetFile, progress);
  return LegacyResult(Download(request, Schemes::HttpOnly));
}

bool split_url(const std::string& url, std::string& host, std::string& path) {
  size_t scheme = url.find("https://");
  size_t schemeLength = 8;
  if (scheme == std::string::npos) {
    scheme = url.find("http://");
    schemeLength = 7;
  }
  if (scheme == std::string::npos) return false;
  std::string rest = url.substr(scheme + schemeLength);
  size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    host = rest;
    path.assign(1, '/');
    return true;
  }
  host = rest.substr(0, slash);
  path = rest.substr(slash);
  return true;
}

bool split_package_url(const std::string& url, PackageAddress& address) {
  std::string host, path;
  if (!split_url(url, host, path)) return false;
  const bool namedHttps = url.find("https://") != std::string::npos;  // as split_url chose
  size_t colon = host.rfind(':');
  // The port colon is the last colon, not inside brackets, and either the only colon or one in a
  // bracketed host: "host:8443" and "[::1]:8443" have a port, while "::1" does not.
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos &&
      (host[0] == '[' || host.find(':') == colon)) {
    const std::string port = host.substr(colon + 1);
    // At most five digits keeps stoi from overflowing; "08443" is taken as 8443.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const int number = std::stoi(port);
    if (number < 1 || number > 65535) return false;
    (namedHttps ? address.httpsPort : address.httpPort) = number;
    host.resize(colon);
  }
  // The brackets of an IPv6 host are removed: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  address.host = host;
  address.path = path;
  return true;
}
