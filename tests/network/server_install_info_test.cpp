// The reference service's side of the install-info exchange: what each channel is offered, in
// exactly the answer shape the installer reads (one line, isSuccess boolean, every data member
// a string), with the size and CRC-32 of the package file as it is on disk.
#include "reference_service/UpdateRequest.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/TempFolder.h"
#include "service_client/HttpInstallInfo.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <zlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::TempFolder;
using cloudservice::testkit::WriteFile;

// Channel 1001 has its own package, 6666 is marked refused, and any other channel falls back to
// default.
constexpr const char* kCatalogue = R"({
  "default":  { "file": "packages/client-1.0.7z", "version": "1.0.0.1" },
  "channels": {
    "1001": { "file": "packages/client-2.0.7z", "version": "2.0.0.0" },
    "6666": { "refused": true }
  }
})";

// The installer's request body for a channel and an enterprise code, built by the installer.
std::string InstallerBody(const std::string& channel, const std::string& epCode) {
  return HttpInstallInfo::BuildRequestBody(channel, epCode);
}

// zlib's crc32 returns an unsigned long; the cast keeps the 32-bit value, which the service must
// print as an unsigned decimal.
uint32_t Crc32Of(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// status stays 0 and json stays null when no HTTP answer came at all.
struct Answer {
  int status = 0;
  std::string text;
  Json::Value json;
};

class InstallInfoService : public ::testing::Test {
 protected:
  // The two packages differ in size (1000 and 2345 bytes) so an answer's size shows which file was
  // used; the service is not started here, so a test can change files before StartService.
  void SetUp() override {
    WriteFile(root_ / "packages/client-1.0.7z", std::string(1000, 'a'));
    WriteFile(root_ / "packages/client-2.0.7z", std::string(2345, 'b'));
    WriteFile(root_ / "catalogue.json", kCatalogue);
  }

  // The reports database sits in its own folder apart from the root; the public host is what every
  // download address in an answer is built on.
  void StartService() {
    service_.emplace(std::vector<std::string>{"--root", root_.Path(), "--db", db_ / "r.db",
                                              "--public-host", "pc.quorvane-cloud.test"});
    ASSERT_TRUE(service_->Ready()) << service_->Log();
  }

  // The parse result is ignored: each test checks the members it needs, so an answer that does not
  // parse fails those checks instead.
  Answer Post(const std::string& body) {
    httplib::Client client("127.0.0.1", service_->HttpPort());
    auto result = client.Post("/pc/UpdateRequest", body, "application/json");
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.text = result->body;
    Json::Reader().parse(answer.text, answer.json);
    return answer;
  }

  TempFolder root_;
  TempFolder db_;
  std::optional<CloudServiceProcess> service_;
};

TEST_F(InstallInfoService, OffersEachChannelItsPackageInTheAnswerShapeTheInstallerReads) {
  StartService();
  struct Case {
    std::string channel, epCode, file, version;
  };
  const Case cases[] = {
      {"", "", "packages/client-1.0.7z", "1.0.0.1"},        // the 39-character body
      {"1001", "ab", "packages/client-2.0.7z", "2.0.0.0"},
      {"1001", "", "packages/client-2.0.7z", "2.0.0.0"},
      {"", "ab", "packages/client-1.0.7z", "1.0.0.1"},
      {"4242", "", "packages/client-1.0.7z", "1.0.0.1"},    // unknown channel: the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("channel=" + c.channel + " epCode=" + c.epCode);
    std::string body = InstallerBody(c.channel, c.epCode);
    // Only the body with both values empty has its length pinned.
    if (c.channel.empty() && c.epCode.empty()) {
      ASSERT_EQ(body.size(), 39u);
    }
    Answer answer = Post(body);
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.text.find('\n'), std::string::npos) << "the installer reads the last line";
    ASSERT_TRUE(answer.json["isSuccess"].isBool());
    EXPECT_TRUE(answer.json["isSuccess"].asBool());
    EXPECT_TRUE(answer.json["message"].isString());
    const Json::Value& data = answer.json["data"];
    // Every data member, size and crc included, must be a JSON string, not a number.
    for (const char* member : {"state", "downUrl", "size", "crc", "version"}) {
      EXPECT_TRUE(data[member].isString()) << member;
    }
    // Size and CRC are compared with the file as it is on disk now, not with anything in the
    // catalogue.
    std::string bytes = cloudservice::testkit::ReadFile(root_ / c.file);
    EXPECT_EQ(data["state"].asString(), "1");
    // The address is https, the public host, then the catalogue's file path.
    EXPECT_EQ(data["downUrl"].asString(), "https://pc.quorvane-cloud.test/" + c.file);
    EXPECT_EQ(data["size"].asString(), std::to_string(bytes.size()));
    EXPECT_EQ(data["crc"].asString(), std::to_string(Crc32Of(bytes)));
    EXPECT_EQ(data["version"].asString(), c.version);
  }
}

TEST_F(InstallInfoService, RefusesMarkedChannelsAndUnknownOnesWhenThereIsNoDefault) {
  StartService();
  Answer refused = Post(InstallerBody("6666", "ab"));
  // A refused channel still gets HTTP 200 and isSuccess true; the refusal lies only in the state
  // string.
  ASSERT_EQ(refused.status, 200);
  EXPECT_TRUE(refused.json["isSuccess"].isBool() && refused.json["isSuccess"].asBool());
  ASSERT_TRUE(refused.json["data"]["state"].isString()) << "the string \"0\" refuses, not 0";
  EXPECT_EQ(refused.json["data"]["state"].asString(), "0");

  // The new catalogue has no default, so an unknown or empty channel is refused while listed 1001
  // still gets state 1; the running service picks this up without a restart.
  WriteFile(root_ / "catalogue.json",
            R"({"channels": {"1001": {"file": "packages/client-2.0.7z", "version": "2.0.0.0"}}})");
  EXPECT_EQ(Post(InstallerBody("4242", "")).json["data"]["state"].asString(), "0");
  EXPECT_EQ(Post(InstallerBody("", "")).json["data"]["state"].asString(), "0");
  EXPECT_EQ(Post(InstallerBody("1001", "")).json["data"]["state"].asString(), "1");
}

TEST_F(InstallInfoService, WritesTheCrcOfAPackageWhole) {
  // One package whose CRC-32 has the top bit set (above the signed 32-bit range) and one
  // without: both must come out as the unsigned decimal number, never negative or cut.
  std::string high, low;
  // Tries "package 0", "package 1" and so on until one CRC is above 0x80000000 and one is not,
  // stopping as soon as both strings are filled; the conditional picks which one takes the bytes.
  for (int i = 0; high.empty() || low.empty(); ++i) {
    std::string bytes = "package " + std::to_string(i);
    (Crc32Of(bytes) > 0x80000000u ? high : low) = bytes;
  }
  WriteFile(root_ / "packages/client-1.0.7z", high);
  WriteFile(root_ / "packages/client-2.0.7z", low);
  StartService();
  Answer a = Post(InstallerBody("", ""));
  Answer b = Post(InstallerBody("1001", ""));
  EXPECT_EQ(a.json["data"]["crc"].asString(), std::to_string(Crc32Of(high)));
  // 2147483648 is 2^31, so the printed value lies past the signed 32-bit range.
  EXPECT_GT(std::stoull(a.json["data"]["crc"].asString()), 2147483648ull);
  EXPECT_EQ(b.json["data"]["crc"].asString(), std::to_string(Crc32Of(low)));
}

TEST_F(InstallInfoService, FollowsChangesOfTheCatalogueAndOfThePackageFiles) {
  StartService();
  // Rewritten after start: the answer must show the new 77 bytes, so size and CRC cannot be fixed
  // at startup.
  WriteFile(root_ / "packages/client-1.0.7z", std::string(77, 'z'));
  Answer changedPackage = Post(InstallerBody("", ""));
  EXPECT_EQ(changedPackage.json["data"]["size"].asString(), "77");
  EXPECT_EQ(changedPackage.json["data"]["crc"].asString(),
            std::to_string(Crc32Of(std::string(77, 'z'))));

  WriteFile(root_ / "catalogue.json",
            R"({"default": {"file": "packages/client-2.0.7z", "version": "3.1.0.0"}})");
  EXPECT_EQ(Post(InstallerBody("", "")).json["data"]["version"].asString(), "3.1.0.0");

  // A broken edit leaves the last good catalogue in force.
  WriteFile(root_ / "catalogue.json", R"({"default": {"file": )");
  EXPECT_EQ(Post(InstallerBody("", "")).json["data"]["version"].asString(), "3.1.0.0");
}

TEST_F(InstallInfoService, AnswersIsSuccessFalseWhenItCannotAnswer) {
  StartService();
  // The catalogue still offers the deleted file, so the service cannot give its size or CRC and
  // answers 500 with isSuccess false.
  std::filesystem::remove(root_ / "packages/client-2.0.7z");
  Answer missingPackage = Post(InstallerBody("1001", ""));
  EXPECT_EQ(missingPackage.status, 500);
  EXPECT_TRUE(missingPackage.json["isSuccess"].isBool());
  EXPECT_FALSE(missingPackage.json["isSuccess"].asBool());

  // An empty body, a form-encoded pair, a JSON array and an unterminated string are each answered
  // 400.
  for (const char* body : {"", "channelNo=1001", "[1, 2]", "{\"channelNo\" : \"unterminated}x"}) {
    SCOPED_TRACE(body);
    Answer unreadable = Post(body);
    EXPECT_EQ(unreadable.status, 400);
    EXPECT_FALSE(unreadable.json["isSuccess"].asBool());
  }
}

TEST_F(InstallInfoService, WritesPackageAddressesTheServiceCanServe) {
  // A space and a plus sign in the file name must come out percent-encoded as %20 and %2B, and
  // that encoded path must fetch the file.
  WriteFile(root_ / "packages/qv client+1.7z", "spaced");
  WriteFile(root_ / "catalogue.json",
            R"({"default": {"file": "packages/qv client+1.7z", "version": "1.0.0.0"}})");
  StartService();
  std::string url = Post(InstallerBody("", "")).json["data"]["downUrl"].asString();
  EXPECT_EQ(url, "https://pc.quorvane-cloud.test/packages/qv%20client%2B1.7z");
  std::string path = url.substr(url.find('/', std::string("https://").size()));
  auto got = httplib::Client("127.0.0.1", service_->HttpPort()).Get(path.c_str());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "spaced");
}

// The body is read by its layout: the installer inserts values without escaping them.
TEST(InstallInfoRequestBody, ReadsValuesAsTheInstallerInsertsThem) {
  struct Case {
    std::string body;
    std::string channel, epCode;
  };
  // Bodies from the installer's builder carry values raw, so quotes, backslashes, tabs and
  // non-ASCII bytes must come back byte for byte; the last two cases add other spacing and a bare
  // number with epCode absent, read as empty.
  const Case cases[] = {
      {InstallerBody("1001", "ab"), "1001", "ab"},
      {InstallerBody("", ""), "", ""},
      {InstallerBody("", "E9"), "", "E9"},
      {InstallerBody("ch\"an", "e\"p"), "ch\"an", "e\"p"},           // quotes inside values
      {InstallerBody("a\\b", "c\\"), "a\\b", "c\\"},                 // backslashes, unescaped
      {InstallerBody("1001", "x\",\"y"), "1001", "x\",\"y"},         // a quote-comma-quote
      {InstallerBody("\xD6\xD0\xCE\xC4", "\xB2\xE2"), "\xD6\xD0\xCE\xC4", "\xB2\xE2"},  // GBK
      {InstallerBody("a b\tc", " "), "a b\tc", " "},
      {"  {\"channelNo\":\"7\" ,\n \"epCode\":\"8\"}\r\n", "7", "8"},  // other spacing
      {"{\"channelNo\": 1001, \"product\": 6}", "1001", ""},          // a bare number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto parsed = cloudservice::ParseInstallInfoRequest(c.body);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->channel, c.channel);
    EXPECT_EQ(parsed->epCode, c.epCode);
  }
  // Rejected: blank text, a lone brace, text before the brace, a channel value whose quote never
  // closes, stray text after a value, and a member without its value.
  for (const char* bad : {"", "  ", "{", "x{}", "{\"channelNo\" :  \"1001}",
                          "{\"channelNo\" :  \"1001\" x}", "{\"epCode\":"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(cloudservice::ParseInstallInfoRequest(bad).has_value());
  }
}

}  // namespace
