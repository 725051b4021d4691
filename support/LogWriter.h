// The installer's diagnostic log.
//
// One file per local calendar day, <directory><prefix>YYYYMMDD.log (Installer20261208.log once
// start-up has configured the writer), one line per event:
//
//   [14:03:07.250]|[1a2c]|[Info]| Get /pc/UpdateRequest Start
//
// the local time, the id of the writing thread and the level name, each closed by a vertical
// bar, then the message. The files are in code page 936 (GBK) with CR LF line ends, whatever
// the machine's ANSI code page; a character that GBK lacks is stored as "?". Every line is
// flushed as soon as it is written, so a file is whole up to its last line even when the
// process is killed.
//
// Old files: when a day's file is opened (the first line of the process, or the first line
// after local midnight), the files of the days before the kept ones are deleted, going back day
// by day, until a day that has no file. With keepDays 7 today's file and those of the seven
// days before it stay.
//
// Logging never fails towards its caller: a folder that cannot be written drops the lines of
// that day, and the next open is tried when the date changes.
//
// Threads: LogWrite may be called from any thread. A line is built on the caller's stack; the
// file step (day change, deletion, open, write, flush) runs under the writer's one mutex, so
// lines never interleave in the file. The public fields are set by start-up before any thread
// logs and are not locked.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

class CLogWriter {
 public:
  enum LogLevel : uint32_t {
    Startup = 1,
    Shutdown = 2,
    Info = 4,
    Warning = 8,
    Trace = 16,
    Error = 32,
    Debug = 64,
  };

  // The writer of the process, made on first use. It is never destroyed: a line logged late
  // at process exit, from a worker that still runs or from another object's destructor, must
  // still find it. Its file is flushed after every line, so nothing waits for a close.
  static CLogWriter* Instance();

  // The folder of the log files. A backslash is appended when the path does not end with one,
  // and the folder is created (one level; the outcome is not looked at). The next line opens
  // its day's file in this folder.
  void SetDirectory(const std::wstring& path);
  std::wstring Directory() const;

  // Writes one line when level shares a bit with levelMask. format is a wide printf format in
  // the installer's convention ("%s" takes a wide string, see FormatString.h); sourceFile,
  // line and function name the caller and do not appear in the line. A longer message is cut
  // so that the line, header included, is at most 2047 characters (counted in UTF-16 units,
  // never splitting a character) before its line feed; it also ends at a zero character.
  void LogWrite(uint32_t level, const wchar_t* sourceFile, int line, const wchar_t* function,
                const wchar_t* format, ...);

  // "Startup" .. "Debug" for the seven single-bit levels, "Unknown" for every other value.
  static const wchar_t* LevelName(uint32_t level);

  // Bit 0: copy each line to the standard output (UTF-8, LF); bit 1: write it to the day file.
  uint32_t outputFlags = 15;
  // Bit 0: time stamp in the line; bit 1: thread id in the line.
  uint32_t headerFlags = 15;
  // Levels that are written (start-up sets 47: all but Trace and Debug).
  uint32_t levelMask = 127;
  // Days before today whose files are kept; a negative value keeps none but today's.
  int32_t keepDays = 30;
  // Text in front of the date in the file name.
  std::wstring prefix = L"N_A";

 private:
  CLogWriter() = default;
  CLogWriter(const CLogWriter&) = delete;
  CLogWriter& operator=(const CLogWriter&) = delete;

  // The file step; runs under lock_.
  void WriteToDayFile(const std::string& bytes, std::wstring_view dateName);
  void OpenDayFile(std::wstring_view dateName);
  void CloseDayFile();
  void DeleteOldFiles();
  std::wstring DayFilePath(int year, int month, int day) const;

  mutable std::mutex lock_;
  std::wstring directory_ = L"./log";
  std::array<wchar_t, 16> currentName_{};  // date part of the open file's name, "20261208.log"
  FILE* file_ = nullptr;
};

// The name of the calling function as the wide text LogWrite takes.
inline std::wstring LogCallerName(const char* function) {
  return std::wstring(function, function + std::char_traits<char>::length(function));
}

#define QV_LOG_WIDEN_(text) L##text
#define QV_LOG_WIDEN(text) QV_LOG_WIDEN_(text)

// Logs one line from the call site; the file, line and function of the call are filled in:
// QV_LOG(CLogWriter::Info, L"https turn to http").
#define QV_LOG(level, ...)                                                                \
  CLogWriter::Instance()->LogWrite((level), QV_LOG_WIDEN(__FILE__), __LINE__,             \
                                   LogCallerName(__func__).c_str(), __VA_ARGS__)
