// The installer program. "--version" and "--help" alone print what they say; every other
// command line is the installer's own (see Startup.h).
#include <cstdio>
#include <cstring>

#include "installer/Startup.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  return RunInstaller(CommandLineTail(argc, argv));
}
