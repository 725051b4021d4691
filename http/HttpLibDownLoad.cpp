#include "http/HttpLibDownLoad.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "http/Endpoints.h"
#include "http/HttpClientSettings.h"
#include "platform/system/Error.h"
#include "platform/system/File.h"
#include "platform/window/MessageBox.h"
#include "platform/system/Thread.h"
#include "support/FormatString.h"
#include "support/LogWriter.h"
#include "support/TextHelpers.h"

namespace {

constexpr time_t kConnectionTimeout = 300;
constexpr size_t kMessageBuffer = 256;
// The library hands the body over in pieces of 4 KiB. Gathering them into 32 KiB writes saves
// most of the system calls while the bytes are still in the processor's cache; much larger
// buffers measured slower, because every byte then leaves the cache before it is written.
constexpr size_t kWriteBuffer = 32 << 10;

void ShowError(const std::string& text) {
  platform::MessageBox(nullptr, NarrowToWide(text), L"错误",
                       platform::MB_OK | platform::MB_ICONERROR);
}

// The open target file, with the buffer that gathers the pieces; closed on every path.
class TargetFile {
 public:
  // Opens with "wb+"; on failure tells the user why, the way the debugger sees it too.
  explicit TargetFile(const std::wstring& path) {
    file_ = platform::OpenStream(path, "wb+");
    if (!file_) {
      ReportOpenFailure();
      return;
    }
    buffer_ = std::make_unique<char[]>(kWriteBuffer);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kWriteBuffer);
  }
  ~TargetFile() {
    if (file_) std::fclose(file_);  // before the buffer goes
  }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  FILE* Get() const { return file_; }

 private:
  static void ReportOpenFailure() {
    int openErrno = errno;
    uint32_t lastError = platform::GetLastError();
    std::string text = FormatString("open file write failed errno:%d get last err:%d", openErrno,
                                    static_cast<int>(lastError));
    if (text.size() >= kMessageBuffer) text.resize(kMessageBuffer - 1);
    platform::OutputDebugString(text);
    ShowError(text);
  }

  FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
};

// GETs path into the open file; true when an answer object came back.
bool Fetch(httplib::ClientImpl& client, const std::string& path, FILE* file,
           const DownloadProgressReceiver& progress) {
  comm::ApplyCommonSettings(client, kConnectionTimeout);
  // The library reports progress only for answers that state their length; for the others
  // (chunked) the receiver still hears of every piece, with a total of 0.
  bool lengthKnown = true;
  uint64_t received = 0;
  auto answer = client.Get(
      path.c_str(), comm::WithUserAgent({}),
      [&lengthKnown](const httplib::Response& response) {
        lengthKnown = response.has_header("Content-Length");
        return true;
      },
      [file, &lengthKnown, &received, &progress](const char* data, size_t length) {
        std::fwrite(data, 1, length, file);  // write errors surface in the caller's CRC check
        received += length;
        if (!lengthKnown && progress) progress(0, received);
        return true;
      },
      [&progress](uint64_t receivedSoFar, uint64_t total) {
        if (progress) progress(total, receivedSoFar);
        return true;
      });
  return static_cast<bool>(answer);
}

}  // namespace

int httplib_down_muti(const std::string& host, const std::string& path,
                      const std::wstring& targetFile, const DownloadProgressReceiver& progress) {
  std::string caFile;
  if (!comm::FindCaBundle(caFile))
    QV_LOG(CLogWriter::Error, L"can not find cacert file");
  int result = httplib_down_https(host, path, targetFile, caFile, progress);
  if (result != -2) return result;
  QV_LOG(CLogWriter::Info, L"https down load  turn to http");
  return httplib_down_http(host, path, targetFile, progress);
}

int httplib_down_https(const std::string& host, const std::string& path,
                       const std::wstring& targetFile, const std::string& caFile,
                       const DownloadProgressReceiver& progress) {
  TargetFile file(targetFile);
  if (!file.Get()) return -1;
  httplib::SSLClient client(host, HttpsPort());
  client.set_ca_cert_path(comm::CaFileForTls(caFile));
  client.enable_server_certificate_verification(true);
  return Fetch(client, path, file.Get(), progress) ? 0 : -2;
}

int httplib_down_http(const std::string& host, const std::string& path,
                      const std::wstring& targetFile, const DownloadProgressReceiver& progress) {
  if (targetFile.empty()) {
    ShowError("path is empty");
    return -1;
  }
  TargetFile file(targetFile);
  if (!file.Get()) return -1;
  httplib::ClientImpl client(host, HttpPort());
  Fetch(client, path, file.Get(), progress);
  return 0;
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
