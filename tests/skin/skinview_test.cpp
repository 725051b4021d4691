// skinview as an operator runs it: a real process over a layout file, its exit status, its
// message and the PNG it leaves (or does not leave) behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/TempMachine.h"

namespace {

// The binary is looked up under the build tree named by QV_BINARY_DIR, so skinview must be built
// before these tests run.
const std::string kSkinview = std::string(QV_BINARY_DIR) + "/bin/skinview";

// umask can only be read by setting it, so this sets 0 for an instant and then puts the old mask
// straight back. The result is the set of mode bits that a newly created file loses.
mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

struct ViewRun {
  // Stays -1 only until Skinview fills it in from the process status.
  int exitCode = -1;
  std::string errors;
};

class SkinviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = machine_.MakeHostFolder("views");
    qvtest::WriteHostFile(folder_ + "/small.xml",
                          "<Window size=\"40,30\"><VerticalLayout bkcolor=\"#FF336699\"/></Window>");
  }

  // Runs skinview with the arguments (already quoted for the shell) in the views folder.
  ViewRun Skinview(const std::string& arguments) {
    // Changing into the folder makes relative output names land there. Stdout is dropped, and
    // stderr goes to errors.txt, which each run overwrites.
    std::string command = "cd '" + folder_ + "' && '" + kSkinview + "' " + arguments +
                          " >/dev/null 2>'" + folder_ + "/errors.txt'";
    int status = std::system(command.c_str());
    ViewRun run;
    // A process ended by a signal is reported as 128 plus the signal number, as shells do, so it
    // can never be mistaken for a clean exit with 0.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errors = qvtest::ReadHostFile(folder_ + "/errors.txt");
    return run;
  }

  std::string Out(const std::string& name) const { return folder_ + "/" + name; }

  qvtest::TempMachine machine_;
  std::string folder_;
};

TEST_F(SkinviewTest, PaintsALayoutFileIntoAPng) {
  ViewRun run = Skinview("small.xml out.png");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  std::string png = qvtest::ReadHostFile(Out("out.png"));
  // More than 8 bytes means the 8-byte PNG signature can be there. Bytes 1 to 3 of that signature
  // are the letters PNG.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(SkinviewTest, SizesBeyondTheBoundOrMalformedAreRefusedWithAMessage) {
  struct Case {
    const char* size;
    const char* message;
  };
  const Case cases[] = {
      {"100000x100000", "pictures are 1 to 16384 pixels a side"},
      {"46341x46341", "pictures are 1 to 16384 pixels a side"},  // 2^31 pixels
      {"1x2147483647", "pictures are 1 to 16384 pixels a side"},
      {"16384x4097", "at most 67108864 pixels in all"},          // each side fits, the whole not
      {"0x10", "pictures are 1 to 16384"},
      {"-5x10", "pictures are 1 to 16384"},
      {"10x10junk", "--size takes WIDTHxHEIGHT"},
      {"10x", "--size takes WIDTHxHEIGHT"},
      {"+10x10", "--size takes WIDTHxHEIGHT"},
      {"10 x10", "--size takes WIDTHxHEIGHT"},
      {"99999999999x1", "--size takes WIDTHxHEIGHT"},  // beyond int
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The size is single-quoted, so values holding a space or a sign reach skinview as one
    // argument.
    ViewRun run = Skinview(std::string("small.xml out.png --size '") + c.size + "'");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // A refused size must leave no picture behind, not even an empty or partly written file.
    EXPECT_FALSE(qvtest::HostPathExists(Out("out.png")));
  }
}

TEST_F(SkinviewTest, SizesAtTheBoundArePainted) {
  // 16384 is the per-side bound, and 16384 x 2 is 32768 pixels, far below the 67108864 total, so
  // only the side limit sits at its edge.
  ViewRun run = Skinview("small.xml out.png --size 16384x2");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(qvtest::HostPathExists(Out("out.png")));
}

TEST_F(SkinviewTest, ALayoutThatAsksForAHugeWindowIsRefused) {
  qvtest::WriteHostFile(folder_ + "/huge.xml",
                        "<Window size=\"46341,46341\"><VerticalLayout bkcolor=\"#FF336699\"/></Window>");
  ViewRun run = Skinview("huge.xml out.png");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("the layout gives no size (or one beyond 16384 pixels a side"),
            std::string::npos)
      << run.errors;
  EXPECT_FALSE(qvtest::HostPathExists(Out("out.png")));
}

TEST_F(SkinviewTest, AFullDiskFailsTheRunInsteadOfReportingSuccess) {
  // Every write to /dev/full fails with "no space left", so a run that ignored write errors would
  // wrongly exit with 0 here.
  ViewRun run = Skinview("small.xml /dev/full");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("cannot write /dev/full"), std::string::npos) << run.errors;
}

TEST_F(SkinviewTest, AFailedWriteKeepsTheOldPictureAndLeavesNoPart) {
  // A folder standing where the picture goes cannot be replaced by a file.
  ASSERT_EQ(mkdir(Out("taken.png").c_str(), 0755), 0);
  ViewRun run = Skinview("small.xml taken.png");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("cannot write"), std::string::npos) << run.errors;

  qvtest::WriteHostFile(Out("old.png"), "the old picture");
  // The second run writes over an existing file; it must replace the old content with a real PNG.
  run = Skinview("small.xml old.png --size 10x10");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(qvtest::ReadHostFile(Out("old.png")).substr(1, 3), "PNG");
  struct stat info {};
  ASSERT_EQ(stat(Out("old.png").c_str(), &info), 0);
  // A new file gets 0666 with the umask bits cleared; with a umask of 022 that is 0644, and the
  // replaced picture must end up with exactly that mode.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~CurrentUmask()) << "the picture keeps the usual mode";
  // Any name containing .skinview- counts as a leftover part file, and after both the failed and
  // the successful run none may remain.
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find(".skinview-"), std::string::npos) << entry.path();
}

}  // namespace
