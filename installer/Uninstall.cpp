/*
 * Finds the installed client, asks for confirmation unless silent, removes it through
 * RemoveInstallation, and reports each removed item on standard output and any failure on standard
 * error and, with windows, in a box. The exit code is kExitOk for removal, absence or cancel;
 * otherwise ExitCodeFor chooses it from the failure text.
 */
#include "installer/Uninstall.h"

#include <cstdio>
#include <string>

#include "core/InstallerConfig.h"
#include "engine/InstallPipeline.h"
#include "engine/RemoveInstallation.h"
#include "engine/Shortcuts.h"
#include "installer/SilentInstall.h"
#include "installer/InstallerWindow.h"
#include "installer/Startup.h"
#include "platform/system/Text.h"
#include "platform/window/MessageBox.h"
#include "support/LogWriter.h"

namespace {

std::string Utf8(const std::wstring& text) { return platform::ToUtf8(text); }

// Flushes after every line so the removed-item lines reach a pipe before any later error text on
// standard error.
void Say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

std::wstring ShortcutSetting() {
  return CInstallerConfig::Instance()->GetValue(kDatIniFile, KEY_INSTALLER_SHORTCUT, L"");
}

// True only when the user presses OK in the box naming the shortcut name and the install path; any
// other answer cancels.
bool Confirmed(const InstalledClient& client) {
  const std::wstring text = L"确定要卸载" + ShortcutName(ShortcutSetting()) + L"吗？\n" + client.installPath;
  return platform::MessageBox(nullptr, text, InstallerWindowTitle(),
                              platform::MB_OKCANCEL | platform::MB_ICONQUESTION) == platform::IDOK;
}

// A failure to stop the client or the browser maps to kExitStopClientFailed; every other failure
// text, unknown ones included, maps to kExitWriteFailed.
int ExitCodeFor(const std::wstring& failure) {
  if (failure == kErrorStopClient || failure == kErrorStopBrowser) return kExitStopClientFailed;
  return kExitWriteFailed;
}

}  // namespace

int RunUninstall(bool silent) {
  const std::optional<InstalledClient> client = FindInstalledClient();
  if (!client) {
    Say("the client is not installed; nothing to remove");
    return kExitOk;
  }
  if (!silent && !Confirmed(*client)) {
    Say("uninstall cancelled");
    return kExitOk;
  }
  // Removed items are printed even when the removal then fails, so the output shows what was
  // already gone.
  const RemovalResult result = RemoveInstallation(*client, ShortcutSetting());
  for (const std::string& line : result.removed) Say("removed " + line);
  if (!result.failure.empty()) {
    std::fprintf(stderr, "installer: %s\n", Utf8(result.failure).c_str());
    if (!silent)
      platform::MessageBox(nullptr, result.failure, kErrorBoxCaption, platform::MB_ICONERROR);
    return ExitCodeFor(result.failure);
  }
  Say("uninstalled " + Utf8(client->installPath));
  if (!silent)
    platform::MessageBox(nullptr, ShortcutName(ShortcutSetting()) + L"已卸载", InstallerWindowTitle(),
                         platform::MB_ICONINFORMATION);
  return kExitOk;
}
