// The installer program. "--version" and "--help" alone print what they say; the unattended
// command lines (--silent, --uninstall; see Unattended.h) run without the windows; every other
// command line is the installer's own (see Startup.h).
#include <cstdio>
#include <cstring>

#include "installer/Startup.h"
#include "installer/Unattended.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (IsUnattendedCommandLine(argc, argv)) return RunUnattendedCommand(argc, argv);
  return RunInstaller(CommandLineTail(argc, argv));
}
