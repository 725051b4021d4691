// The staged install: the package is unpacked into a stage beside the installation and moved
// into place only once it is complete, so that the installation folder holds the old
// installation or the new one, never a mix, whatever happens to the installer.
//
// Everything of one run lives in the work folder "tmpClient" of the installation folder (the
// same file system, so every move is a rename):
//
//   tmpClient\package    the downloaded package
//   tmpClient\stage\     the unpacked package, with the installer's own files beside it
//   tmpClient\aside\     each live file the stage replaces, moved here just before its
//                        replacement moves in (same relative path)
//   tmpClient\manifest   what the stage held when the moves began (written before the first)
//   tmpClient\journal    the phase of the run, with what is needed to finish it
//
// Phases, in order, and what a run that finds them left behind does (RecoverInstall):
//
//   staging    unpacking into the stage, writing the installer's files   remove tmpClient
//   verified   stage complete, client being stopped                      remove tmpClient
//   moving     files being moved into place                              undo every move
//   moved      every file in place; shortcuts, uninstall entry and       finish the
//              product key being written (the product key is the         registration
//              commit point)
//   committed  the product key written                                    remove tmpClient
//
// Moving one file: what stands at its live place is renamed into aside\, then the staged file
// is renamed to its live place. Each rename is atomic, so from the stage, aside\ and the
// manifest alone the undo knows for every file whether it was moved (stage lacks it), whether
// it replaced something (aside\ holds it) or was new (the live file goes). The undo can be run
// again after an interruption of its own and ends the same way.
//
// A folder the installation lacks (a fresh install's folders, a new folder of an upgrade) is
// renamed into place whole, with everything below it, instead of item by item; for the undo
// its items are moved files and fresh folders like any others.
//
// The installer's temporary folder keeps the installation folder of a run in progress
// ("InstallInProgress.txt"), so that start-up finds an interrupted fresh install, which has no
// product key yet.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr wchar_t kWorkFolderName[] = L"tmpClient";

enum class InstallPhase { Staging, Verified, Moving, Moved, Committed };

// The paths of one installation folder's work folder.
struct WorkFolder {
  explicit WorkFolder(std::wstring installPath);
  std::wstring installPath;  // ends with "\"
  std::wstring root;         // installPath\tmpClient
  std::wstring stage;        // root\stage\ (with the backslash: the extractor's output folder)
  std::wstring aside;        // root\aside\ .
  std::wstring journal;
  std::wstring manifest;
};

// What the journal keeps: the phase, and what finishing the registration needs.
struct JournalRecord {
  InstallPhase phase = InstallPhase::Staging;
  std::wstring installPath;
  std::wstring clientExe;
  std::wstring version;
  std::wstring shortcutSetting;
  std::wstring displayNameSetting;
};

// Written to a new file, flushed and renamed over the old one: a kill leaves one whole journal.
bool WriteJournal(const WorkFolder& work, const JournalRecord& record);
// Nothing when there is no journal or it is not one.
std::optional<JournalRecord> ReadJournal(const WorkFolder& work);

// One item of the stage: its path below the stage ("bin\a.dll"), whether it is a folder, and
// for a folder whether the installation lacked it when the manifest was made (the undo removes
// it again).
struct StagedItem {
  std::wstring path;
  bool folder = false;
  bool fresh = false;
};

// The stage's items, each folder before what it holds; nothing when the stage cannot be read.
std::optional<std::vector<StagedItem>> ListStage(const WorkFolder& work);
bool WriteManifest(const WorkFolder& work, const std::vector<StagedItem>& items);
std::optional<std::vector<StagedItem>> ReadManifest(const WorkFolder& work);

// Moves every staged item into place in manifest order. False at the first rename that fails,
// with the last error of that failure (the caller undoes).
bool MoveStageIntoPlace(const WorkFolder& work, const std::vector<StagedItem>& items);
// Puts back what MoveStageIntoPlace did (all of it or part of it); true when everything is back.
bool UndoMoves(const WorkFolder& work, const std::vector<StagedItem>& items);

// The registration after the moves: both shortcuts, the uninstall entry, then the product key
// (its "Version" last: the commit point). 0, or the error of the first write that failed; then
// the shortcuts are as they were before and the uninstall values it overwrote are put back.
uint32_t RegisterInstalledClient(const JournalRecord& record);

// The file of the temporary folder that names the installation folder of the run in progress.
bool RememberInstallInProgress(const std::wstring& installPath);
void ForgetInstallInProgress();
std::optional<std::wstring> InstallInProgress();

enum class Recovery {
  Nothing,   // no work folder
  Cleared,   // leftovers of a run that had not moved anything were removed
  Undone,    // moves were undone: the old installation is back
  Finished,  // the registration was finished: the new installation stands
  Failed,    // something could not be put right; the work folder stays for the next try
};

// Finishes or undoes what a killed run left in the installation folder (the phase table
// above), then removes the work folder.
Recovery RecoverInstall(const std::wstring& installPath);

// Start-up's recovery, before the check reads the registry: the folder named by the product
// key and the one a run in progress remembered.
void RecoverInterruptedInstalls();

const wchar_t* RecoveryName(Recovery recovery);
