// Stopping the client before its files are replaced: find a running process by its executable
// file name and terminate it. (The right to end processes of other users is taken by start-up,
// platform::EnableDebugPrivilege.)
#pragma once
#include <cstdint>
#include <string_view>

// Id of the first running process (lowest id first) whose executable file name equals `name`,
// letters A to Z compared without case; never the installer's own process. 0 when there is
// none or the process list cannot be read. A name that only begins with `name`
// ("qvClient.exe.bak") does not match.
uint32_t FindProcessByName(std::wstring_view name);

// Terminates the process (it ends at once, without running its own clean-up). Non-zero on
// success; 0 when the process cannot be opened (it no longer exists) or not terminated (no
// right to, or it has already ended). Does not wait for the process to go.
int KillProcess(uint32_t pid);
