// The install-info exchange against a service on loopback: the request bodies for every
// channel/epCode combination, the rules by which an answer is accepted or refused, what is
// stored, and the events 9 and 7 it reports.
#include <gtest/gtest.h>

#include <thread>

#include "NetTestKit.h"
#include "core/InstallerConfig.h"
#include "platform/system/Text.h"
#include "service_client/HttpInstallInfo.h"

namespace {

using nettest::LoopbackServer;
using nettest::TestPki;

// Collects only fields that end with a tab; text after the last tab is dropped, so "a\tb\tc" gives
// {"a", "b"} and a record without tabs gives nothing.
std::vector<std::string> TabParts(const std::string& record) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t tab = record.find('\t'); tab != std::string::npos; tab = record.find('\t', start)) {
    parts.push_back(record.substr(start, tab - start));
    start = tab + 1;
  }
  return parts;
}

// An HTTPS service on loopback that answers /pc/UpdateRequest with a scripted answer and keeps
// the request bodies and the event codes and first texts of the reports it receives.
class InstallInfoTest : public nettest::NetworkTest {
 protected:
  // The config loads first so that NetLinkIniPath is known to Channel, the test CA is placed
  // before any HTTPS call, and the server is started before SetPorts aims the installer at it.
  void SetUp() override {
    NetworkTest::SetUp();
    CInstallerConfig::Instance()->Load(false);
    PlaceCaBundleInTemp(TestPki::Get().CaPem());
    server_ = std::make_unique<LoopbackServer>(TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1"));
    // Each exchange's body is kept in arrival order and answered with the scripted status and
    // body; the lock is needed because this handler runs on the server's thread while the test
    // scripts and reads on its own.
    server_->Http().Post("/pc/UpdateRequest", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(req.body);
      res.status = status_;
      res.set_content(answer_, "application/json");
    });
    server_->Http().Post("/commonReport/report", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> guard(lock_);
      std::vector<std::string> fields = TabParts(req.body);
      // Fields 8 and 9 of the tab-separated record are kept as "code text", for example "9 1001|";
      // a record with fewer than ten fields is skipped rather than read past its end.
      if (fields.size() >= 10) events_.push_back(fields[8] + " " + fields[9]);
      res.set_content("ok", "text/plain");
    });
    server_->Start();
    // HTTPS goes to the loopback server while HTTP gets a closed port, so any fall back to plain
    // HTTP gets no answer at all.
    SetPorts(server_->Port(), nettest::ClosedPort());
  }

  // Scripts what every later /pc/UpdateRequest call returns until the next Answer.
  void Answer(int status, const std::string& body) {
    std::lock_guard<std::mutex> guard(lock_);
    status_ = status;
    answer_ = body;
  }

  // The channel file as start-up leaves it deciphered in the temporary folder.
  void Channel(const std::wstring& channel, const std::wstring& epCode) {
    // Lines are CR LF separated, an empty value leaves its key out entirely, and the text is
    // written in GBK.
    std::wstring ini = L"[Public]\r\n";
    if (!channel.empty()) ini += L"channel=" + channel + L"\r\n";
    if (!epCode.empty()) ini += L"epCode=" + epCode + L"\r\n";
    std::string bytes;
    // ASSERT_TRUE in a void helper returns only from Channel, so the calling test carries on with
    // whatever channel file was already there.
    ASSERT_TRUE(platform::WideToMultiByte(platform::CP_GBK, ini, bytes));
    qvtest::WriteHostFile(Host(CInstallerConfig::Instance()->NetLinkIniPath()), bytes);
  }

  // Returns a copy taken under the lock, so the caller can inspect it while the server thread may
  // still append.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }

  std::unique_ptr<LoopbackServer> server_;
  std::mutex lock_;
  int status_ = 200;
  std::string answer_;
  std::vector<std::string> requests_;
  std::vector<std::string> events_;
};

// The answer most exchanges accept: state "1", with size 1048576 and crc 305419896 as strings.
const std::string kGoodAnswer =
    R"({"isSuccess": true, "message": "ok", "data": {"state": "1", "downUrl": "https://127.0.0.1/packages/qvClient-1.2.5.7z", "size": "1048576", "crc": "305419896", "version": "1.2.5.0"}})";

TEST(RequestBody, IsBuiltByConcatenationForEveryChannelAndEpCodeCombination) {
  struct Case {
    std::string channel, epCode, body;
  };
  const Case cases[] = {
      {"", "", "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" }"},
      {"1001", "ab",
       "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" , \"channelNo\" :  \"1001\",\"epCode\" :  \"ab\"}"},
      {"1001", "", "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" , \"channelNo\" :  \"1001\"}"},
      {"", "ab", "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" , \"epCode\" :  \"ab\"}"},
      // Values go in unescaped, as the service has always received them.
      {"a\"b", "", "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" , \"channelNo\" :  \"a\"b\"}"},
  };
  // Channel and epCode are appended only when non-empty, epCode follows channelNo after a bare
  // comma when both are present, and a quote inside a value is copied as is.
  for (const Case& c : cases)
    EXPECT_EQ(HttpInstallInfo::BuildRequestBody(c.channel, c.epCode), c.body)
        << c.channel << "/" << c.epCode;
  EXPECT_EQ(HttpInstallInfo::BuildRequestBody("", "").size(), 39u);
}

TEST_F(InstallInfoTest, SendsTheChannelFromTheChannelFileAndReportsEvent9First) {
  struct Case {
    std::wstring channel, epCode;
    std::string body, event9;
  };
  const Case cases[] = {
      {L"", L"", "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" }", "9 |"},
      {L"1001", L"ab",
       "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" , \"channelNo\" :  \"1001\",\"epCode\" :  \"ab\"}",
       "9 1001|ab|"},
      {L"1001", L"", "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" , \"channelNo\" :  \"1001\"}",
       "9 1001|"},
      {L"", L"ab", "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" , \"epCode\" :  \"ab\"}", "9 |ab|"},
  };
  Answer(200, kGoodAnswer);
  size_t n = 0;
  for (const Case& c : cases) {
    Channel(c.channel, c.epCode);
    HttpInstallInfo info;
    // Each pass writes a new channel file and a fresh HttpInstallInfo reads it, so channel and
    // epCode come from that pass's file.
    EXPECT_TRUE(info.RequestInstallInfo());
    EXPECT_EQ(info.channel, c.channel);
    EXPECT_EQ(info.epCode, c.epCode);
    ++n;
    // Each exchange adds exactly one request body and one report, event 9, whose first text is the
    // channel and the epCode, each followed by "|" when present.
    ASSERT_EQ(Requests().size(), n);
    EXPECT_EQ(Requests().back(), c.body);
    ASSERT_EQ(Events().size(), n);
    EXPECT_EQ(Events().back(), c.event9);
    EXPECT_EQ(CountLogLines(L"Info", L"channel=" + c.channel + L" epcode=" + c.epCode), 1);
  }
  std::wstring body = L"{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" , \"epCode\" :  \"ab\"}";
  // Only the last case sent this body, so its start line appears once in the log although all four
  // exchanges logged a start line.
  EXPECT_EQ(CountLogLines(L"Info", L" Get /pc/UpdateRequest Start PostMessage[" + body + L"]"), 1);
}

TEST_F(InstallInfoTest, AnAcceptedAnswerIsStoredAndLogged) {
  Channel(L"1001", L"");
  // A greeting line before the JSON is accepted, because only the last line of the answer is read.
  Answer(200, "welcome to the service\r\n" + kGoodAnswer);
  HttpInstallInfo info;

  ASSERT_TRUE(info.RequestInstallInfo());
  EXPECT_EQ(info.version, L"1.2.5.0");
  EXPECT_EQ(info.downUrl, L"https://127.0.0.1/packages/qvClient-1.2.5.7z");
  EXPECT_EQ(info.size, 1048576);
  EXPECT_EQ(info.crc, 305419896);
  EXPECT_EQ(CountLogLines(L"Info", L" Get /pc/UpdateRequest Start"), 1);
  std::wstring lastLine(kGoodAnswer.begin(), kGoodAnswer.end());
  // The logged response is that last line alone, without the greeting.
  EXPECT_EQ(CountLogLines(L"Info", L" Get /pc/UpdateRequest response[" + lastLine + L"] "), 1);
  EXPECT_EQ(CountLogLines(L"Error", L" Get /pc/UpdateRequest readerUpdate.parse false"), 0);
}

TEST_F(InstallInfoTest, AnswerRulesDecideBetweenStoringAndRefusing) {
  const std::wstring kParse = L" Get /pc/UpdateRequest readerUpdate.parse false";
  const std::wstring kNotSuccess = L" Get /pc/UpdateRequest Failed  isSuccess false";
  const std::wstring kState0 = L" Get /pc/UpdateRequest Failed  state 0";
  const std::wstring kInvalid = L" Get /pc/UpdateRequest Failed  data invalid";
  // Builds {"isSuccess": X, "message": "m", "data": Y} with X and Y inserted as raw JSON text.
  auto answer = [](const std::string& isSuccess, const std::string& data) {
    return R"({"isSuccess": )" + isSuccess + R"(, "message": "m", "data": )" + data + "}";
  };
  const std::string data =
      R"({"state": "1", "downUrl": "https://h/p.7z", "size": "2048", "crc": "3735928559", "version": "2.0"})";
  struct Case {
    const char* what;
    int status;
    std::string body;
    bool ok;
    std::wstring errorLine;  // empty: none
    bool event7;
    int64_t size, crc;
  };
  // Each case gives the HTTP status, the body, the expected result, the error line it logs,
  // whether event 7 follows event 9, and the size and crc stored on success.
  const Case cases[] = {
      {"crc above 2^31 is stored whole", 200, answer("true", data), true, L"", false, 2048, 3735928559},
      {"an error status with a good body is used as is", 500, answer("true", data), true, L"", false, 2048, 3735928559},
      {"object followed by CR LF: the empty last line does not parse", 200,
       answer("true", data) + "\r\n", false, kParse, true, 0, 0},
      {"text that is not JSON", 200, "<html>busy</html>", false, kParse, true, 0, 0},
      {"isSuccess as the string true", 200, answer("\"true\"", data), false, kNotSuccess, false, 0, 0},
      {"isSuccess false", 200, answer("false", data), false, kNotSuccess, false, 0, 0},
      {"isSuccess as the number 1", 200, answer("1", data), false, kNotSuccess, false, 0, 0},
      {"isSuccess missing", 200, R"({"data": )" + data + "}", false, kNotSuccess, false, 0, 0},
      {"an array", 200, "[1, 2]", false, kNotSuccess, false, 0, 0},
      {"a number", 200, "42", false, kNotSuccess, false, 0, 0},
      {"null", 200, "null", false, kNotSuccess, false, 0, 0},
      {"state \"0\" is a refusal", 200,
       answer("true", R"({"state": "0", "downUrl": "u", "size": "1", "crc": "1", "version": "v"})"),
       false, kState0, false, 0, 0},
      {"state 0 as a number is not", 200,
       answer("true", R"({"state": 0, "downUrl": "u", "size": "1", "crc": "1", "version": "v"})"),
       true, L"", false, 1, 1},
      {"no state at all is not", 200,
       answer("true", R"({"downUrl": "u", "size": " +77 bytes", "crc": "-5", "version": "v"})"),
       true, L"", false, 77, -5},
      {"a size of 0 is stored (the check turns it into no package)", 200,
       answer("true", R"({"downUrl": "u", "size": "0", "crc": "0", "version": "v"})"), true, L"",
       false, 0, 0},
      {"size as a JSON number counts as missing", 200,
       answer("true", R"({"downUrl": "u", "size": 2048, "crc": "1", "version": "v"})"), false,
       kInvalid, false, 0, 0},
      {"crc without digits", 200,
       answer("true", R"({"downUrl": "u", "size": "1", "crc": "none", "version": "v"})"), false,
       kInvalid, false, 0, 0},
      {"data missing", 200, R"({"isSuccess": true})", false, kInvalid, false, 0, 0},
      {"data not an object", 200, answer("true", "\"none\""), false, kInvalid, false, 0, 0},
  };
  // One channel file serves every case, so each exchange's event 9 reads "9 1001|".
  Channel(L"1001", L"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer(c.status, c.body);
    size_t eventsBefore = Events().size();
    // The log grows over all cases, so the error line is counted before the call and must rise by
    // exactly one.
    int errorsBefore = c.errorLine.empty() ? 0 : CountLogLines(L"Error", c.errorLine);
    HttpInstallInfo info;
    // These presets show whether a refused answer writes anything: on failure all four must still
    // hold them.
    info.version = L"earlier";
    info.downUrl = L"earlier";
    info.size = -1;
    info.crc = -1;

    EXPECT_EQ(info.RequestInstallInfo(), c.ok);
    if (c.ok) {
      EXPECT_EQ(info.size, c.size);
      EXPECT_EQ(info.crc, c.crc);
      // Versions differ between cases, so success is shown by the version no longer being
      // "earlier".
      EXPECT_NE(info.version, L"earlier");
    } else {
      EXPECT_EQ(info.version, L"earlier");
      EXPECT_EQ(info.downUrl, L"earlier");
      EXPECT_EQ(info.size, -1);
      EXPECT_EQ(info.crc, -1);
      EXPECT_EQ(CountLogLines(L"Error", c.errorLine), errorsBefore + 1);
    }
    std::vector<std::string> events = Events();
    // Every exchange reports event 9 first; only the answers that fail to parse add a second
    // report, event 7 with text "0".
    ASSERT_EQ(events.size(), eventsBefore + (c.event7 ? 2 : 1));
    EXPECT_EQ(events[eventsBefore], "9 1001|");
    if (c.event7) {
      EXPECT_EQ(events.back(), "7 0");
    }
  }
}

TEST_F(InstallInfoTest, VersionAndAddressAreDecodedFromUtf8) {
  Channel(L"1001", L"");
  // The answer goes out as UTF-8 bytes, and the stored wide strings must equal the original text.
  Answer(200, platform::ToUtf8(
                  LR"({"isSuccess": true, "data": {"downUrl": "https://h/客户端.7z", "size": "1", "crc": "2", "version": "版本 3"}})"));
  HttpInstallInfo info;
  ASSERT_TRUE(info.RequestInstallInfo());
  EXPECT_EQ(info.version, L"版本 3");
  EXPECT_EQ(info.downUrl, L"https://h/客户端.7z");
}

TEST_F(InstallInfoTest, WithoutAnAnswerTheExchangeFailsAsUnparsableAndReportsEvent7) {
  Channel(L"1001", L"ab");
  // With both ports closed neither HTTPS nor HTTP gets an answer, so the response is empty and
  // fails to parse like any non-JSON text.
  SetPorts(nettest::ClosedPort(), nettest::ClosedPort());
  HttpInstallInfo info;

  EXPECT_FALSE(info.RequestInstallInfo());
  EXPECT_EQ(CountLogLines(L"Info", L" Get /pc/UpdateRequest response[] "), 1);
  EXPECT_EQ(CountLogLines(L"Error", L" Get /pc/UpdateRequest readerUpdate.parse false"), 1);
  // Both reports (9 and 7) and the request itself tried HTTPS, then HTTP.
  EXPECT_EQ(CountLogLines(L"Info", L"https turn to http"), 3);
  // The reports could not be delivered, yet their records reach the log: "28\t9\t1001|ab|\t" for
  // event 9 and "28\t7\t0\t" for event 7.
  std::wstring log = LogText();
  EXPECT_NE(log.find(L"28\t9\t1001|ab|\t"), std::wstring::npos);
  EXPECT_NE(log.find(L"28\t7\t0\t"), std::wstring::npos);
}

// The check asks on its worker thread; the progress window's worker later reads what it stored
// from the process's one install info: the package the service named, whichever thread asks.
TEST_F(InstallInfoTest, WhatTheCheckStoredIsWhatTheInstallReadsOnAnotherThread) {
  Channel(L"1001", L"");
  Answer(200, kGoodAnswer);
  bool requested = false;
  // The exchange runs on its own thread through the shared Instance(); joining before reading
  // makes its stored values complete.
  std::thread check([&] { requested = HttpInstallInfo::Instance()->RequestInstallInfo(); });
  check.join();
  ASSERT_TRUE(requested);
  HttpInstallInfo stored;
  // The second thread copies the shared instance into a local object, and the copy must hold what
  // the first thread stored.
  std::thread install([&] { stored = *HttpInstallInfo::Instance(); });
  install.join();
  EXPECT_EQ(stored.downUrl, L"https://127.0.0.1/packages/qvClient-1.2.5.7z");
  EXPECT_EQ(stored.size, 1048576);
  EXPECT_EQ(stored.crc, 305419896);
  EXPECT_EQ(stored.version, L"1.2.5.0");
}

}  // namespace
