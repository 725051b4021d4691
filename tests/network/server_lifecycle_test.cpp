// Starting and stopping the reference service: command lines it cannot work with end it at
// once with a clear message and a non-zero code; SIGTERM and SIGINT stop it cleanly.
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using cloudservice::testkit::CloudServiceExe;
using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::RunCommand;
using cloudservice::testkit::TempFolder;
using cloudservice::testkit::WriteFile;

TEST(ServiceLifecycle, EndsWithAMessageOnCommandLinesItCannotWorkWith) {
  TempFolder root;
  WriteFile(root / "catalogue.json", "{}");
  TempFolder broken;
  // The package path climbs out of the root, which the service must refuse at start.
  WriteFile(broken / "catalogue.json", R"({"default": {"file": "../etc/passwd", "version": "1"}})");
  // No catalogue is written into this folder.
  TempFolder noCatalogue;
  // A package the installer's extractor cannot decode: a program filtered by BCJ under PPMd.
  TempFolder ppmd;
  std::filesystem::create_directories(ppmd / "files");
  std::filesystem::create_directories(ppmd / "packages");
  // Any executable will do as the program to pack; /bin/true is small and present.
  std::filesystem::copy_file("/bin/true", ppmd / "files/qvClient.exe");
  // -m0=BCJ -m1=PPMd builds the coder chain the service must reject, and -mf=off keeps the
  // archiver from adding a filter of its own.
  ASSERT_EQ(RunCommand({"7zz", "a", "-bd", "-mf=off", "-m0=BCJ", "-m1=PPMd", ppmd / "packages/c.7z",
                        ppmd / "files/qvClient.exe"})
                .exitCode,
            0);
  WriteFile(ppmd / "catalogue.json", R"({"default": {"file": "packages/c.7z", "version": "1"}})");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{"--bogus", "1"}, 2, "unknown flag: --bogus"},
      {{"--http-port", "eighty"}, 2, "--http-port wants a port number"},
      {{"--http-port", "70000"}, 2, "--http-port wants a port number"},
      {{"--https-port", "auto"}, 2, "HTTPS needs --cert and --key"},
      {{"--cert", "a.pem"}, 2, "--cert and --key go together"},
      {{"--http-port", "0"}, 2, "both listeners are off"},
      {{"--request-deadline", "0"}, 2, "--request-deadline wants a number of seconds"},
      {{"--idle-timeout", "5s"}, 2, "--idle-timeout wants a number of seconds"},
      {{"--root"}, 2, "missing value: --root"},
      {{"--rate", "fast"}, 2, "--rate wants a number of bytes a second"},
      {{"--rate", "-5"}, 2, "--rate wants a number of bytes a second"},
      {{"--root", root / "missing"}, 1, "does not exist"},
      {{"--root", broken.Path()}, 1, "default.file must name a file inside packages/"},
      {{"--root", noCatalogue.Path()}, 1, "catalogue.json"},
      {{"--root", ppmd.Path()}, 1, "catalogue offers packages/c.7z, which the installer cannot unpack: coder chain PPMd+BCJ"},
      {{"--root", root.Path(), "--db", root / "no/such/folder/r.db"}, 1, "cannot open"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{CloudServiceExe()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Code 2 cases fail while the flags are read; code 1 cases get a working port so that only the
    // root, catalogue or database check is left to fail.
    if (c.exitCode == 1) argv.insert(argv.end(), {"--http-port", "auto"});
    auto result = RunCommand(argv);
    SCOPED_TRACE(argv.back());
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    // The service must not announce ready on its way to failing.
    EXPECT_EQ(result.output.find("ready"), std::string::npos);
  }
  // --help ends with code 0 and its usage text lists make-demo-root.
  auto help = RunCommand({CloudServiceExe(), "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("make-demo-root DIR"), std::string::npos);
}

TEST(ServiceLifecycle, StopsCleanlyOnTermAndInt) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TempFolder root;
    WriteFile(root / "catalogue.json", "{}");
    CloudServiceProcess service({"--root", root.Path()});
    ASSERT_TRUE(service.Ready()) << service.Log();
    // The write-ahead log exists while the store is open; its absence after the stop is the check
    // that the store was closed.
    EXPECT_TRUE(std::filesystem::exists(root / "reports.db-wal"));
    // One request before the signal, so the log must show it was answered and logged before the
    // service stopped.
    auto page = httplib::Client("127.0.0.1", service.HttpPort()).Get("/pc/getAgreement");
    ASSERT_TRUE(page);
    // Both signals must end the process with code 0.
    EXPECT_EQ(service.Stop(signal), 0);
    EXPECT_NE(service.Log().find("GET /pc/getAgreement 200"), std::string::npos) << service.Log();
    EXPECT_NE(service.Log().find("stopped on signal"), std::string::npos);
    // The store was closed: its write-ahead log was folded back into the database.
    EXPECT_FALSE(std::filesystem::exists(root / "reports.db-wal"));
  }
}

}  // namespace
