#include "installer/CheckWnd.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/system/Clock.h"
#include "platform/system/File.h"
#include "platform/system/Registry.h"
#include "service_client/HttpInstallInfo.h"
#include "support/LogWriter.h"
#include "support/PathHelpers.h"

namespace {

constexpr uint32_t kErrorFileNotFound = 2;

std::string ToLowerBytes(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The minimum display time. QV_TEST_CHECK_MINIMUM_MS (milliseconds, for tests that run the whole
// program and do not look at this time) replaces it; it is never set on a user's machine.
int64_t CheckMinimumMs(const std::string& commandLine) {
  const char* forTests = std::getenv("QV_TEST_CHECK_MINIMUM_MS");
  if (forTests && *forTests) return std::max<int64_t>(0, std::atoll(forTests));
  return commandLine.empty() ? kCheckMinimumMs : kCheckMinimumWithCommandLineMs;
}

// Reads a whole value of a key under HKEY_CURRENT_USER; out becomes its text up to its first
// zero. False (out unchanged) when the key cannot be opened or the value is missing. A hive that
// cannot be read is named in the log.
bool ReadRegString(const std::wstring& subKey, const std::wstring& valueName, std::wstring& out) {
  platform::RegistryKey key;
  uint32_t opened = platform::RegistryKey::Open(platform::Hive::CurrentUser, subKey,
                                                platform::KEY_QUERY_VALUE, key);
  if (opened != 0) {
    if (opened != kErrorFileNotFound)
      QV_LOG(CLogWriter::Error, L"registry key HKEY_CURRENT_USER\\%s cannot be read (error %u)", subKey.c_str(), opened);
    return false;
  }
  // The whole value, whatever its length: whatever an install writes, the next check reads back
  // (a folder of 130 characters or more, a long version text).
  uint32_t size = 0;
  uint32_t queried = key.QueryValue(valueName, nullptr, nullptr, &size);
  std::vector<uint8_t> buffer(size);
  if (queried == 0) queried = key.QueryValue(valueName, nullptr, buffer.data(), &size);
  key.Close();
  if (queried != 0) return false;
  out = platform::TextFromUtf16Bytes(buffer.data(), size);
  return true;
}

// Reads one value of the product key.
bool ReadProductValue(const wchar_t* name, std::wstring& out) {
  return ReadRegString(kProductKey, name, out);
}

}  // namespace

CCheckWnd::~CCheckWnd() {
  // Normally everything is joined by now; a window that never ran its modal loop must still not
  // take the process down with a joinable thread. The waiter joins the workers itself.
  if (waiterThread.joinable()) waiterThread.join();
  for (std::thread& thread : workerThreads)
    if (thread.joinable()) thread.join();
}

void CCheckWnd::OnFinalMessage(platform::WindowHandle window) {
  if (waiterThread.joinable()) waiterThread.join();
}

void CCheckWnd::InitWindow() {
  ShowTitleImages();
  std::promise<_CHECKTYPE> promise;
  std::future<_CHECKTYPE> decision = promise.get_future();
  workerThreads.emplace_back(&CCheckWnd::CheckRegedit, this, std::move(promise));
  const int64_t minimum = CheckMinimumMs(commandLine);
  workerThreads.emplace_back([minimum] { platform::SleepMilliseconds(minimum); });
  waiterThread = std::thread(&CCheckWnd::WaitAndClose, this, std::move(decision));
}

platform::LResult CCheckWnd::OnClose(uint32_t, platform::WParam, platform::LParam, bool& handled) {
  handled = !checkDone.load();  // swallowed while the check runs
  return 0;
}

void CCheckWnd::CheckRegedit(std::promise<_CHECKTYPE> promise) {
  promise.set_value(RunCheck(commandLine));
  decided_.store(true);
}

_CHECKTYPE CCheckWnd::RunCheck(const std::string& commandLine) {
  try {
    return DecideCheckType(commandLine);
  } catch (const std::exception& failure) {
    QV_LOG(CLogWriter::Error, L" check failed: %hs ", failure.what());
  }
  return CHECK_REQUEST_FAILED;
}

_CHECKTYPE CCheckWnd::DecideCheckType(std::string commandLine) {
  HttpInstallInfo* info = HttpInstallInfo::Instance();
  if (!info->RequestInstallInfo()) {
    QV_LOG(CLogWriter::Error, L" Get /pc/UpdateRequest Failed ");
    return CHECK_REQUEST_FAILED;
  }
  if (info->size == 0) {
    QV_LOG(CLogWriter::Error, L" Get /pc/UpdateRequest dwSize 0 ");
    return CHECK_NO_PACKAGE;
  }
  CUIHelp* state = CUIHelp::Instance();
  std::wstring installDir, start, version;
  if (!ReadProductValue(L"installDir", installDir)) return CHECK_INSTALL;
  state->installPath = installDir;
  if (!ReadProductValue(L"Start", start)) return CHECK_INSTALL;
  state->clientExe = start;
  if (!ReadProductValue(L"Version", version)) return CHECK_INSTALL;
  if (!commandLine.empty() && ToLowerBytes(commandLine) == "repair") return CHECK_REPAIR;
  if (version != info->version) return CHECK_UPGRADE;
  return platform::IsRegularFile(JoinPath(state->installPath, state->clientExe)) ? CHECK_START
                                                                                 : CHECK_INSTALL;
}

void CCheckWnd::WaitAndClose(std::future<_CHECKTYPE> decision) {
  for (std::thread& thread : workerThreads) thread.join();
  CUIHelp* state = CUIHelp::Instance();
  platform::Rect rect;
  if (platform::GetWindowRect(GetHWND(), rect)) state->windowRect = rect;
  state->type = decision.get();
  checkDone.store(true);
  Close(kResultAccepted);
}
