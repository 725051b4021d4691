// What the request and download clients share: the CA bundle search, and the way each client
// is set up so that the service sees the requests it has always seen.
//
// The library we build on (cpp-httplib 0.11) sends "User-Agent: cpp-httplib/0.11.4"; the
// service has always seen "cpp-httplib/0.2", so every request carries that text unless the
// caller sets a User-Agent of its own. The other headers the library adds (Accept: */*,
// Connection: close, Content-Length, Content-Type for a body, Host with the port when it is not
// the scheme's default) are the ones the service has always seen, and all headers go out in one
// list ordered by name without regard to case.
#pragma once
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace comm {

constexpr const char* kUserAgent = "cpp-httplib/0.2";

// The CA bundle: "cacert.pem" in the temporary folder, else beside the executable. Returns true
// and that path when one of them is an existing regular file; otherwise false and the path of
// the last candidate (beside the executable), which callers may still hand to a client.
// Paths are Windows paths in the ANSI code page.
bool FindCaBundle(std::string& path);

// The host path of a Windows path in the ANSI code page, for OpenSSL; the text unchanged when it
// names no place on this machine (so that loading it fails, as it would on Windows).
std::string CaFileForTls(const std::string& windowsPath);

// Connection and read time-outs in seconds, no redirects, one connection per client. The first
// call also makes a broken connection an error of the write rather than a signal that ends the
// process (SIGPIPE is ignored from then on).
void ApplyCommonSettings(httplib::ClientImpl& client, time_t connectionTimeout);
// The same with the time-outs cut to what is left of an exchange's budget.
void ApplyCommonSettings(httplib::ClientImpl& client, time_t connectionTimeout,
                         std::chrono::milliseconds budget);

// Hosts whose certificate failed verification in this run. Such a host is never asked again over
// plain HTTP: a machine in the middle that presents any certificate must not get the install
// info, the package or the reports over HTTP instead.
void RememberCertificateFailure(const std::string& host);
bool CertificateFailed(const std::string& host);
// Tests start each case as a new run.
void ForgetCertificateFailuresForTesting();

// What went wrong with the server certificate, for the log: the verifier's text ("certificate
// has expired", "self-signed certificate", ...) or the host-name mismatch.
std::string CertificateFailureText(const httplib::SSLClient& client);

// The Content-Length of an answer; nothing when it states none (or none that is a number).
std::optional<uint64_t> ContentLength(const httplib::Response& answer);

// The caller's headers plus the User-Agent the service knows, when the caller set none.
httplib::Headers WithUserAgent(const httplib::Headers& headers);

}  // namespace comm
