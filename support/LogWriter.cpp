#include "support/LogWriter.h"

#include <algorithm>
#include <cstdarg>
#include <ctime>
#include <cwchar>

#include "platform/system/Clock.h"
#include "platform/system/File.h"
#include "platform/system/Text.h"
#include "platform/system/Thread.h"
#include "support/FormatString.h"

namespace {

constexpr size_t kLineBuffer = 2050;    // one line on the stack: header, message, LF, zero
constexpr size_t kLineRoom = 2048;      // header and message, the terminating zero included
constexpr size_t kFormatBuffer = 512;   // a translated format on the stack
constexpr int64_t kSecondsPerDay = 86400;

size_t WriteHeader(wchar_t* line, uint32_t headerFlags, uint32_t level,
                   const platform::SystemTime& now) {
  int used = 0;
  if (headerFlags & 1)
    used += std::swprintf(line + used, kLineRoom - used, L"[%02u:%02u:%02u.%03u]|",
                          unsigned{now.hour}, unsigned{now.minute}, unsigned{now.second},
                          unsigned{now.milliseconds});
  if (headerFlags & 2)
    used += std::swprintf(line + used, kLineRoom - used, L"[%04x]|",
                          unsigned{platform::GetCurrentThreadId()});
  used += std::swprintf(line + used, kLineRoom - used, L"[%ls]|", CLogWriter::LevelName(level));
  return static_cast<size_t>(used);
}

// Formats the message into out (room characters, the terminating zero included) and returns
// its length. A message that does not fit, or that the formatter gives up on half way, is
// formatted as a whole on the heap and cut to the room: rare, and it keeps what was made.
size_t FormatMessageText(wchar_t* out, size_t room, const wchar_t* format, va_list args) {
  out[0] = L'\0';
  if (!format) return 0;
  wchar_t stackFormat[kFormatBuffer];
  std::wstring heapFormat;
  const wchar_t* hostFormat = stackFormat;
  if (TranslateWideFormat(format, stackFormat, kFormatBuffer) >= kFormatBuffer) {
    heapFormat = TranslateWideFormat(format);
    hostFormat = heapFormat.c_str();
  }
  va_list attempt;
  va_copy(attempt, args);
  int length = std::vswprintf(out, room, hostFormat, attempt);
  va_end(attempt);
  if (length >= 0) return std::wcslen(out);  // a "%c" of zero ends the message there
  std::wstring whole = FormatStringV(format, args);
  size_t kept = std::min(std::wcslen(whole.c_str()), room - 1);
  std::wmemcpy(out, whole.data(), kept);
  out[kept] = L'\0';
  return kept;
}

// Shortens the line to at most `limit` UTF-16 units, dropping whole characters from its end.
size_t CutToUtf16Units(const wchar_t* line, size_t length, size_t limit) {
  size_t units = platform::Utf16Length(std::wstring_view(line, length));
  while (units > limit) {
    units -= static_cast<char32_t>(line[length - 1]) > 0xFFFF ? 2 : 1;
    --length;
  }
  return length;
}

// The line as stored in the file: GBK, "?" for a character that GBK lacks, CR LF line ends
// (the host writes no text mode of its own).
std::string ToFileText(std::wstring_view line) {
  std::string gbk;
  if (!platform::WideToMultiByte(platform::CP_GBK, line, gbk)) {
    gbk.clear();
    for (wchar_t c : line) {
      std::string one;
      gbk += platform::WideToMultiByte(platform::CP_GBK, std::wstring_view(&c, 1), one) ? one : "?";
    }
  }
  std::string out;
  out.reserve(gbk.size() + 2);
  for (char c : gbk) {  // 0x0A is never the second byte of a GBK character
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

CLogWriter* CLogWriter::Instance() {
  static CLogWriter* const instance = new CLogWriter();  // never destroyed
  return instance;
}

const wchar_t* CLogWriter::LevelName(uint32_t level) {
  switch (level) {
    case Startup: return L"Startup";
    case Shutdown: return L"Shutdown";
    case Info: return L"Info";
    case Warning: return L"Warning";
    case Trace: return L"Trace";
    case Error: return L"Error";
    case Debug: return L"Debug";
    default: return L"Unknown";
  }
}

// Switching folders closes the open file, so that the next line does not go on into the old
// folder until midnight.
void CLogWriter::SetDirectory(const std::wstring& path) {
  std::wstring folder = path;
  if (folder.empty() || folder.back() != L'\\') folder.push_back(L'\\');
  platform::CreateFolder(folder);
  std::lock_guard<std::mutex> guard(lock_);
  directory_ = std::move(folder);
  CloseDayFile();
}

std::wstring CLogWriter::Directory() const {
  std::lock_guard<std::mutex> guard(lock_);
  return directory_;
}

void CLogWriter::LogWrite(uint32_t level, const wchar_t* sourceFile, int line,
                          const wchar_t* function, const wchar_t* format, ...) {
  if ((level & levelMask) == 0) return;
  // One reading of the clock gives both the time stamp and the day of the file.
  const platform::SystemTime now = platform::GetLocalTime();
  wchar_t text[kLineBuffer];
  size_t used = WriteHeader(text, headerFlags, level, now);
  va_list args;
  va_start(args, format);
  used += FormatMessageText(text + used, kLineRoom - used, format, args);
  va_end(args);
  used = CutToUtf16Units(text, used, kLineRoom - 1);
  text[used++] = L'\n';
  text[used] = L'\0';
  const std::wstring_view lineText(text, used);

  if (outputFlags & 1) {
    std::string console = platform::ToUtf8(lineText);
    std::fwrite(console.data(), 1, console.size(), stdout);
    // Flushed like the file's copy, so a run that is killed loses no line of either.
    std::fflush(stdout);
  }
  if (outputFlags & 2) {
    wchar_t dateName[16];
    std::swprintf(dateName, 16, L"%04u%02u%02u.log", unsigned{now.year}, unsigned{now.month},
                  unsigned{now.day});
    WriteToDayFile(ToFileText(lineText), dateName);
  }
}

void CLogWriter::WriteToDayFile(const std::string& bytes, std::wstring_view dateName) {
  std::lock_guard<std::mutex> guard(lock_);
  if (dateName != std::wstring_view(currentName_.data())) OpenDayFile(dateName);
  if (!file_) return;  // the day's open failed: its lines are dropped
  std::fwrite(bytes.data(), 1, bytes.size(), file_);
  std::fflush(file_);
}

// The name is taken even when the open fails, so that a folder that cannot be written costs
// one attempt a day rather than one per line.
void CLogWriter::OpenDayFile(std::wstring_view dateName) {
  CloseDayFile();
  DeleteOldFiles();
  file_ = platform::OpenStream(directory_ + prefix + std::wstring(dateName), "a+");
  size_t length = std::min(dateName.size(), currentName_.size() - 1);
  std::copy_n(dateName.begin(), length, currentName_.begin());
  currentName_[length] = L'\0';
}

void CLogWriter::CloseDayFile() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  currentName_[0] = L'\0';
}

// Goes back from the first day that is not kept, deleting one day's file after the other; the
// first day without a file (or whose file cannot be deleted) ends the run. The steps start at
// local noon, so that a day of 23 or 25 hours at a change of summer time neither skips nor
// repeats a date.
void CLogWriter::DeleteOldFiles() {
  const int64_t now = platform::Time();
  std::tm local{};
  if (!platform::LocalTime(now, local)) return;
  const int64_t noon = now + (12 - local.tm_hour) * 3600 - local.tm_min * 60 - local.tm_sec;
  const int64_t keptDays = std::max<int64_t>(keepDays, 0);
  for (int64_t day = noon - (keptDays + 1) * kSecondsPerDay;; day -= kSecondsPerDay) {
    std::tm old{};
    if (!platform::LocalTime(day, old)) return;
    if (!platform::DeleteFile(DayFilePath(old.tm_year + 1900, old.tm_mon + 1, old.tm_mday)))
      return;
  }
}

std::wstring CLogWriter::DayFilePath(int year, int month, int day) const {
  wchar_t name[32];
  std::swprintf(name, 32, L"%04u%02u%02u.log", static_cast<unsigned>(year),
                static_cast<unsigned>(month), static_cast<unsigned>(day));
  return directory_ + prefix + name;
}
