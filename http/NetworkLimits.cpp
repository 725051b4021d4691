/*
 * Reads network time limits from environment variables, falling back to fixed defaults.
 */
#include "http/NetworkLimits.h"

#include <cstdlib>

namespace comm {
namespace {

std::chrono::milliseconds Setting(const char* name, std::chrono::milliseconds fallback) {
  const char* value = std::getenv(name);
  // Only text starting with a digit and made entirely of digits counts. "", "-5" and "30s" all
  // give the fallback.
  if (!value || *value < '0' || *value > '9') return fallback;
  char* end = nullptr;
  long long ms = std::strtoll(value, &end, 10);
  if (*end != '\0') return fallback;
  return std::chrono::milliseconds(ms);
}

}  // namespace

std::chrono::milliseconds InstallInfoExchangeLimit() {
  return Setting("QV_TEST_EXCHANGE_LIMIT_MS", std::chrono::seconds(30));
}

std::chrono::milliseconds ReportPostLimit() {
  return Setting("QV_TEST_REPORT_LIMIT_MS", std::chrono::seconds(10));
}

std::chrono::milliseconds DownloadStallWindow() {
  return Setting("QV_TEST_STALL_MS", std::chrono::seconds(30));
}

std::chrono::milliseconds DownloadRetryPause(int attempt) {
  const std::chrono::milliseconds first = Setting("QV_TEST_RETRY_PAUSE_MS", std::chrono::seconds(1));
  // Attempts 1 and 2 get the first pause, and each later attempt doubles it: with the 1 s default,
  // attempt 3 gives 2 s and attempt 5 gives 8 s.
  const int doublings = attempt > 2 ? attempt - 2 : 0;
  return first * (1 << doublings);
}

}  // namespace comm
