/*
 * Parses the unattended options into an UnattendedCommand and hands RunInstaller a body for either
 * a silent install or an uninstall. Arguments are taken in order, and the first one that does not
 * fit stops parsing with its error. The combination of options is checked only after every
 * argument has been taken. Any error ends the run with kExitUsage and a usage text on stderr,
 * before any lock or preparation.
 */
#include "installer/Unattended.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "installer/InstallerWindow.h"
#include "installer/Startup.h"
#include "installer/Uninstall.h"
#include "platform/system/Text.h"
#include "platform/window/MessageBox.h"

namespace {

constexpr std::string_view kDirPrefix = "--dir=";

// Any one of these after argv[0] routes the run here; an unknown "--" option on its own does not.
bool IsUnattendedArgument(std::string_view argument) {
  return argument == "--silent" || argument == "--uninstall" || argument == "--accept-agreement" ||
         argument == "--dir" || argument.substr(0, kDirPrefix.size()) == kDirPrefix;
}

// Takes one argument into the command; false (error set) when it does not fit.
bool Take(std::string_view argument, UnattendedCommand& command, bool& uninstall) {
  bool repeated = false;
  if (argument == "--silent") {
    repeated = command.silent;
    command.silent = true;
  } else if (argument == "--uninstall") {
    repeated = uninstall;
    uninstall = true;
  } else if (argument == "--accept-agreement") {
    repeated = command.install.acceptAgreement;
    command.install.acceptAgreement = true;
  } else if (argument.substr(0, kDirPrefix.size()) == kDirPrefix) {
    repeated = command.install.hasDir;
    command.install.hasDir = true;
    // The text after "=" is decoded from UTF-8. "--dir=" with nothing after it still sets hasDir,
    // and then sets the error.
    command.install.dir = platform::FromUtf8(argument.substr(kDirPrefix.size()));
    if (command.install.dir.empty()) command.error = "--dir needs a folder (--dir=FOLDER)";
  } else if (argument == "--dir") {
    command.error = "--dir needs a folder (--dir=FOLDER)";
  } else if (argument.substr(0, 2) == "--") {
    command.error = "unknown option " + std::string(argument);
  } else {
    // Plain words build the command line that is passed on; for example, "repair" alone gives
    // "repair", which IsRepairCommandLine accepts.
    if (!command.install.commandLine.empty()) command.install.commandLine += ' ';
    command.install.commandLine += argument;
  }
  // A repetition replaces any earlier error. The name is cut at "=", so "--dir=a --dir=b" reports
  // "--dir is given twice".
  if (repeated) command.error = std::string(argument.substr(0, argument.find('='))) + " is given twice";
  return command.error.empty();
}

void CheckCombination(UnattendedCommand& command, bool uninstall) {
  const SilentInstallOptions& install = command.install;
  if (uninstall) {
    command.kind = UnattendedKind::Uninstall;
    if (install.acceptAgreement || install.hasDir || !install.commandLine.empty())
      command.error = "--uninstall takes only --silent";
    return;
  }
  // A run with neither --uninstall nor --silent, such as --accept-agreement alone, is refused.
  if (!command.silent) command.error = "--accept-agreement and --dir belong to a --silent install";
}

int Refuse(const std::string& reason) {
  std::fprintf(stderr,
               "installer: %s\n"
               "usage: installer --silent --accept-agreement [--dir=FOLDER] [repair]\n"
               "       installer --uninstall [--silent]\n"
               "       installer --help\n",
               reason.c_str());
  return kExitUsage;
}

int AnotherInstallerRunning(bool silent) {
  std::fprintf(stderr, "installer: another installer is running\n");
  if (!silent)
    platform::MessageBox(nullptr, L"安装程序只能运行一个", kErrorBoxCaption, platform::MB_ICONERROR);
  return kExitAnotherInstaller;
}

}  // namespace

bool IsUnattendedCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (IsUnattendedArgument(argv[i])) return true;
  return false;
}

UnattendedCommand ParseUnattendedCommand(int argc, const char* const* argv) {
  UnattendedCommand command;
  bool uninstall = false;
  for (int i = 1; i < argc; ++i)
    if (!Take(argv[i], command, uninstall)) return command;
  CheckCombination(command, uninstall);
  return command;
}

int RunUnattendedCommand(int argc, const char* const* argv) {
  const UnattendedCommand command = ParseUnattendedCommand(argc, argv);
  if (!command.error.empty()) return Refuse(command.error);
  // A silent run opens no window, whatever display there is: its few internal windows (the
  // unpacking relay) and any box a lower layer raises stay in memory.
  if (command.silent) setenv("QV_BACKEND", "headless", 1);
  UnattendedRun run;
  run.silent = command.silent;
  // Each lambda captures silent by value, so the box choice matches the parsed command.
  run.alreadyRunning = [silent = command.silent] { return AnotherInstallerRunning(silent); };
  if (command.kind == UnattendedKind::Uninstall)
    run.body = [silent = command.silent] { return RunUninstall(silent); };
  else
    run.body = [&command] { return RunSilentInstall(command.install); };
  return RunInstaller(command.install.commandLine, &run);
}
