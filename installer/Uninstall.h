// `installer --uninstall [--silent]`: removes the installation the product key names
// (engine/RemoveInstallation.h: the running client stopped, the folder, the product key, the
// uninstall entry, both shortcuts, the desktop entries and icons).
//
// With windows a confirmation box comes first (OK/Cancel; Cancel ends with exit 0 and nothing
// removed) and a box tells the outcome; --silent shows no box. Standard output names every
// thing removed, one line each; a failure goes to the standard error. No installation (no
// product key): a line saying so, exit 0.
//
// Exit codes as the silent install has them (SilentInstall.h): 0 removed, not installed or
// cancelled; 3 another installer running; 7 the folder could not (or may not) be removed;
// 8 the running client could not be stopped.
#pragma once

int RunUninstall(bool silent);
