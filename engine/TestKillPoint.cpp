/*
 * Ends the installer at a named test point. The environment variable is read at each call, and on
 * an exact match the point is logged and the process terminates itself through its own handle.
 */
#include "engine/TestKillPoint.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/Process.h"
#include "platform/system/Thread.h"
#include "support/LogWriter.h"

void TestOnlyKillPoint(const char* point) {
  const char* wanted = std::getenv("QV_TEST_ONLY_KILL_AT");
  if (!wanted || std::strcmp(wanted, point) != 0) return;
  // Each byte widens to one wide character, which is enough for the ASCII point names.
  const std::wstring name(point, point + std::strlen(point));
  QV_LOG(CLogWriter::Info, L" QV_TEST_ONLY_KILL_AT: killed at %s ", name.c_str());
  platform::ProcessHandle self =
      platform::ProcessHandle::Open(platform::GetCurrentProcessId(), platform::PROCESS_ALL_ACCESS);
  self.Terminate(0);
  for (;;) platform::Sleep(1000);  // the signal ends the process; nothing of the install goes on
}
