// Reading the service's install-info answer on its own, whatever the service (or whoever stands
// between it and the installer) sends: every answer gets a verdict, none ends the installer.
#include <gtest/gtest.h>

#include <string>

#include "service_client/HttpInstallInfo.h"

namespace {

using Verdict = HttpInstallInfo::AnswerVerdict;

// Builds depth copies of one opening bracket with nothing closing them; Nested('[', 3) is "[[[".
std::string Nested(char open, int depth) { return std::string(static_cast<size_t>(depth), open); }

// NestedObjects(2) gives {"a":{"a": , an unclosed chain of objects, each holding the next under
// key "a".
std::string NestedObjects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  return text;
}

TEST(InstallAnswer, EveryAnswerGetsAVerdictAndNoneThrows) {
  struct Case {
    const char* name;
    std::string answer;
    Verdict verdict;
  };
  // A complete offer: data holds state "1" and size, crc and version as JSON strings.
  const std::string offer =
      R"({"isSuccess":true,"data":{"state":"1","downUrl":"https://h/p.7z","size":"1234",)"
      R"("crc":"3735928559","version":"1.2.3.4"}})";
  const Case cases[] = {
      {"offer", offer, Verdict::Accepted},
      {"offer after a header line", "HTTP/1.1 200 OK\r\n" + offer, Verdict::Accepted},
      {"refusal", R"({"isSuccess":true,"data":{"state":"0","size":"0","crc":"0"}})", Verdict::StateZero},
      {"failure", R"({"isSuccess":false})", Verdict::NotSuccess},
      {"no size", R"({"isSuccess":true,"data":{"state":"1","crc":"1"}})", Verdict::DataInvalid},
      {"not JSON", "<html>502 Bad Gateway</html>", Verdict::NotJson},
      {"empty", "", Verdict::NotJson},
      // The JSON reader gives up past its nesting limit by throwing.
      {"arrays nested 1020 deep", "\r" + Nested('[', 1020), Verdict::NotJson},
      {"objects nested 5000 deep", NestedObjects(5000), Verdict::NotJson},
      {"arrays nested 100000 deep", Nested('[', 100000), Verdict::NotJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpInstallInfo::Answer answer;
    // EXPECT_NO_THROW makes an exception out of ReadAnswer fail only this case instead of ending
    // the test program.
    EXPECT_NO_THROW(answer = HttpInstallInfo::ReadAnswer(c.answer));
    EXPECT_EQ(answer.verdict, c.verdict);
  }
}

TEST(InstallAnswer, AnAcceptedAnswerCarriesThePackage) {
  // The size " +1234x" must still read as 1234: a leading space and plus sign are accepted and the
  // trailing letter is ignored.
  HttpInstallInfo::Answer answer = HttpInstallInfo::ReadAnswer(
      R"({"isSuccess":true,"data":{"state":"1","downUrl":"https://h/p.7z","size":" +1234x",)"
      R"("crc":"3735928559","version":"1.2.3.4"}})");
  ASSERT_EQ(answer.verdict, Verdict::Accepted);
  EXPECT_EQ(answer.downUrl, L"https://h/p.7z");
  EXPECT_EQ(answer.version, L"1.2.3.4");
  EXPECT_EQ(answer.size, 1234);
  // 3735928559 is above 2^31, so this holds only if the crc is kept whole in a type wider than a
  // 32-bit signed integer.
  EXPECT_EQ(answer.crc, 3735928559);
}

}  // namespace
