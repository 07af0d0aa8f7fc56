#include "bridge/dos_side.h"

#include <gtest/gtest.h>

namespace bridge {
namespace {

// What KESTRUNE.BAT writes: `CD > KBRIDGE.TMP`, then ECHO ARGS with all nine
// parameters (the missing ones leave blanks), and `SET > KBRIDGE.ENV`.
TEST(DosSide, RequestAsTheBatchFileWritesIt) {
  Request r;
  ASSERT_TRUE(ParseRequest("C:\\PCB\\NODE1\r\nARGS C:\\UP\\FOO.ZIP UPLOAD DESC.TXT      \r\n",
                           "PATH=Z:\\\r\nCOMSPEC=Z:\\COMMAND.COM\r\nPCBDAT=C:\\PCB\\PCBOARD.DAT\r\n"
                           "pcbos2=Y\r\nKESTRUNE_HOME=C:\\EVIL\r\n\x1a",
                           &r));
  EXPECT_EQ(r.dosDir, "C:\\PCB\\NODE1");
  EXPECT_EQ(r.args, (std::vector<std::string>{"C:\\UP\\FOO.ZIP", "UPLOAD", "DESC.TXT"}));
  // Only the host's variables cross; the DOS PATH and COMSPEC, and anything
  // that would steer the tester's own set-up, stay behind.
  EXPECT_EQ(r.env, (std::vector<std::pair<std::string, std::string>>{
                       {"PCBDAT", "C:\\PCB\\PCBOARD.DAT"}, {"PCBOS2", "Y"}}));
}

TEST(DosSide, RequestsThatAreNotWhole) {
  struct Case {
    const char* text;
    bool ok;
    size_t args;
  } cases[] = {
      {"", false, 0},
      {"C:\\PCB\\NODE1\r\n", false, 0},          // the argument line is missing
      {"ARGS FOO.ZIP\r\n", false, 0},             // the directory line is missing
      {"C:\\N\r\nARGS\r\n", true, 0},             // no arguments: the tester says so
      {"C:\\N\r\nARGS REFRESH\r\n", true, 1},
      {"C:\\N\r\nARGSX A\r\n", false, 0},
  };
  for (const Case& c : cases) {
    Request r;
    EXPECT_EQ(ParseRequest(c.text, "", &r), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.args.size(), c.args) << c.text;
    }
  }
}

TEST(DosSide, AnswerRescansEveryDriveAndEndsOnTheNodes) {
  Request r;
  r.dosDir = "H:\\NODE1";
  r.args = {"d:\\UPLOAD\\FOO.ZIP", "UPLOAD", "H:\\NODE1\\DESC.TXT", "2F"};
  const std::vector<char> drives = DrivesInvolved(r, 'C');
  EXPECT_EQ(drives, (std::vector<char>{'H', 'D', 'C'}));
  const std::string answer = AnswerBatchText({1}, drives);
  EXPECT_EQ(answer,
            "@ECHO OFF\r\nREM kestrune-bridge: the tester has finished here.\r\n"
            "COPY /B KBRIDGE.CO1 COM1 > NUL\r\n"
            "C:\r\nRESCAN > NUL\r\nD:\r\nRESCAN > NUL\r\nH:\r\nRESCAN > NUL\r\n");
}

// The batch file never passes an upload itself: the rejection as untested
// is written before the request exists, no line creates PCBPASS.TXT, and
// every wait goes through the waiter in the tester directory.
TEST(DosSide, HostBatchRejectsFirstAndNeverPasses) {
  const std::string text = HostBatchText("K:\\");
  const size_t fail = text.find("\r\nECHO.> PCBFAIL.TXT\r\n");
  const size_t request = text.find("\r\nREN KBRIDGE.TMP KBRIDGE.REQ\r\n");
  ASSERT_NE(fail, std::string::npos) << text;
  ASSERT_NE(request, std::string::npos) << text;
  EXPECT_LT(fail, request);
  EXPECT_EQ(text.find("> PCBPASS.TXT"), std::string::npos) << text;
  EXPECT_EQ(text.find(">> PCBPASS.TXT"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nK:\\KBWAIT.COM\r\nIF ERRORLEVEL 2 SET KBNOW=2\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\nIF NOT EXIST K:\\KBWAIT.COM GOTO NOANSWER\r\n"), std::string::npos);
  EXPECT_NE(text.find("CD >> K:\\KBQUEUE.TXT\r\n"), std::string::npos);
  // No '>' inside an ECHO text: DOS would take it for a redirection.
  for (size_t at = text.find("ECHO "); at != std::string::npos; at = text.find("ECHO ", at + 1)) {
    const std::string line = text.substr(at, text.find('\r', at) - at);
    const size_t first = line.find('>');
    if (first != std::string::npos) {
      EXPECT_LE(line.rfind('>') - first, 1u) << line;
    }
  }
  // DOS line ends only.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << i;
    }
  }
}

}  // namespace
}  // namespace bridge
