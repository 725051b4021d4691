// The unattended command lines as the installer reads them, the exit code of each install
// failure, and the console's progress lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/TempMachine.h"
#include "installer/SilentInstall.h"
#include "installer/Unattended.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"

namespace {

// Checks how the installer reads unattended command lines into an UnattendedCommand, which failure
// texts map to which exit codes, how a --dir value is named through a drive, and which progress
// lines the console observer prints. Parse builds an argv the way main receives it, with the
// program name first, so each case lists only the options after it.
UnattendedCommand Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "installer");
  return ParseUnattendedCommand(static_cast<int>(args.size()), args.data());
}

// A bare positional argument such as repair, or an unknown option, keeps the windowed installer;
// any of the unattended options switches, and even a --dir with no folder counts, so a malformed
// unattended line is not taken for a windowed one.
TEST(UnattendedCommand, OnlyTheNewOptionsLeaveTheWindows) {
  struct Case {
    std::vector<const char*> args;
    bool unattended;
  } cases[] = {
      {{}, false},          {{"repair"}, false},           {{"--whatever"}, false},
      {{"--silent"}, true}, {{"repair", "--uninstall"}, true}, {{"--dir=C:\\x"}, true},
      {{"--dir"}, true},    {{"--accept-agreement"}, true},
  };
  for (auto& c : cases) {
    std::vector<const char*> argv = {"installer"};
    // The cases leave out the program name; it is prepended because the function takes argc and
    // argv as main gets them.
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(IsUnattendedCommandLine(static_cast<int>(argv.size()), argv.data()), c.unattended)
        << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(UnattendedCommand, GoodCommandLinesAreReadIntoTheirOptions) {
  // Options may come in any order with a positional argument among them; the positional one is
  // kept as the command line, and the UTF-8 folder comes back as the same wide text.
  UnattendedCommand install = Parse({"--accept-agreement", "--silent", "--dir=D:\\云电脑", "repair"});
  EXPECT_EQ(install.error, "");
  EXPECT_EQ(install.kind, UnattendedKind::SilentInstall);
  EXPECT_TRUE(install.silent);
  EXPECT_TRUE(install.install.acceptAgreement);
  EXPECT_TRUE(install.install.hasDir);
  EXPECT_EQ(install.install.dir, L"D:\\云电脑");
  EXPECT_EQ(install.install.commandLine, "repair") << "what the configuration and the check read";

  UnattendedCommand plain = Parse({"--silent"});
  EXPECT_EQ(plain.error, "");
  EXPECT_FALSE(plain.install.acceptAgreement) << "refused later, with the agreement's address";

  UnattendedCommand uninstall = Parse({"--uninstall"});
  EXPECT_EQ(uninstall.error, "");
  EXPECT_EQ(uninstall.kind, UnattendedKind::Uninstall);
  EXPECT_FALSE(uninstall.silent);
  // silent is set by --silent alone, whichever kind of command the line is.
  EXPECT_TRUE(Parse({"--silent", "--uninstall"}).silent);
}

TEST(UnattendedCommand, BadCommandLinesAreRefusedWithTheReason) {
  struct Case {
    std::vector<const char*> args;
    const char* reason;
  } cases[] = {
      {{"--silent", "--dir"}, "--dir needs a folder"},
      {{"--silent", "--dir="}, "--dir needs a folder"},
      {{"--silent", "--dir=C:\\a", "--dir=C:\\b"}, "--dir is given twice"},
      {{"--silent", "--silent"}, "--silent is given twice"},
      {{"--silent", "--force"}, "unknown option --force"},
      {{"--accept-agreement"}, "belong to a --silent install"},
      {{"--dir=C:\\a"}, "belong to a --silent install"},
      {{"--uninstall", "--dir=C:\\a"}, "--uninstall takes only --silent"},
      {{"--uninstall", "--accept-agreement"}, "--uninstall takes only --silent"},
      {{"--uninstall", "repair"}, "--uninstall takes only --silent"},
  };
  for (auto& c : cases) {
    const std::string error = Parse(c.args).error;
    // Each reason only has to appear somewhere in the error text; the last argument labels a
    // failing case in the output.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.args.back() << ": " << error;
  }
}

TEST(SilentInstall, EveryFailureTextHasItsExitCode) {
  struct Case {
    const wchar_t* failure;
    int exitCode;
  } cases[] = {
      {kErrorHttpsDownload, 5}, {kErrorHttpDownload, 5}, {kErrorCrc, 6},        {kErrorSignature, 6},
      {kErrorExtract, 7},       {kErrorDiskFull, 7},     {kErrorWrite, 7}, {kErrorStopClient, 8},
      {kErrorStopBrowser, 8},   {L"something new", 1},   {L"", 1},
  };
  // Text not in the table, an empty one included, gets the generic exit code 1.
  for (const Case& c : cases) EXPECT_EQ(ExitCodeForFailure(c.failure), c.exitCode) << c.exitCode;
  // The texts other steps report, as the user reads them.
  EXPECT_EQ(std::wstring(kErrorDiskFull), L"磁盘空间不足");
  EXPECT_EQ(std::wstring(kErrorWrite), L"写入客户端文件失败");
  EXPECT_EQ(std::wstring(kErrorSignature), L"客户端签名校验失败");
}

TEST(SilentInstall, ADirGivenAsAHostPathIsNamedThroughItsDrive) {
  qvtest::TempMachine machine;
  EXPECT_EQ(DirOptionFolder(L"C:\\Apps"), L"C:\\Apps");
  // A host path under the temporary machine's drive C folder is named through C:, and /opt/cloud
  // through Z:, with slashes turned into backslashes.
  EXPECT_EQ(DirOptionFolder(platform::FromUtf8(machine.DriveC() + "/Apps/云")), L"C:\\Apps\\云");
  EXPECT_EQ(DirOptionFolder(L"/opt/cloud"), L"Z:\\opt\\cloud");
}

// The console shows each phase's whole percentages once, in order, and one line per note.
TEST(SilentInstall, TheConsoleShowsEachWholePercentOnce) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ConsoleInstallObserver observer(out);
  observer.OnNote(L"正在下载客户端程序，请稍后...");
  // With a total of 1000 the shares are floored and repeats dropped: received 0, 10, 99, 100, 101,
  // 370, 371 and 1000 print 0, 1, 9, 10, 37 and 100.
  for (uint64_t received : {0, 10, 99, 100, 101, 370, 371, 1000}) observer.OnDownloadProgress(1000, received);
  observer.OnDownloadProgress(0, 50);  // no total: no percentage
  observer.OnNote(L"正在解压客户端程序，请稍后...");
  // The repeated 0 prints once; OnCompleted adds this phase's final 100% and does not print the
  // name it is given, which ShortcutName returns instead.
  for (int32_t share : {0, 0, 50, 99}) observer.OnExtractProgress(share);
  observer.OnCompleted(L"霁峦云电脑");
  // Rewinding lets the test read back exactly what the observer wrote to the temporary file.
  std::rewind(out);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  std::fclose(out);
  EXPECT_EQ(text,
            "正在下载客户端程序，请稍后...\n0%\n1%\n9%\n10%\n37%\n100%\n"
            "正在解压客户端程序，请稍后...\n0%\n50%\n99%\n100%\n");
  EXPECT_EQ(observer.ShortcutName(), L"霁峦云电脑");
}

}  // namespace
