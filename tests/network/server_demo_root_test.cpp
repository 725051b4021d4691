// The demo root that `cloud-service make-demo-root` builds, and the stand-in programs in its
// package: a real 7z package the service offers, whose qvClient.exe records its start and runs
// until it is ended, and whose Uninstaller.exe only says what it would remove.
#include "reference_service/Catalogue.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/TempFolder.h"
#include "common/WaitUntil.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <thread>

namespace {

using cloudservice::testkit::ChildProcess;
using cloudservice::testkit::CloudServiceExe;
using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::ReadFile;
using cloudservice::testkit::RunCommand;
using cloudservice::testkit::TempFolder;

namespace fs = std::filesystem;

const char* kPackageFiles[] = {"qvClient.exe", "QtWebEngineProcess.exe", "Uninstaller.exe",
                               "readme.txt", "version.txt"};

class DemoRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = RunCommand({CloudServiceExe(), "make-demo-root", root_ / "demo"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    EXPECT_NE(made.output.find("demo root ready"), std::string::npos);
  }

  // Unpacks the client package into a folder of its own, the way the installer would.
  std::string Unpack() {
    std::string folder = root_ / "install";
    auto unpacked =
        RunCommand({"7zz", "x", "-y", "-o" + folder, demo("packages/qvClient-1.2.4.7z")});
    EXPECT_EQ(unpacked.exitCode, 0) << unpacked.errors;
    return folder;
  }

  std::string demo(const std::string& relative) const { return root_ / ("demo/" + relative); }

  TempFolder root_;
};

TEST_F(DemoRoot, HoldsACatalogueTheClientPackageAndTheFallbackPackage) {
  std::string error;
  auto catalogue = cloudservice::Catalogue::Parse(ReadFile(demo("catalogue.json")), error);
  ASSERT_TRUE(catalogue) << error;
  ASSERT_TRUE(catalogue->Lookup("1001"));
  EXPECT_EQ(catalogue->Lookup("1001")->file, "packages/qvClient-1.2.4.7z");
  EXPECT_FALSE(catalogue->Lookup("6666")) << "the demo's refused channel";

  auto listing = RunCommand({"7zz", "l", "-slt", demo("packages/qvClient-1.2.4.7z")});
  ASSERT_EQ(listing.exitCode, 0) << listing.errors;
  EXPECT_NE(listing.output.find("Method = LZMA2"), std::string::npos);
  for (const char* name : kPackageFiles) {
    EXPECT_NE(listing.output.find(std::string("Path = ") + name + "\n"), std::string::npos)
        << name;
  }
  EXPECT_TRUE(ReadFile(demo("person/cloud_pc.7z")) ==
              ReadFile(demo("packages/qvClient-1.2.4.7z")));
  EXPECT_NE(ReadFile(demo("agreement.html")).find("{{channel}}"), std::string::npos);

  CloudServiceProcess service({"--root", demo("")});
  ASSERT_TRUE(service.Ready()) << service.Log();
  httplib::Client client("127.0.0.1", service.HttpPort());
  auto answer = client.Post("/pc/UpdateRequest",
                            "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" }", "application/json");
  ASSERT_TRUE(answer);
  Json::Value json;
  ASSERT_TRUE(Json::Reader().parse(answer->body, json));
  EXPECT_EQ(json["data"]["version"].asString(), "1.2.4.0");
  EXPECT_EQ(json["data"]["size"].asString(),
            std::to_string(fs::file_size(demo("packages/qvClient-1.2.4.7z"))));
  auto fallback = client.Get("/person/cloud_pc.7z");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->status, 200);
  EXPECT_EQ(fallback->body.size(), fs::file_size(demo("person/cloud_pc.7z")));
}

// Waits for the stand-in to write its first line; the wait is bounded, the test asserts no time.
std::string FirstLogLine(const std::string& log) {
  std::string text;
  if (!qvtest::WaitUntil([&] { return (text = ReadFile(log)).find('\n') != std::string::npos; })) return {};
  return text.substr(0, text.find('\n'));
}

TEST_F(DemoRoot, ClientStandInsRecordTheirStartAndRunUntilEnded) {
  std::string folder = Unpack();
  for (const char* name : {"qvClient.exe", "QtWebEngineProcess.exe"}) {
    SCOPED_TRACE(name);
    std::string log = root_ / (std::string(name) + ".log");
    ChildProcess client({folder + "/" + name, "--from", "installer"}, {"QV_CLIENT_LOG=" + log});
    ASSERT_TRUE(client.Started());
    std::string line = FirstLogLine(log);
    EXPECT_NE(line.find(std::string("started ") + name + " pid=" + std::to_string(client.Pid()) +
                        " args=[--from installer]"),
              std::string::npos)
        << line;
    // Still running, under the executable name the installer looks for.
    EXPECT_EQ(waitpid(client.Pid(), nullptr, WNOHANG), 0);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(client.Pid()) + "/exe").filename(), name);
    EXPECT_EQ(client.Stop(SIGKILL), 128 + SIGKILL);
  }

  // Without QV_CLIENT_LOG the line goes beside the program; SIGTERM adds an "ended" line.
  ChildProcess client({folder + "/qvClient.exe"}, {"QV_CLIENT_LOG="});
  EXPECT_NE(FirstLogLine(folder + "/qvClient.log").find("started qvClient.exe"), std::string::npos);
  EXPECT_EQ(client.Stop(SIGTERM), 0);
  EXPECT_NE(ReadFile(folder + "/qvClient.log").find("ended qvClient.exe"), std::string::npos);
}

TEST_F(DemoRoot, UninstallerStandInOnlySaysWhatItWouldRemove) {
  std::string folder = Unpack();
  auto run = RunCommand({folder + "/Uninstaller.exe"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.output.find("nothing is removed"), std::string::npos);
  EXPECT_NE(run.output.find(folder), std::string::npos);
  EXPECT_NE(run.output.find("Software\\Quorvane\\ZidedIR"), std::string::npos);
  for (const char* name : kPackageFiles) {
    EXPECT_NE(run.output.find(std::string("    ") + name + "\n"), std::string::npos) << name;
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
  }
}

TEST(DemoRootCommand, ExplainsItsUsageAndMissingStandIns) {
  auto bare = RunCommand({CloudServiceExe(), "make-demo-root"});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_NE(bare.errors.find("usage: cloud-service make-demo-root DIR"), std::string::npos);

  TempFolder root;
  auto missing = RunCommand(
      {CloudServiceExe(), "make-demo-root", root / "demo", "--standins", root / "nowhere"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.errors.find("qvClient.exe not found"), std::string::npos) << missing.errors;
  EXPECT_FALSE(fs::exists(root / "demo/catalogue.json"));
}

}  // namespace
