// The installation folder of a fresh install, for the install options window and for the
// unattended install alike: the folder proposed, and the rules a folder must pass.
//
// The proposal: on the fixed drive with the most whole MiB free (the earlier letter wins a tie;
// a drive with less than 1 MiB is never chosen), "\Program Files\" and the configured folder
// name (dat.ini InstallerPath, default "vivivadazeduz").
//
// The rules, in this order, each with the text the user is shown for it:
//
//   empty text                                   "路径为空，点击浏览选择安装路径"
//   first two characters name no drive            "安装盘符本机上不存在,点击浏览选择安装路径"
//   (also a mapped drive whose root is gone)
//   the text names a drive root or has no "\"    "安装路径不正确，请勿安装在磁盘根目录"
//
// A good folder is kept with a trailing backslash (WithTrailingSeparator).
#pragma once
#include <string>

// What is wrong with a folder text the user confirms.
enum class InstallPathProblem { None, Empty, MissingDrive, DriveRoot };

// The checks above, in their order.
InstallPathProblem CheckInstallPath(const std::wstring& text);
// The message box text for a problem (empty for None).
const wchar_t* InstallPathMessage(InstallPathProblem problem);
// The text with a trailing backslash unless it already ends with "\" or "/".
std::wstring WithTrailingSeparator(const std::wstring& text);

// "D:" for the fixed drive with the most whole MiB available to the user; empty when no fixed
// drive has at least 1 MiB.
std::wstring BestFixedDriveRoot();
// The proposed folder: the best drive's root, "\Program Files\" and folderName (or
// "vivivadazeduz" when folderName is empty).
std::wstring DefaultInstallFolder(const std::wstring& folderName);
// "vivivadazeduz" when folderName is empty, else folderName.
std::wstring FolderNameOrDefault(const std::wstring& folderName);
// The configured folder name (dat.ini InstallerPath; empty when unset).
std::wstring ConfiguredFolderName();

// The user agreement page: https://<service host>/pc/getAgreement?code=pcinstall&channel=...&epcode=...
// with the channel and enterprise code of the channel file.
std::wstring AgreementAddress();
