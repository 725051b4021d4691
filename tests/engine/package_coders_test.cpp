// The coder chains of real packages made with 7zz, read from their headers, and the verdict on
// each held against what the extractor really does with the package.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PackageKit.h"
#include "common/TempMachine.h"
#include "engine/Extract7zPackage.h"
#include "engine/PackageCoders.h"
#include "platform/system/Machine.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Make7z;
using qvtest::WriteHostFile;

// One 7zz method setting, the chain that ReadPackageCoders must report for every folder of the
// package it makes, and whether that chain is both accepted by UndecodableReason and really
// unpacked by Extract7zPackage.
struct ChainCase {
  const char* switches;
  // Coder names joined by '+', the main coder first and its filter after it: "-m0=BCJ -m1=LZMA2"
  // reads back as "LZMA2+BCJ".
  const char* chain;
  // Checked twice, against the verdict and against the real extractor, so a verdict that drifts
  // from the extractor fails the case.
  bool decodable;
};

class PackageCodersTest : public ::testing::Test {
 protected:
  // Every test packs the same two files: a compressible text and a copy of the 7zz program.
  void SetUp() override {
    files_ = machine_.MakeHostFolder("files");
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the client's readme\n";
    WriteHostFile(files_ + "/readme.txt", text);
    // A real x86-64 program of some size, so that the branch filters have calls to convert.
    fs::copy_file("/usr/bin/7zz", files_ + "/program.exe");
  }
  // ReadPackageCoders takes a Windows-form path, so host paths under the machine's folder are
  // converted first.
  std::wstring Archive(const std::string& name) { return platform::ToWindowsPath(machine_.Folder() + "/" + name); }

  qvtest::TempMachine machine_;
  std::string files_;
};

TEST_F(PackageCodersTest, TheVerdictOnEachChainIsWhatTheExtractorDoes) {
  const ChainCase cases[] = {
      {"-m0=LZMA2", "LZMA2", true},
      {"-m0=LZMA", "LZMA", true},
      {"-m0=PPMd", "PPMd", true},
      {"-m0=Copy", "Copy", true},
      {"-m0=Deflate", "Deflate", true},
      {"-m0=BZip2", "BZip2", true},
      {"-m0=BCJ -m1=LZMA2", "LZMA2+BCJ", true},
      {"-m0=ARM -m1=LZMA", "LZMA+ARM", false},
      {"-m0=Delta:4 -m1=LZMA2", "LZMA2+Delta", true},
      {"-m0=BCJ -m1=PPMd", "PPMd+BCJ", false},
      {"-m0=BCJ -m1=Copy", "Copy+BCJ", true},
      {"-m0=Delta:4 -m1=PPMd", "PPMd+Delta", false},
      {"-m0=BCJ -m1=Deflate", "Deflate+BCJ", true},
      {"-m0=ARM64 -m1=LZMA2", "LZMA2+ARM64", false},
      {"-m0=BCJ -m1=BZip2", "BZip2+BCJ", true},
      {"-mf=BCJ2 -m0=LZMA", "LZMA+LZMA+LZMA+BCJ2", true},
      {"-m0=ARMT -m1=LZMA", "LZMA+ARMT", false},
      {"-m0=PPC -m1=LZMA2", "LZMA2+PPC", true},
      {"-m0=SPARC -m1=LZMA", "LZMA+SPARC", false},
      {"-m0=IA64 -m1=LZMA", "LZMA+IA64", false},
      {"-m0=BCJ -m1=LZMA", "LZMA+BCJ", true},
      {"-m0=Delta:4 -m1=Copy", "Copy+Delta", false},
      {"-m0=ARM -m1=Copy", "Copy+ARM", false},
      {"-m0=RISCV -m1=LZMA2", "LZMA2+RISCV", false},
  };
  // Numbers the packages p0.7z, p1.7z and so on; it is already incremented when the output folder
  // is named, so case 0 unpacks into out1.
  int n = 0;
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.switches);
    const std::string name = "p" + std::to_string(n++) + ".7z";
    // -mf=off: no filter 7zz would add by itself for the program.
    Make7z(machine_.Folder() + "/" + name, files_, std::string("-mhc=on -mf=off ") + c.switches);
    std::string error;
    auto coders = ReadPackageCoders(Archive(name), error);
    ASSERT_TRUE(coders.has_value()) << error;
    ASSERT_FALSE(coders->chains.empty());
    // Every folder must carry the case's chain, not only the first one.
    for (const std::string& chain : coders->chains) EXPECT_EQ(chain, c.chain);
    EXPECT_EQ(!UndecodableReason(*coders).has_value(), c.decodable);
    // The unpacked size is the sum of the two files' sizes, whatever the chain.
    EXPECT_EQ(coders->unpackedSize, fs::file_size(files_ + "/readme.txt") + fs::file_size(files_ + "/program.exe"));

    const std::string out = machine_.MakeHostFolder("out" + std::to_string(n));
    const std::string package = machine_.Folder() + "/" + name;
    // A result of 0 counts as a successful unpack; it must match the verdict read from the
    // headers.
    EXPECT_EQ(Extract7zPackage(package.c_str(), platform::ToWindowsPath(out).c_str(), nullptr) == 0, c.decodable)
        << "the extractor disagrees with the verdict";
  }
}

TEST_F(PackageCodersTest, RefusalsNameTheChainAndWhatIsNotAPackageIsNotRead) {
  Make7z(machine_.Folder() + "/ppmd-bcj.7z", files_, "-mf=off -m0=BCJ -m1=PPMd");
  std::string error;
  auto coders = ReadPackageCoders(Archive("ppmd-bcj.7z"), error);
  ASSERT_TRUE(coders.has_value()) << error;
  EXPECT_EQ(UndecodableReason(*coders), "coder chain PPMd+BCJ");

  // Solid folders and an uncompressed header read the same.
  Make7z(machine_.Folder() + "/plain.7z", files_, "-mhc=off -ms=off -mf=off -m0=LZMA2");
  coders = ReadPackageCoders(Archive("plain.7z"), error);
  ASSERT_TRUE(coders.has_value()) << error;
  // -ms=off gives each file a folder of its own, so the two files read back as two LZMA2 chains.
  EXPECT_EQ(coders->chains, (std::vector<std::string>{"LZMA2", "LZMA2"}));

  WriteHostFile(machine_.Folder() + "/text.7z", "not an archive at all, but long enough to be read as one");
  // The text is long enough to be read as a package, so the refusal comes from its content and not
  // from its length.
  EXPECT_FALSE(ReadPackageCoders(Archive("text.7z"), error).has_value());
  EXPECT_EQ(error, "the package is not a 7z archive");
  std::string bytes = qvtest::ReadHostFile(machine_.Folder() + "/ppmd-bcj.7z");
  // Dropping the last 20 bytes cuts into the end header; only the refusal is checked here, not its
  // message.
  WriteHostFile(machine_.Folder() + "/cut.7z", bytes.substr(0, bytes.size() - 20));
  EXPECT_FALSE(ReadPackageCoders(Archive("cut.7z"), error).has_value());
}

}  // namespace
