#include "engine/StagedInstall.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "engine/CrcAndFolders.h"
#include "engine/RegisterClient.h"
#include "engine/Shortcuts.h"
#include "engine/TestKillPoint.h"
#include "platform/system/Error.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Registry.h"
#include "platform/system/Text.h"
#include "support/LogWriter.h"
#include "support/PathHelpers.h"

namespace {

constexpr char kJournalHeader[] = "QV-INSTALL-JOURNAL 1";
constexpr char kManifestHeader[] = "QV-INSTALL-MANIFEST 1";
constexpr wchar_t kInProgressFile[] = L"InstallInProgress.txt";

// Both writing and reading the journal map phases through this table, so a phase missing here
// would be written without a phase line and read back as no journal.
constexpr std::pair<InstallPhase, const char*> kPhaseNames[] = {
    {InstallPhase::Staging, "staging"}, {InstallPhase::Verified, "verified"},
    {InstallPhase::Moving, "moving"},   {InstallPhase::Moved, "moved"},
    {InstallPhase::Committed, "committed"},
};

// Values go on one line each: "%", CR and LF are written as %25, %0D and %0A.
std::string Escape(const std::wstring& text) {
  // Escaping works on the UTF-8 bytes: "50%" followed by a line feed becomes "50%25%0A".
  // Multi-byte characters pass unchanged because none of their bytes equal these three.
  std::string out;
  for (char c : platform::ToUtf8(text)) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out.push_back(c);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The reverse of Escape; a "%" not followed by two hex digits stays as it is.
std::wstring Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must exist before the end: "%25" decodes back to "%", while a lone "%4" at
    // the end of a value is copied as it is.
    const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return platform::FromUtf8(out);
}

// A manifest path stays below the installation folder: relative, no drive, no "..".
bool IsInsideFolder(const std::wstring& path) {
  // A leading separator and any colon are rejected outright. Each part between separators is then
  // checked, so "bin\a.dll" passes while "bin\..\x", "a\\b" and a trailing separator (an empty
  // last part) all fail.
  if (path.empty() || platform::IsPathSeparator(path[0]) || path.find(L':') != std::wstring::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(start, end - start);
    if (part.empty() || part == L"." || part == L"..") return false;
    start = end + 1;
  }
  return true;
}

// Splits at LF only. A final line without LF is kept, a trailing LF adds no empty line, and empty
// lines in between stay as empty strings.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A new file beside path, renamed over path: a reader, or a run after a kill, sees the old or
// the new one whole. Not flushed to the disk: that would make the system write out everything
// just unpacked at that moment and cost the install its speed (the unpacked files themselves are
// left to the file system as every install always left them).
bool ReplaceFileAtomically(const std::wstring& path, const std::string& text) {
  // A ".new" left behind by a killed write is simply overwritten by CREATE_ALWAYS on the next
  // call.
  const std::wstring temporary = path + L".new";
  platform::File file = platform::File::Open(temporary, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS,
                                             platform::FILE_ATTRIBUTE_NORMAL);
  if (!file) return false;
  uint32_t written = 0;
  bool ok = file.Write(text.data(), static_cast<uint32_t>(text.size()), &written) && written == text.size();
  // The write's error is taken before Close so that closing cannot change it. When the write
  // failed, it is set again after the clean-up delete.
  const uint32_t error = platform::GetLastError();
  file.Close();
  if (ok && platform::ReplaceFileWith(temporary, path)) return true;
  platform::DeleteFile(temporary);
  platform::SetLastError(ok ? platform::GetLastError() : error);
  return false;
}

bool Exists(const std::wstring& path) {
  return platform::GetFileAttributes(path) != platform::INVALID_FILE_ATTRIBUTES;
}

// Anything the link test marks counts as not a folder, so a link standing at a folder's place is
// moved aside rather than written through.
bool IsRealFolder(const std::wstring& path) {
  uint32_t a = platform::GetFileAttributes(path);
  return a != platform::INVALID_FILE_ATTRIBUTES && (a & platform::FILE_ATTRIBUTE_DIRECTORY) &&
         !platform::IsLinkAttributes(a);
}

// Cuts at the last backslash: "C:\x\aside\bin\a.dll" gives "C:\x\aside\bin". With no backslash the
// whole path comes back.
std::wstring ParentOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

// Whatever stands at live goes to its place in aside\.
bool MoveAside(const std::wstring& live, const std::wstring& aside) {
  return platform::CreateFolders(ParentOf(aside)) && platform::MoveFile(live, aside);
}

// An existing real folder is kept, and the staged items below it merge into it one by one. A file
// or link at the folder's place goes aside first, and the staged folder itself stays behind in the
// stage.
bool MoveFolderItem(const WorkFolder& work, const StagedItem& item) {
  const std::wstring live = work.installPath + item.path;
  if (IsRealFolder(live)) return true;
  if (Exists(live) && !MoveAside(live, work.aside + item.path)) return false;
  return platform::CreateFolder(live);
}

// A folder the installation lacks moves whole, with everything below it: one rename instead of
// one per item, which the undo treats like the items moved one by one (the stage lacks them).
// False when something stands at its place or the rename fails: its items then move one by one.
bool MoveFreshFolderWhole(const WorkFolder& work, const StagedItem& item) {
  const std::wstring live = work.installPath + item.path;
  // fresh reflects the installation at listing time, so the live place is checked again here.
  // Everything below the folder leaves the stage with it, which is what makes the undo see those
  // items as moved.
  return item.folder && item.fresh && !Exists(live) && platform::MoveFile(work.stage + item.path, live);
}

bool IsBelow(const std::wstring& path, const std::wstring& folder) {
  // Needs a backslash right after the prefix: "bin\a.dll" is below "bin", while "bin2\a.dll" is
  // not.
  return path.size() > folder.size() && path[folder.size()] == L'\\' && path.compare(0, folder.size(), folder) == 0;
}

bool MoveFileItem(const WorkFolder& work, const StagedItem& item) {
  const std::wstring live = work.installPath + item.path;
  if (Exists(live) && !MoveAside(live, work.aside + item.path)) return false;
  return platform::MoveFile(work.stage + item.path, live);
}

// One file back: the staged file still in the stage was never moved; otherwise the live one
// goes and what stood there before comes back.
bool UndoFile(const WorkFolder& work, const StagedItem& item) {
  const std::wstring live = work.installPath + item.path;
  const std::wstring aside = work.aside + item.path;
  // The decision rests on state alone. A kill between MoveAside and the staged rename leaves moved
  // false and replaced true, so only the final MoveFile runs and brings the old file back.
  const bool moved = !Exists(work.stage + item.path);
  const bool replaced = Exists(aside);
  // A displaced file goes back over the new one in a single replace. A displaced folder cannot, so
  // for it the live file is deleted first and the folder is renamed back.
  if (moved && replaced && !IsRealFolder(aside)) return platform::ReplaceFileWith(aside, live);
  if (moved && Exists(live) && !platform::DeleteFile(live)) return false;
  return !replaced || platform::MoveFile(aside, live);
}

// A folder the moves made goes again (once empty). aside\ holds the same name either as what
// stood in the folder's place (a file) or only as the parent of files moved aside; only the
// first comes back, and only into the free place.
bool UndoFolder(const WorkFolder& work, const StagedItem& item) {
  const std::wstring live = work.installPath + item.path;
  // RemoveFolder's result is not checked: a fresh folder that still holds something stays, and the
  // undo goes on.
  if (item.fresh && IsRealFolder(live)) platform::RemoveFolder(live);
  const std::wstring aside = work.aside + item.path;
  if (!Exists(aside) || Exists(live)) return true;
  return platform::MoveFile(aside, live);
}

void ListInto(const std::wstring& folder, const std::wstring& prefix, const std::wstring& installPath,
              std::vector<StagedItem>& items, bool& ok) {
  // One unreadable folder clears ok, but the other folders are still listed; ListStage then
  // discards the whole result.
  auto entries = platform::ListFolder(folder);
  if (!entries) {
    ok = false;
    return;
  }
  // Sorting by name gives the same order on every run. Pushing each folder before recursing puts
  // it ahead of everything below it, which the skip after a whole-folder move relies on.
  std::sort(entries->begin(), entries->end(),
            [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
  for (const auto& entry : *entries) {
    StagedItem item;
    item.path = prefix + entry.name;
    item.folder = (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) &&
                  !platform::IsLinkAttributes(entry.attributes);
    // A link is listed as a file item and never descended into. fresh is set only for folders,
    // from the installation as it is at listing time.
    if (item.folder) item.fresh = !IsRealFolder(installPath + item.path);
    items.push_back(item);
    if (item.folder) ListInto(folder + L"\\" + entry.name, item.path + L"\\", installPath, items, ok);
  }
}

// The marker sits in the temporary folder, outside the work folder, so removing the work folder
// leaves it in place.
std::wstring TempFile() { return JoinPath(platform::GetTempPath(), kInProgressFile); }

bool RemoveWork(const WorkFolder& work) {
  platform::DeleteFile(work.root);  // an older installer's package file
  return RemoveTree(work.root);
}

// A shortcut file as it was before the install: its bytes, or nothing when it did not exist.
struct SavedFile {
  std::wstring path;
  std::optional<std::string> bytes;
};

std::vector<SavedFile> SaveFiles(const std::vector<std::wstring>& paths) {
  std::vector<SavedFile> saved;
  // A path for which ReadWholeFile gives no bytes is saved as nothing, so RestoreFiles deletes it.
  for (const std::wstring& path : paths) saved.push_back({path, platform::ReadWholeFile(path)});
  return saved;
}

void RestoreFiles(const std::vector<SavedFile>& saved) {
  for (const SavedFile& file : saved) {
    if (file.bytes) ReplaceFileAtomically(file.path, *file.bytes);
    else platform::DeleteFile(file.path);
  }
}

}  // namespace

uint32_t RegisterInstalledClient(const JournalRecord& r) {
  // Both snapshots are taken before any write, so a failure at any later step can restore the
  // state from before this call.
  const std::vector<SavedFile> shortcuts = SaveFiles(ShortcutFiles(r.shortcutSetting));
  const UninstallSnapshot uninstall = SnapshotUninstallEntry();
  const ClientRegistration registration{r.installPath, r.clientExe, r.version, r.displayNameSetting};
  uint32_t error = 0;
  // Shortcut creation reports through error rather than a return value; any nonzero error skips
  // every later write.
  CreateClientShortcuts({r.installPath, r.clientExe, r.shortcutSetting}, &error);
  if (error == 0) error = WriteUninstallEntry(registration);
  // The kill point leaves files, shortcuts and uninstall entry written without the product key: a
  // journal in phase moved, which recovery finishes.
  if (error == 0) TestOnlyKillPoint("product-key");
  if (error == 0) error = WriteProductKey(registration);
  if (error == 0) return 0;
  QV_LOG(CLogWriter::Error, L" registering the client failed (error %u); shortcuts and uninstall entry put back ",
         error);
  RestoreFiles(shortcuts);
  RestoreUninstallEntry(uninstall);
  return error;
}

// Members are initialised in declaration order. root reads the installPath member, because the
// parameter is already moved-from, so installPath must stay declared before root.
WorkFolder::WorkFolder(std::wstring path)
    : installPath(std::move(path)),
      root(JoinPath(installPath, kWorkFolderName)),
      stage(root + L"\\stage\\"),
      aside(root + L"\\aside\\"),
      journal(root + L"\\journal"),
      manifest(root + L"\\manifest") {}

bool WriteJournal(const WorkFolder& work, const JournalRecord& r) {
  // For a phase in kPhaseNames exactly one phase line is written. Values are escaped so that a
  // line break in a path cannot split a field.
  std::string text = std::string(kJournalHeader) + "\n";
  for (const auto& [phase, name] : kPhaseNames)
    if (phase == r.phase) text += std::string("phase=") + name + "\n";
  text += "installPath=" + Escape(r.installPath) + "\nclientExe=" + Escape(r.clientExe) +
          "\nversion=" + Escape(r.version) + "\nshortcut=" + Escape(r.shortcutSetting) +
          "\ndisplayName=" + Escape(r.displayNameSetting) + "\n";
  return ReplaceFileAtomically(work.journal, text);
}

std::optional<JournalRecord> ReadJournal(const WorkFolder& work) {
  auto text = platform::ReadWholeFile(work.journal);
  if (!text) return std::nullopt;
  std::vector<std::string> lines = Lines(*text);
  if (lines.empty() || lines[0] != kJournalHeader) return std::nullopt;
  JournalRecord r;
  bool phaseFound = false;
  std::map<std::string, std::wstring*> fields = {
      {"installPath", &r.installPath}, {"clientExe", &r.clientExe}, {"version", &r.version},
      {"shortcut", &r.shortcutSetting}, {"displayName", &r.displayNameSetting}};
  for (const std::string& line : lines) {
    // The split is at the first "=", so values may contain "=". Lines without one (the header too)
    // and unknown keys are ignored, a repeated key keeps its last value, and missing fields stay
    // empty.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "phase") {
      for (const auto& [phase, name] : kPhaseNames)
        if (value == name) r.phase = phase, phaseFound = true;
    } else if (auto field = fields.find(key); field != fields.end()) {
      *field->second = Unescape(value);
    }
  }
  // A journal with an absent or unknown phase counts as no journal, and RecoverInstall then clears
  // the work folder as in staging.
  if (!phaseFound) return std::nullopt;
  return r;
}

std::optional<std::vector<StagedItem>> ListStage(const WorkFolder& work) {
  std::vector<StagedItem> items;
  bool ok = true;
  std::wstring stage = work.stage;
  // The trailing backslash comes off so that ListInto's joins give no doubled separator.
  stage.pop_back();
  ListInto(stage, L"", work.installPath, items, ok);
  if (!ok) return std::nullopt;
  return items;
}

bool WriteManifest(const WorkFolder& work, const std::vector<StagedItem>& items) {
  std::string text = std::string(kManifestHeader) + "\n";
  // One line per item: "F bin\a.dll" for a file, "D bin" for a folder, and "D+ bin" for a folder
  // the installation lacked.
  for (const StagedItem& item : items)
    text += std::string(item.folder ? (item.fresh ? "D+ " : "D ") : "F ") + Escape(item.path) + "\n";
  // The closing "end" line lets ReadManifest reject a manifest that was cut short.
  text += "end\n";
  return ReplaceFileAtomically(work.manifest, text);
}

std::optional<std::vector<StagedItem>> ReadManifest(const WorkFolder& work) {
  auto text = platform::ReadWholeFile(work.manifest);
  if (!text) return std::nullopt;
  std::vector<std::string> lines = Lines(*text);
  // Zero items make a valid manifest of only the header and "end".
  if (lines.size() < 2 || lines.front() != kManifestHeader || lines.back() != "end") return std::nullopt;
  std::vector<StagedItem> items;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The split is at the first space, so paths with spaces survive; a line without any space
    // rejects the whole manifest.
    size_t space = line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    StagedItem item;
    // Any line starting with "D" is a folder; only the exact tag "D+" marks it fresh.
    item.folder = line[0] == 'D';
    item.fresh = line.compare(0, space, "D+") == 0;
    item.path = Unescape(line.substr(space + 1));
    // One bad path rejects the whole manifest, so RecoverInstall reports Failed and keeps the work
    // folder.
    if (!IsInsideFolder(item.path)) return std::nullopt;  // never undo outside the folder
    items.push_back(item);
  }
  return items;
}

bool MoveStageIntoPlace(const WorkFolder& work, const std::vector<StagedItem>& items) {
  bool halfway = false;
  // The kill point fires once, when half the items (rounded down) are reached: with 5 items, at
  // the start of the third. The call after the loop covers a whole-folder move that skipped past
  // the half, and an empty list.
  auto passHalfway = [&](size_t done) {
    if (halfway || done < items.size() / 2) return;
    halfway = true;
    TestOnlyKillPoint("moving");
  };
  for (size_t i = 0; i < items.size();) {
    passHalfway(i);
    const StagedItem& item = items[i++];
    if (MoveFreshFolderWhole(work, item)) {
      while (i < items.size() && IsBelow(items[i].path, item.path)) ++i;
      continue;
    }
    if (item.folder ? MoveFolderItem(work, item) : MoveFileItem(work, item)) continue;
    // The error is saved before logging and set again afterwards, so the log call cannot change
    // what the caller reads.
    const uint32_t error = platform::GetLastError();
    QV_LOG(CLogWriter::Error, L" cannot move %s into place (error %u) ", item.path.c_str(), error);
    platform::SetLastError(error);
    return false;
  }
  passHalfway(items.size());
  return true;
}

bool UndoMoves(const WorkFolder& work, const std::vector<StagedItem>& items) {
  bool ok = true;
  // Files are undone first, in reverse, so folders hold as little as possible before the folder
  // pass. Folders then go deepest first, since each follows its parent in the manifest. A failure
  // does not stop either pass.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (!it->folder && !UndoFile(work, *it)) ok = false;
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->folder && !UndoFolder(work, *it)) ok = false;
  if (!ok) QV_LOG(CLogWriter::Error, L" the moves into %s could not all be undone ", work.installPath.c_str());
  return ok;
}

bool RememberInstallInProgress(const std::wstring& installPath) {
  // The path is stored as raw UTF-8, with no escaping or line end; InstallInProgress reads the
  // file back whole, and an empty file counts as no run.
  return ReplaceFileAtomically(TempFile(), platform::ToUtf8(installPath));
}

void ForgetInstallInProgress() { platform::DeleteFile(TempFile()); }

std::optional<std::wstring> InstallInProgress() {
  auto text = platform::ReadWholeFile(TempFile());
  if (!text || text->empty()) return std::nullopt;
  return platform::FromUtf8(*text);
}

Recovery RecoverInstall(const std::wstring& installPath) {
  WorkFolder work(installPath);
  // Without a work folder nothing is read. A missing or unreadable journal counts as staging, so
  // leftovers are just cleared.
  if (!Exists(work.root)) return Recovery::Nothing;
  std::optional<JournalRecord> record = ReadJournal(work);
  const InstallPhase phase = record ? record->phase : InstallPhase::Staging;
  Recovery done = Recovery::Cleared;
  if (phase == InstallPhase::Moving) {
    auto items = ReadManifest(work);
    if (!items || !UndoMoves(work, *items)) return Recovery::Failed;
    done = Recovery::Undone;
  } else if (phase == InstallPhase::Moved) {
    // Phase Moved can only come from a read journal, so record holds a value here. If finishing
    // the registration fails, the moves are undone instead.
    if (RegisterInstalledClient(*record) == 0) {
      done = Recovery::Finished;
    } else {
      auto items = ReadManifest(work);
      if (!items || !UndoMoves(work, *items)) return Recovery::Failed;
      done = Recovery::Undone;
    }
  }
  // Every Failed return above leaves the work folder in place. A failed removal also reports
  // Failed, even after a successful undo or finish.
  return RemoveWork(work) ? done : Recovery::Failed;
}

void RecoverInterruptedInstalls() {
  std::vector<std::wstring> folders;
  // The remembered folder is tried first; the registered one is skipped only when it equals it
  // exactly as a string.
  if (auto inProgress = InstallInProgress()) folders.push_back(*inProgress);
  if (auto registered = RegisteredInstallFolder()) folders.push_back(*registered);
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i > 0 && folders[i] == folders[0]) continue;
    const Recovery recovery = RecoverInstall(folders[i]);
    if (recovery != Recovery::Nothing)
      QV_LOG(CLogWriter::Info, L" interrupted install in %s: %s ", folders[i].c_str(),
             RecoveryName(recovery));
    if (recovery == Recovery::Failed) return;  // remembered for the next start
  }
  // The marker is forgotten only once no folder failed.
  ForgetInstallInProgress();
}

const wchar_t* RecoveryName(Recovery recovery) {
  switch (recovery) {
    case Recovery::Nothing: return L"nothing left";
    case Recovery::Cleared: return L"leftovers removed";
    case Recovery::Undone: return L"moves undone, the previous installation is back";
    case Recovery::Finished: return L"registration finished";
    case Recovery::Failed: return L"could not be put right";
  }
  return L"";
}
