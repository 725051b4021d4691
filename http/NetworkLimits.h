// How long the installer waits for the network, and how much it reads from it.
//
//   install-info exchange   HTTPS and HTTP together end within 30 s; answer at most 1 MiB
//   event report            the post holds its caller at most 10 s; answer at most 64 KiB
//   package download        an attempt that moves less than 1 KiB/s for 30 s ends (and the next
//                           attempt resumes); 5 attempts, with pauses of 1, 2, 4 and 8 s between
//
// The times can be shortened for tests, so that a stalled server or a retry does not cost the
// test suite half a minute. The variables name themselves as test settings; an empty or
// non-numeric value counts as unset, and they are read at each use:
//
//   QV_TEST_EXCHANGE_LIMIT_MS   the 30 s of the install-info exchange
//   QV_TEST_REPORT_LIMIT_MS     the 10 s of a report post
//   QV_TEST_STALL_MS            the 30 s of the download's stall window
//   QV_TEST_RETRY_PAUSE_MS      the first pause between download attempts (then doubled)
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace comm {

constexpr size_t kInstallInfoAnswerLimit = size_t{1} << 20;
constexpr size_t kReportAnswerLimit = size_t{64} << 10;
constexpr int kDownloadAttempts = 5;
constexpr uint64_t kStallBytesPerSecond = 1024;

std::chrono::milliseconds InstallInfoExchangeLimit();
std::chrono::milliseconds ReportPostLimit();
std::chrono::milliseconds DownloadStallWindow();
// The pause before attempt `attempt` (2 to 5): 1, 2, 4, 8 s by default.
std::chrono::milliseconds DownloadRetryPause(int attempt);

}  // namespace comm
