// The unattended command lines: an install without windows (SilentInstall.h) and the uninstall
// (Uninstall.h).
//
//   installer --silent --accept-agreement [--dir=FOLDER] [repair]
//   installer --uninstall [--silent]
//
// A command line is unattended when one of its arguments is --silent, --uninstall,
// --accept-agreement or --dir=...; any other command line is the windows' own, as before.
// Unattended arguments are parsed strictly: an unknown option, a repeated one, --dir without a
// folder, --accept-agreement or --dir without --silent, and --dir or --accept-agreement or a
// word with --uninstall end the run with exit code 2 and the reason on the standard error,
// before anything on the machine is touched.
#pragma once
#include <string>

#include "installer/SilentInstall.h"

enum class UnattendedKind { SilentInstall, Uninstall };

struct UnattendedCommand {
  UnattendedKind kind = UnattendedKind::SilentInstall;
  bool silent = false;
  SilentInstallOptions install;
  std::string error;  // why the command line is refused; empty when it is good
};

bool IsUnattendedCommandLine(int argc, const char* const* argv);
UnattendedCommand ParseUnattendedCommand(int argc, const char* const* argv);

// Parses and runs the command; returns the exit code.
int RunUnattendedCommand(int argc, const char* const* argv);
