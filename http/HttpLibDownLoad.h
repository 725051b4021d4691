// The download client: fetches the client package into a file, HTTPS first and plain HTTP
// second, writing each piece of the body to the file as it arrives (the body is never held in
// memory as a whole) and reporting progress after each piece.
//
//   HTTPS: port QV_HTTPS_PORT (443), connection time-out 300 seconds, read time-out 5 seconds,
//          server certificate always verified against the CA file (a file that cannot be
//          loaded refuses the connection), host name checked.
//   HTTP:  port QV_HTTP_PORT (80), the same time-outs.
//   Both:  GET of the path with no headers of our own beyond the User-Agent the service knows;
//          redirects are not followed; the status is not looked at, so the body of an error
//          answer lands in the file (the caller's CRC-32 check catches it).
//
// Results:
//   httplib_down_https  0 an answer arrived and its body was written; -1 the target file could
//                       not be opened; -2 no answer (connection, TLS, verification, time-out)
//   httplib_down_http   0 the GET was made, answer or not; -1 empty target path or the file
//                       could not be opened
//   httplib_down_muti   HTTPS's result, or HTTP's after an HTTPS -2
//
// A target that cannot be opened is shown in an error message box ("错误", no owner window),
// from the calling thread. The target is opened with "wb+" before connecting, so a failed
// transfer leaves a file holding whatever arrived.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Progress of a download: total size first (0 when the server gave none), then the bytes
// received so far. Called on the downloading thread after every piece written to the file;
// the return value is ignored and cannot stop the transfer.
using DownloadProgressReceiver = std::function<int(uint64_t total, uint64_t received)>;

int httplib_down_muti(const std::string& host, const std::string& path,
                      const std::wstring& targetFile,
                      const DownloadProgressReceiver& progress = nullptr);

// caFile: Windows path (ANSI code page) of the CA bundle.
int httplib_down_https(const std::string& host, const std::string& path,
                       const std::wstring& targetFile, const std::string& caFile,
                       const DownloadProgressReceiver& progress = nullptr);

int httplib_down_http(const std::string& host, const std::string& path,
                      const std::wstring& targetFile,
                      const DownloadProgressReceiver& progress = nullptr);

// Splits "https://host/path" (or "http://") at the first occurrence of the scheme: the host is
// the text up to the next "/", the path the rest from that "/" on. A port written in the URL
// stays part of the host. A URL without a "/" after the host gives the whole rest as host and
// "/" as path. False, with host and path untouched, when the text holds neither scheme.
bool split_url(const std::string& url, std::string& host, std::string& path);
