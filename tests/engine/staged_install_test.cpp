// The staged install's moves, their undo and what a later run does with a journal left behind:
// real folders and files under each test's own machine folder, a real registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/TempMachine.h"
#include "engine/RegisterClient.h"
#include "engine/StagedInstall.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Registry.h"

namespace {

namespace fs = std::filesystem;
using qvtest::HostPathExists;
using qvtest::ReadHostFile;
using qvtest::WriteHostFile;

// Ends in a backslash because item paths are appended to it directly, as in kFolder +
// items[k].path.
constexpr wchar_t kFolder[] = L"C:\\Cloud\\";

std::string Host(const std::wstring& path) { return *platform::ToHostPath(path); }

// Every file and folder below a host folder, with the bytes of the files.
std::map<std::string, std::string> Tree(const std::string& folder) {
  // Files map to their bytes and folders to "<folder>", so an empty folder still shows up. Any
  // entry whose relative path begins with tmpClient, including everything under such a folder, is
  // left out.
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(item.path(), folder).string();
    if (name.rfind("tmpClient", 0) == 0) continue;
    tree[name] = item.is_directory() ? "<folder>" : ReadHostFile(item.path());
  }
  return tree;
}

// "<no key>" and "<no value>" keep a missing key apart from a missing value; the value type is not
// asked for.
std::wstring ProductValue(const wchar_t* name) {
  platform::RegistryKey key;
  if (platform::RegistryKey::Open(platform::Hive::CurrentUser, kProductKey, platform::KEY_QUERY_VALUE, key) != 0)
    return L"<no key>";
  std::vector<uint8_t> data(1024);
  uint32_t size = static_cast<uint32_t>(data.size());
  if (key.QueryValue(name, nullptr, data.data(), &size) != 0) return L"<no value>";
  return platform::TextFromUtf16Bytes(data.data(), size);
}

class StagedInstallTest : public ::testing::Test {
 protected:
  // The earlier installation: files that the stage replaces, one it leaves alone, a file where
  // the stage has a folder, and a folder the stage also has.
  void PlaceEarlierInstallation() {
    // plugins is a file here while the stage has a folder of that name; lib exists on both sides;
    // kept.txt exists only here.
    const std::string live = Host(kFolder);
    WriteHostFile(live + "/client.exe", "old client");
    WriteHostFile(live + "/readme.txt", "old readme");
    WriteHostFile(live + "/kept.txt", "only in the old installation");
    WriteHostFile(live + "/plugins", "a file where the new version has a folder");
    WriteHostFile(live + "/lib/core.dll", "old core");
  }
  // The new version in the stage.
  void FillStage() {
    // Called again after every move so each attempt starts from a full stage.
    const std::string stage = Host(work_.stage);
    WriteHostFile(stage + "/client.exe", "new client");
    WriteHostFile(stage + "/readme.txt", "new readme");
    WriteHostFile(stage + "/plugins/one.dll", "new plugin");
    WriteHostFile(stage + "/lib/core.dll", "new core");
    WriteHostFile(stage + "/lib/extra/more.dll", "new folder in an old one");
    WriteHostFile(stage + "/zz-new.txt", "a file the old installation lacked");
  }
  // Lists the stage, then writes the manifest before the journal holding the given phase,
  // client.exe and version 2.0. On failure it returns an empty list after the EXPECTs have
  // reported.
  std::vector<StagedItem> RecordStage(InstallPhase phase) {
    auto items = ListStage(work_);
    EXPECT_TRUE(items.has_value());
    EXPECT_TRUE(WriteManifest(work_, *items));
    JournalRecord record{phase, kFolder, L"client.exe", L"2.0", L"", L""};
    EXPECT_TRUE(WriteJournal(work_, record));
    return items.value_or(std::vector<StagedItem>{});
  }

  qvtest::TempMachine machine_;
  // The stage, aside, root, journal and manifest paths all derive from kFolder.
  WorkFolder work_{kFolder};
};

TEST_F(StagedInstallTest, MovesPutTheNewVersionInPlaceAndKeepWhatItLacks) {
  PlaceEarlierInstallation();
  FillStage();
  auto items = RecordStage(InstallPhase::Moving);

  // Files that get replaced and the plugins file that blocks the new folder move to aside under
  // the same relative paths; kept.txt stays where it is.
  ASSERT_TRUE(MoveStageIntoPlace(work_, items));

  const std::string live = Host(kFolder);
  EXPECT_EQ(ReadHostFile(live + "/client.exe"), "new client");
  EXPECT_EQ(ReadHostFile(live + "/plugins/one.dll"), "new plugin");
  EXPECT_EQ(ReadHostFile(live + "/lib/extra/more.dll"), "new folder in an old one");
  EXPECT_EQ(ReadHostFile(live + "/kept.txt"), "only in the old installation");
  EXPECT_EQ(ReadHostFile(Host(work_.aside) + "/plugins"), "a file where the new version has a folder");
  EXPECT_EQ(ReadHostFile(Host(work_.aside) + "/lib/core.dll"), "old core");
}

TEST_F(StagedInstallTest, AKillAtAnyRenameOfTheMovesIsUndoneToTheEarlierInstallation) {
  PlaceEarlierInstallation();
  // Snapshot taken before FillStage, so it holds only the earlier installation.
  const auto before = Tree(Host(kFolder));
  FillStage();
  const auto items = RecordStage(InstallPhase::Moving);
  // Every point a kill can fall on: after k whole items, and between the two renames of item k
  // (the old file moved aside, the new one not yet in).
  for (size_t k = 0; k <= items.size(); ++k) {
    for (bool halfway : {false, true}) {
      // Folder items have no aside-then-move pair to interrupt, and past the last item there is no
      // item k.
      if (halfway && (k == items.size() || items[k].folder)) continue;
      SCOPED_TRACE("after " + std::to_string(k) + " items" + (halfway ? " and an aside move" : ""));
      // Refilled and re-recorded because the previous iteration's recovery removed the work root.
      FillStage();
      RecordStage(InstallPhase::Moving);
      // Moving only the first k items and stopping there stands for a kill at that point.
      ASSERT_TRUE(MoveStageIntoPlace(work_, std::vector<StagedItem>(items.begin(), items.begin() + k)));
      // An item whose new folder went whole is in place already: no aside move comes before it.
      if (halfway && platform::PathExists(work_.stage + items[k].path)) {
        const std::wstring live = std::wstring(kFolder) + items[k].path;
        if (platform::PathExists(live)) {
          // For a top-level item rfind gives npos, npos+1 wraps to 0, and the prefix is empty, so
          // the aside folder itself is created.
          platform::CreateFolders(work_.aside + items[k].path.substr(0, items[k].path.rfind(L'\\') + 1));
          ASSERT_TRUE(platform::MoveFile(live, work_.aside + items[k].path));
        }
      }

      EXPECT_EQ(RecoverInstall(kFolder), Recovery::Undone);

      EXPECT_EQ(Tree(Host(kFolder)), before);
      // Besides restoring the tree, undoing has to remove the whole work folder.
      EXPECT_FALSE(HostPathExists(Host(work_.root)));
    }
  }
}

// A fresh install: every folder of the stage is new, so each moves into place whole (the stage
// keeps none of them, not even empty), and a kill after any of the moves is undone to the empty
// folder.
TEST_F(StagedInstallTest, AFreshInstallMovesItsFoldersWholeAndAKillAnywhereIsUndone) {
  FillStage();
  const auto stageTree = Tree(Host(work_.stage));
  const auto items = RecordStage(InstallPhase::Moving);
  ASSERT_TRUE(MoveStageIntoPlace(work_, items));
  EXPECT_EQ(Tree(Host(kFolder)), stageTree);
  // Folders that move whole leave nothing behind, so the stage tree ends up empty.
  EXPECT_TRUE(Tree(Host(work_.stage)).empty()) << "folders left behind in the stage";

  for (size_t k = 0; k <= items.size(); ++k) {
    SCOPED_TRACE("after " + std::to_string(k) + " items");
    // Both are cleared so each k starts with no installation and no work folder.
    fs::remove_all(Host(work_.root));
    fs::remove_all(Host(kFolder));
    FillStage();
    RecordStage(InstallPhase::Moving);
    ASSERT_TRUE(MoveStageIntoPlace(work_, std::vector<StagedItem>(items.begin(), items.begin() + k)));

    EXPECT_EQ(RecoverInstall(kFolder), Recovery::Undone);

    // Undo of a fresh install leaves the installation folder with nothing in it.
    EXPECT_TRUE(Tree(Host(kFolder)).empty());
    EXPECT_FALSE(HostPathExists(Host(work_.root)));
  }
}

TEST_F(StagedInstallTest, AJournalBeforeTheMovesLeavesTheInstallationAndClearsTheRest) {
  PlaceEarlierInstallation();
  const auto before = Tree(Host(kFolder));
  // Every phase before the moves, and no journal at all, must end as Cleared without touching the
  // installation.
  struct Case {
    const char* what;
    std::optional<InstallPhase> phase;
    Recovery expected;
  } cases[] = {{"no journal (a package file of an interrupted download)", std::nullopt, Recovery::Cleared},
               {"staging", InstallPhase::Staging, Recovery::Cleared},
               {"verified", InstallPhase::Verified, Recovery::Cleared},
               {"committed", InstallPhase::Committed, Recovery::Cleared}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillStage();
    // Leftovers of a download and of a partial stage write are placed in each case to show
    // clearing removes them.
    WriteHostFile(Host(work_.root) + "/package", "part of a package");
    WriteHostFile(Host(work_.stage) + "/.qvnew0-client.exe", "a partly written file");
    if (c.phase) RecordStage(*c.phase);

    EXPECT_EQ(RecoverInstall(kFolder), c.expected);

    EXPECT_EQ(Tree(Host(kFolder)), before);
    EXPECT_FALSE(HostPathExists(Host(work_.root)));
  }
  // After clearing there is nothing left, so a further run reports Nothing.
  EXPECT_EQ(RecoverInstall(kFolder), Recovery::Nothing);
}

TEST_F(StagedInstallTest, AJournalAfterTheMovesFinishesTheRegistration) {
  PlaceEarlierInstallation();
  FillStage();
  // With the journal at Moved and the moves done, recovery completes registration from the record:
  // product values and a desktop shortcut under the default name.
  auto items = RecordStage(InstallPhase::Moved);
  ASSERT_TRUE(MoveStageIntoPlace(work_, items));

  EXPECT_EQ(RecoverInstall(kFolder), Recovery::Finished);

  EXPECT_EQ(ProductValue(L"installDir"), kFolder);
  EXPECT_EQ(ProductValue(L"Start"), L"client.exe");
  EXPECT_EQ(ProductValue(L"Version"), L"2.0");
  std::wstring desktop;
  platform::GetSpecialFolderPath(platform::SpecialFolder::Desktop, desktop, false);
  EXPECT_TRUE(HostPathExists(Host(desktop + L"\\霁峦云电脑.lnk")));
  EXPECT_EQ(ReadHostFile(Host(kFolder) + "/client.exe"), "new client");
  EXPECT_FALSE(HostPathExists(Host(work_.root)));
}

TEST_F(StagedInstallTest, AFinishThatCannotWriteTheRegistryUndoesTheMovesInstead) {
  PlaceEarlierInstallation();
  const auto before = Tree(Host(kFolder));
  FillStage();
  auto items = RecordStage(InstallPhase::Moved);
  ASSERT_TRUE(MoveStageIntoPlace(work_, items));
  // No writes allowed means even the product key cannot be created, so recovery has to fall back
  // to undoing.
  platform::testing::FailRegistryWritesAfter(platform::Hive::CurrentUser, 0);

  const Recovery recovery = RecoverInstall(kFolder);
  platform::testing::FailRegistryWritesAfter(platform::Hive::CurrentUser, -1);

  EXPECT_EQ(recovery, Recovery::Undone);
  EXPECT_EQ(Tree(Host(kFolder)), before);
  // No product key is left behind by the failed finish.
  EXPECT_EQ(ProductValue(L"Version"), L"<no key>");
}

TEST_F(StagedInstallTest, StartUpFindsAFreshInstallThroughTheFolderItRemembered) {
  FillStage();
  auto items = RecordStage(InstallPhase::Moving);
  // Moves only the first three items of a fresh install and remembers the folder, as a run killed
  // mid-move would leave things.
  ASSERT_TRUE(MoveStageIntoPlace(work_, std::vector<StagedItem>(items.begin(), items.begin() + 3)));
  ASSERT_TRUE(RememberInstallInProgress(kFolder));
  ASSERT_EQ(InstallInProgress(), std::wstring(kFolder));

  // Gets the folder from the remembered entry, undoes the partial install, then forgets the entry.
  RecoverInterruptedInstalls();

  EXPECT_TRUE(Tree(Host(kFolder)).empty()) << "nothing of the fresh install stays";
  EXPECT_FALSE(InstallInProgress().has_value());
}

TEST(InstallJournalTest, KeepsEveryValueWhateverItHolds) {
  qvtest::TempMachine machine;
  WorkFolder work(L"C:\\a\\");
  ASSERT_TRUE(platform::CreateFolders(work.root));
  // Line breaks, a carriage return, percent signs, the literal text %0A and non-ASCII characters
  // must all come back unchanged.
  JournalRecord record{InstallPhase::Moved, L"C:\\a\\", L"line\nbreak %0A.exe", L"1.0\r", L"名 100%", L""};
  ASSERT_TRUE(WriteJournal(work, record));

  auto read = ReadJournal(work);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->phase, InstallPhase::Moved);
  EXPECT_EQ(read->clientExe, record.clientExe);
  EXPECT_EQ(read->version, record.version);
  EXPECT_EQ(read->shortcutSetting, record.shortcutSetting);

  // A first line that is not the journal header makes the whole file rejected.
  WriteHostFile(Host(work.journal), "not a journal\nphase=moved\n");
  EXPECT_FALSE(ReadJournal(work).has_value());
  WriteHostFile(Host(work.manifest), "QV-INSTALL-MANIFEST 1\nF a.txt\n");  // cut before "end"
  EXPECT_FALSE(ReadManifest(work).has_value());
  // A manifest naming anything outside the installation folder is no manifest: nothing outside
  // is ever undone.
  for (const char* path : {"..\\outside.txt", "a\\..\\..\\b", "\\abs", "C:\\x", ""}) {
    WriteHostFile(Host(work.manifest), std::string("QV-INSTALL-MANIFEST 1\nF ") + path + "\nend\n");
    EXPECT_FALSE(ReadManifest(work).has_value()) << path;
  }
  // A percent sign not followed by a valid escape is kept as plain text instead of rejecting the
  // journal.
  WriteHostFile(Host(work.journal), "QV-INSTALL-JOURNAL 1\nphase=moving\nclientExe=%zz%4\n");
  auto odd = ReadJournal(work);
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->clientExe, L"%zz%4");
}

}  // namespace
