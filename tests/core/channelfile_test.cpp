// The channelfile tool, run as a real process: enciphering and deciphering channel files, the
// padding it refuses, its key option and its failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/TempMachine.h"
#include "core/ChannelCipher.h"
#include "platform/system/Machine.h"
#include "support/TextHelpers.h"

namespace {

using namespace std::string_literals;

struct Outcome {
  int status;          // exit status; -1 when the tool did not exit normally
  std::string output;  // standard output and standard error
};

// Quote wraps an argument in single quotes for the shell that popen starts. Each embedded quote
// becomes '\'' (close the quote, an escaped quote, reopen it), so it's turns into 'it'\''s'. A
// path with spaces or quotes therefore reaches the tool as one argument.
std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// RunTool builds one shell command from the quoted tool path and the quoted arguments. The
// appended 2>&1 sends error messages into the same captured text as normal output. It reads the
// pipe in 512-byte chunks until end of file, then pclose waits for the process to end. If popen
// fails, the result is status -1 with a marker text.
Outcome RunTool(const std::vector<std::string>& args) {
  std::string command = Quote(QV_CHANNELFILE_TOOL);
  for (const std::string& a : args) command += " " + Quote(a);
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  std::string output;
  char chunk[512];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  // pclose gives a wait status, not an exit code. A run killed by a signal maps to -1, so it can
  // never match the expected codes 0, 1 or 2.
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Each test gets its own TempMachine and its own "work" host folder. The helpers use fixed names
// in that folder, so successive Encipher and Decipher calls overwrite the same plain.ini,
// cipher.dat and back.ini.
class ChannelFileToolTest : public ::testing::Test {
 protected:
  qvtest::TempMachine machine;
  // This initialiser depends on machine being declared above dir: members are built in declaration
  // order, so machine already exists when MakeHostFolder is called.
  std::string dir = machine.MakeHostFolder("work");

  std::string Path(const std::string& name) const { return dir + "/" + name; }

  // Writes the text to plain.ini and enciphers it into cipher.dat. Extra arguments, such as --key,
  // go after the two paths.
  Outcome Encipher(const std::string& plain, std::vector<std::string> extra = {}) {
    qvtest::WriteHostFile(Path("plain.ini"), plain);
    std::vector<std::string> args = {"encipher", Path("plain.ini"), Path("cipher.dat")};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
  }

  // Deciphers whatever cipher.dat holds at that moment, so call it after Encipher or after writing
  // cipher.dat directly.
  Outcome Decipher(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"decipher", Path("cipher.dat"), Path("back.ini")};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
  }

  // No half-written file may be left beside the output.
  void ExpectNoLeftovers() {
    // A leftover is matched by name fragment alone, so any file containing ".channelfile-", with
    // or without a leading dot, fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".channelfile-"), std::string::npos) << name;
    }
  }
};

// Round-trips random texts of every length from 1 to 40 bytes, both through the tool and through
// the installer's own decipher call.
TEST_F(ChannelFileToolTest, EveryLengthFromOneToFortyComesBack) {
  // A fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 rng(152);
  for (size_t length = 1; length <= 40; ++length) {
    std::string plain;
    for (size_t i = 0; i < length; ++i) plain += static_cast<char>(rng());
    if (length % 8 == 0) plain.back() = '\n';  // a whole last block that cannot look padded
    Outcome enciphered = Encipher(plain);
    ASSERT_EQ(enciphered.status, 0) << length << ": " << enciphered.output;
    std::string cipher = qvtest::ReadHostFile(Path("cipher.dat"));
    // The cipher is padded up to the next multiple of 8. Length 13 gives (13+7)/8*8 = 16, and
    // length 16 also gives 16, with no extra block.
    EXPECT_EQ(cipher.size(), (length + 7) / 8 * 8) << length;

    Outcome deciphered = Decipher();
    ASSERT_EQ(deciphered.status, 0) << length << ": " << deciphered.output;
    EXPECT_EQ(qvtest::ReadHostFile(Path("back.ini")), plain) << length;

    // The tool's default key is the installer's: the installer reads what it made.
    std::string cipherWin = WideToNarrow(platform::ToWindowsPath(Path("cipher.dat")));
    std::string installerWin = WideToNarrow(platform::ToWindowsPath(Path("installer.ini")));
    // The installer's DecipherChannelFile takes Windows-style narrow paths, so the host paths are
    // converted and narrowed before the call.
    ASSERT_EQ(DecipherChannelFile(cipherWin, kChannelFileKey, installerWin), kDecipherDone);
    EXPECT_EQ(qvtest::ReadHostFile(Path("installer.ini")), plain) << length;
  }
  ExpectNoLeftovers();
}

// The outcome depends on length as well as on the final byte. A final 01 is refused in an
// eight-byte text but accepted in a seven-byte one. A final 03 is refused after two zero bytes but
// accepted after a non-zero byte.
TEST_F(ChannelFileToolTest, RefusesTextsThatTheInstallerWouldCut) {
  struct Case {
    const char* what;
    std::string plain;
    bool accepted;
  } cases[] = {
      {"ends in 01", "ABCDEFG\x01"s, false},
      {"ends in 03 after zero bytes", "ABCDEFGHABCDE\0\0\x03"s, false},
      {"ends in 03 after a non-zero byte", "ABCDEFGHABCDEF\0\x03"s, true},
      {"ends in 00", "ABCDEFG\0"s, true},
      {"ends in 08", "ABCDEFG\x08"s, true},
      {"ends in 80", "ABCDEFG\x80"s, true},
      {"ends in FE", "ABCDEFG\xFE"s, true},
      {"seven bytes ending in 01", "ABCDEF\x01"s, true},
  };
  for (const Case& c : cases) {
    // Presetting cipher.dat to a marker shows that a refused run leaves the existing output
    // untouched rather than emptied.
    qvtest::WriteHostFile(Path("cipher.dat"), "previous");
    Outcome enciphered = Encipher(c.plain);
    if (!c.accepted) {
      EXPECT_NE(enciphered.status, 0) << c.what;
      // A refusal must both exit non-zero and name the reason, so the message is checked as well
      // as the code.
      EXPECT_NE(enciphered.output.find("cannot be enciphered"), std::string::npos) << c.what;
      EXPECT_EQ(qvtest::ReadHostFile(Path("cipher.dat")), "previous") << c.what;
      continue;
    }
    ASSERT_EQ(enciphered.status, 0) << c.what << ": " << enciphered.output;
    ASSERT_EQ(Decipher().status, 0) << c.what;
    EXPECT_EQ(qvtest::ReadHostFile(Path("back.ini")), c.plain) << c.what;
  }
  ExpectNoLeftovers();
}

// The 43-byte text gives (43+7)/8 = 6 blocks, which is 48 bytes. 48 bytes of 'x' also give 48, so
// a text that fills its last block gains no extra block.
TEST_F(ChannelFileToolTest, AChannelFileOfSixBlocks) {
  std::string channel = "[Public]\r\nchannel=1001\r\nepCode=QV2024DEMO\r\n";  // 43 bytes
  ASSERT_EQ(Encipher(channel).status, 0);
  EXPECT_EQ(qvtest::ReadHostFile(Path("cipher.dat")).size(), 48u);
  ASSERT_EQ(Decipher().status, 0);
  EXPECT_EQ(qvtest::ReadHostFile(Path("back.ini")), channel);

  std::string whole(48, 'x');
  ASSERT_EQ(Encipher(whole).status, 0);
  EXPECT_EQ(qvtest::ReadHostFile(Path("cipher.dat")).size(), 48u);
  ASSERT_EQ(Decipher().status, 0);
  EXPECT_EQ(qvtest::ReadHostFile(Path("back.ini")), whole);
}

// The same text enciphered with --key and with the default key must differ. The --key output must
// then come back only through the same key.
TEST_F(ChannelFileToolTest, AnotherKeyIsUsedForBothDirections) {
  std::string plain = "[Public]\r\nchannel=7\r\n";
  ASSERT_EQ(Encipher(plain, {"--key", "abcdefgh"}).status, 0);
  std::string withOtherKey = qvtest::ReadHostFile(Path("cipher.dat"));
  ASSERT_EQ(Encipher(plain).status, 0);
  EXPECT_NE(qvtest::ReadHostFile(Path("cipher.dat")), withOtherKey);

  qvtest::WriteHostFile(Path("cipher.dat"), withOtherKey);
  // Here --key comes before the subcommand, while Encipher puts it after the paths, so both
  // positions are exercised.
  ASSERT_EQ(RunTool({"--key", "abcdefgh", "decipher", Path("cipher.dat"), Path("back.ini")}).status,
            0);
  EXPECT_EQ(qvtest::ReadHostFile(Path("back.ini")), plain);
  ASSERT_EQ(Decipher().status, 0);  // the installer's key reads something else
  EXPECT_NE(qvtest::ReadHostFile(Path("back.ini")), plain);
}

// Every malformed command line must exit with status 2 and print the listed text. The key must be
// exactly 8 ASCII characters: "short" has 5 and "ninechars" has 9. The last key is 8 bytes long
// but begins with a two-byte non-ASCII sequence.
TEST_F(ChannelFileToolTest, WrongCommandLinesAreRefused) {
  qvtest::WriteHostFile(Path("plain.ini"), "x");
  std::string in = Path("plain.ini"), out = Path("cipher.dat");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "usage"},
      {{"encipher", in}, "usage"},
      {{"encipher", in, out, "extra"}, "usage"},
      {{"scramble", in, out}, "usage"},
      {{"encipher", in, out, "--key"}, "--key needs a value"},
      {{"encipher", in, out, "--key", "short"}, "8 ASCII characters"},
      {{"encipher", in, out, "--key", "ninechars"}, "8 ASCII characters"},
      {{"encipher", in, out, "--key", "\xC3\xA9" "bcdefg"}, "8 ASCII characters"},
  };
  for (const Case& c : cases) {
    Outcome run = RunTool(c.args);
    // Status 2 sets command-line errors apart from the status 1 that the file errors below use.
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  // Every case named the same out path, so a single check after the loop covers them all.
  EXPECT_FALSE(qvtest::HostPathExists(out));
}

// A missing path and a folder given as input must both fail in each direction with status 1 and
// "cannot read <path>", and must create no output.
TEST_F(ChannelFileToolTest, UnreadableInputLeavesNoOutput) {
  machine.MakeHostFolder("work/folder");
  for (const char* command : {"encipher", "decipher"}) {
    for (const std::string& input : {Path("absent"), Path("folder")}) {
      Outcome run = RunTool({command, input, Path("out")});
      EXPECT_EQ(run.status, 1) << command << " " << input;
      EXPECT_NE(run.output.find("cannot read " + input), std::string::npos) << run.output;
      EXPECT_FALSE(qvtest::HostPathExists(Path("out")));
    }
  }
}

// The two unwritable outputs are a path inside a folder that does not exist and an existing
// folder. Both directions must report "cannot write" and must not create the missing parent
// folder.
TEST_F(ChannelFileToolTest, UnwritableOutputIsReported) {
  machine.MakeHostFolder("work/folder");
  // Besides checking that enciphering works, this run makes the cipher.dat that the decipher runs
  // below read.
  ASSERT_EQ(Encipher("[Public]\r\n").status, 0);
  for (const std::string& output : {Path("missing/out"), Path("folder")}) {
    Outcome encipher = RunTool({"encipher", Path("plain.ini"), output});
    EXPECT_EQ(encipher.status, 1) << output;
    EXPECT_NE(encipher.output.find("cannot write " + output), std::string::npos) << encipher.output;
    Outcome decipher = RunTool({"decipher", Path("cipher.dat"), output});
    EXPECT_EQ(decipher.status, 1) << output;
    EXPECT_NE(decipher.output.find("cannot write " + output), std::string::npos) << decipher.output;
  }
  ExpectNoLeftovers();
  EXPECT_FALSE(qvtest::HostPathExists(Path("missing")));
}

// The 21-byte text enciphers to 24 bytes, and cutting 3 leaves 21, which is not a multiple of 8.
// Decipher must refuse it and keep the old back.ini.
TEST_F(ChannelFileToolTest, ADamagedChannelFileIsRefused) {
  ASSERT_EQ(Encipher("[Public]\r\nchannel=1\r\n").status, 0);
  std::string cipher = qvtest::ReadHostFile(Path("cipher.dat"));
  qvtest::WriteHostFile(Path("cipher.dat"), cipher.substr(0, cipher.size() - 3));
  qvtest::WriteHostFile(Path("back.ini"), "previous");
  Outcome run = Decipher();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("not a multiple of 8 bytes"), std::string::npos) << run.output;
  EXPECT_EQ(qvtest::ReadHostFile(Path("back.ini")), "previous");
  ExpectNoLeftovers();
}

// Someone who can write into OUT's folder plants links where the tool used to write its
// partial file, hoping the result lands in a file of theirs choosing.
TEST_F(ChannelFileToolTest, APlantedLinkNeverRedirectsTheResult) {
  // Symlinks under both candidate partial-file names point at a file whose contents are known.
  // After enciphering, that file must be unchanged and cipher.dat must be a real file.
  qvtest::WriteHostFile(Path("victim"), "precious");
  for (const char* planted : {"cipher.dat.channelfile-partial", ".cipher.dat.channelfile-partial"})
    ASSERT_EQ(symlink(Path("victim").c_str(), Path(planted).c_str()), 0);
  std::string plain = "[Public]\r\nchannel=5\r\n";
  ASSERT_EQ(Encipher(plain).status, 0);
  EXPECT_EQ(qvtest::ReadHostFile(Path("victim")), "precious");
  struct stat st{};
  // lstat reports the link itself instead of its target, so a symlink left at cipher.dat would
  // fail the S_ISREG check.
  ASSERT_EQ(lstat(Path("cipher.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "OUT must be a file of its own, not a link";
  ASSERT_EQ(Decipher().status, 0);
  EXPECT_EQ(qvtest::ReadHostFile(Path("back.ini")), plain);
}

// Each existing non-regular output (a folder, a FIFO, and a symlink to /dev/null) must be refused
// with a message naming its kind, and must still be of that kind afterwards.
TEST_F(ChannelFileToolTest, AnOutputThatIsNotARegularFileIsLeftAlone) {
  ASSERT_EQ(Encipher("[Public]\r\n").status, 0);
  machine.MakeHostFolder("work/folder");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", Path("device").c_str()), 0);
  struct Case {
    std::string name;
    const char* says;
    // Captureless lambdas convert to this plain function pointer, which lets each case carry its
    // own kind check.
    bool (*stillThere)(mode_t);
  } cases[] = {
      {"folder", "it is a folder", [](mode_t m) { return S_ISDIR(m); }},
      {"fifo", "it is a FIFO", [](mode_t m) { return S_ISFIFO(m); }},
      {"device", "it is a device", [](mode_t m) { return S_ISCHR(m); }},
  };
  for (const Case& c : cases) {
    for (const char* command : {"encipher", "decipher"}) {
      SCOPED_TRACE(c.name + " " + command);
      // Encipher reads the plain text; decipher reads the cipher made at the top of the test.
      std::string in = Path(std::string(command) == "encipher" ? "plain.ini" : "cipher.dat");
      Outcome run = RunTool({command, in, Path(c.name)});
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.output.find("cannot write " + Path(c.name) + ": " + c.says),
                std::string::npos)
          << run.output;
      struct stat st{};
      // stat follows the "device" link, so S_ISCHR tests /dev/null. The lstat after the loop
      // confirms that the link itself was not replaced.
      ASSERT_EQ(stat(Path(c.name).c_str(), &st), 0);
      EXPECT_TRUE(c.stillThere(st.st_mode));
    }
  }
  struct stat link{};
  ASSERT_EQ(lstat(Path("device").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ExpectNoLeftovers();
}

// Three oversized inputs must each be refused with "<input> is larger than 1 MiB", and an existing
// out must keep its text. /dev/zero never reaches end of file, so the run could not finish if the
// tool read it to the end.
TEST_F(ChannelFileToolTest, InputsBeyondOneMebibyteAreRefusedBeforeReading) {
  constexpr off_t kLimit = 1024 * 1024;
  // A 600 MiB sparse file costs no disk; the tool used to read it whole.
  qvtest::WriteHostFile(Path("huge"), "");
  // truncate grows the empty file to 600 * 1048576 bytes without writing any data.
  ASSERT_EQ(truncate(Path("huge").c_str(), 600 * kLimit), 0);
  // kLimit + 1 = 1048577 bytes, the smallest size that must be refused.
  qvtest::WriteHostFile(Path("over"), std::string(kLimit + 1, 'x'));
  qvtest::WriteHostFile(Path("out"), "previous");
  for (const char* command : {"encipher", "decipher"}) {
    for (const std::string& input : {Path("huge"), Path("over"), std::string("/dev/zero")}) {
      SCOPED_TRACE(std::string(command) + " " + input);
      Outcome run = RunTool({command, input, Path("out")});
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.output.find(input + " is larger than 1 MiB"), std::string::npos)
          << run.output;
      EXPECT_EQ(qvtest::ReadHostFile(Path("out")), "previous");
    }
  }
  // Exactly the limit is still a channel file the tool works with.
  std::string atLimit(kLimit, 'x');
  atLimit.back() = '\n';
  // 1048576 is a multiple of 8, so this text at the limit enciphers to the same size with no extra
  // block.
  ASSERT_EQ(Encipher(atLimit).status, 0);
  ASSERT_EQ(Decipher().status, 0);
  EXPECT_EQ(qvtest::ReadHostFile(Path("back.ini")), atLimit);
  ExpectNoLeftovers();
}

}  // namespace
