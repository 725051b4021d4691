// The download client: fetches the client package into a file, HTTPS first and plain HTTP
// second, writing each piece of the body to the file as it arrives (the body is never held in
// memory as a whole), computing the file's CRC-32 as it writes, and reporting progress after
// each piece.
//
//   HTTPS: port QV_HTTPS_PORT (443) or the port written in the package address, read time-out
//          5 seconds, server certificate always verified against the CA file (a file that
//          cannot be loaded refuses the connection), host name checked.
//   HTTP:  port QV_HTTP_PORT (80) or the port written in the address, the same time-outs.
//   Both:  connection time-out 300 seconds, cut to the stall window (below); GET of the path with
//          no headers of our own beyond the User-Agent the service knows (and Range / If-Range
//          when resuming); redirects are not followed; the proxy of https_proxy / http_proxy
//          unless no_proxy exempts the host.
//
// What counts as downloaded: a 200 answer (206 for a resumed piece) whose body is complete, no
// longer than its Content-Length and than the size the install info announced, and exactly that
// size when it was announced. Anything else is a failure, never a file passed on as the package:
//
//   - an error status: 5xx answers are tried again, other statuses end the download at once;
//   - a transfer that stops early (connection reset, no answer, a body cut short, a stall of
//     less than 1 KiB/s over the stall window) is tried again, up to 5 attempts in a row with
//     pauses of 1, 2, 4 and 8 s between them (http/NetworkLimits.h); an attempt that moved the
//     file on by 64 KiB or more before it broke starts that count afresh. An attempt after a partial transfer
//     asks for the rest ("Range: bytes=N-", with "If-Range" when the server gave an ETag or a
//     Last-Modified) and appends; a 200 instead of 206 starts the file over from zero. Progress
//     keeps its place across attempts;
//   - a body that goes past its length or the announced size ends the download at once, before
//     the excess is written;
//   - a write that fails ends the download at once (a full disk is told apart).
//
// HTTP follows HTTPS only when the HTTPS server could not be reached at all (refused,
// unreachable, timed out, no TLS, no CA bundle to verify with). A server certificate that fails
// verification ends the download: the host is remembered as refused and never asked over plain
// HTTP in this run (http/HttpClientSettings.h), and the log names the verifier's error.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Progress of a download: total size first (the length the server stated, else the announced
// size, else 0), then the bytes in the file so far. Called on the downloading thread after every
// piece written; the return value is ignored and cannot stop the transfer.
using DownloadProgressReceiver = std::function<int(uint64_t total, uint64_t received)>;

// Where a package is fetched from. A port of 0 means the configured one (QV_HTTPS_PORT,
// QV_HTTP_PORT).
struct PackageAddress {
  std::string host;
  std::string path = "/";
  int httpsPort = 0;
  int httpPort = 0;
};

enum class DownloadFailure {
  None,
  TargetNotWritable,   // the package file could not be created
  WriteFailed,         // writing into it failed
  DiskFull,            // ... because the disk is full
  NoAnswer,            // no server answered, or every attempt broke off without any progress
  Interrupted,         // the transfer stopped early every time (reset, stall, short body)
  ErrorStatus,         // the server answered with an error status
  ShortBody,           // a complete answer shorter than the announced size
  TooLong,             // more than the answer's length or the announced size
  CertificateRefused,  // the HTTPS server's certificate failed verification
  Cancelled,           // the progress receiver answered non-zero: the user stopped the install
};

// Watches the package file as the download writes it, on the downloading thread: what reads
// the package while it arrives (the extractor), or computes something over its bytes beside the
// CRC-32. A watcher overrides what it needs; each call comes after the file has taken the bytes.
class DownloadWatcher {
 public:
  virtual ~DownloadWatcher() = default;
  // A piece of the body went into the file at `offset` (the file's size before it); pieces come
  // in the file's order, a resumed transfer going on where the kept part ends.
  virtual void OnPiece(const char* data, size_t length, uint64_t offset) {}
  // The file's first `bytes` bytes are on the system's side (flushed), where a reader with a
  // handle of its own finds them. Comes every DownloadRequest::flushEvery bytes and at the end.
  virtual void OnFileBytes(uint64_t bytes) {}
  // The file was emptied: the transfer starts over from zero (a 200 to a resumed request, a
  // piece from somewhere else). What was seen of it before no longer holds.
  virtual void OnStartOver() {}
};

struct DownloadRequest {
  PackageAddress address;
  std::wstring target;         // the package file (a Windows path)
  uint64_t announcedSize = 0;  // from the install info; 0 when unknown
  DownloadProgressReceiver progress;
  std::function<void(uint32_t milliseconds)> pause;  // between attempts; empty: sleep
  bool httpsFirst = true;  // false: plain HTTP only
  // A bound of the download's own when no size is announced (a package's signature file): past
  // it the download fails as TooLong, before the excess is written. 0: none.
  uint64_t maxSize = 0;
  std::vector<DownloadWatcher*> watchers;  // not owned; they outlive the download
  // With a watcher that wants OnFileBytes: the file is flushed whenever this many bytes have
  // gathered since the last flush (0: only at the end, as without watchers).
  uint64_t flushEvery = 0;
};

struct DownloadResult {
  DownloadFailure failure = DownloadFailure::None;
  uint32_t crc = 0;          // CRC-32 of the file as written (zlib's crc32)
  uint64_t size = 0;         // bytes in the file
  uint64_t transferred = 0;  // body bytes received over all attempts
  int attempts = 0;
  std::string detail;        // for the log: the status, the system's error, the verifier's text
  int status = 0;            // the error status that ended it (ErrorStatus), else 0
  int fileErrno = 0;         // the file failures: errno and the system's last error
  uint32_t fileLastError = 0;
  bool Succeeded() const { return failure == DownloadFailure::None; }
};

// One download as above. Shows nothing: the caller tells the user (DownloadFailureText).
DownloadResult download_package(const DownloadRequest& request);

// A short English description of a failure and its detail, for the log.
std::string DownloadFailureText(const DownloadResult& result);

// The earlier entry points, over the same client: 0 downloaded; -1 the target could not be
// created (shown in a message box "open file write failed errno:%d get last err:%d", caption
// "错误") or, for httplib_down_http, its path is empty ("path is empty"); -2 any other failure.
// httplib_down_https tries only HTTPS, httplib_down_http only HTTP.
int httplib_down_muti(const std::string& host, const std::string& path,
                      const std::wstring& targetFile,
                      const DownloadProgressReceiver& progress = nullptr);
int httplib_down_https(const std::string& host, const std::string& path,
                       const std::wstring& targetFile, const std::string& caFile,
                       const DownloadProgressReceiver& progress = nullptr);
int httplib_down_http(const std::string& host, const std::string& path,
                      const std::wstring& targetFile,
                      const DownloadProgressReceiver& progress = nullptr);

// Splits "https://host/path" (or "http://") at the first occurrence of the scheme: the host is
// the text up to the next "/", the path the rest from that "/" on. A port written in the URL
// stays part of the host here (split_package_url takes it apart). A URL without a "/" after the
// host gives the whole rest as host and "/" as path. False, with host and path untouched, when
// the text holds neither scheme.
bool split_url(const std::string& url, std::string& host, std::string& path);

// split_url, then a ":port" after the host (or after "[v6]") becomes the port of the scheme the
// URL names. False when split_url fails or the port is not a number from 1 to 65535.
bool split_package_url(const std::string& url, PackageAddress& address);
