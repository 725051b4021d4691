/*
 * Runs sh commands through popen with standard error folded into the captured output; Make7z
 * builds on Shell and Quoted to archive a folder with 7zz, ending the test when 7zz exits
 * non-zero.
 */
#include "PackageKit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

namespace qvtest {

std::string Quoted(const std::string& s) {
  std::string out = "'";
  // Each quote ends the quoting, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int Shell(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Make7z(const std::string& archive, const std::string& folder, const std::string& switches) {
  std::string output;
  int rc = Shell("cd " + Quoted(folder) + " && 7zz a -bd -y " + switches + " " + Quoted(archive) + " .", &output);
  ASSERT_EQ(rc, 0) << output;
}

}  // namespace qvtest
