// The board mode's command line.
#include "tester/board_mode.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(BoardOptions, TheFormsOfTheCommand) {
  struct Case {
    std::vector<std::string> args;
    const char* board;    // "" when the line is refused
    const char* upload;
    const char* description;
    int node;
    const char* problem;  // the start of the problem, for a refused line
  } cases[] = {
      {{"--board", "synchronet", "--description", "/sbbs/node1/sbbsfile.des", "--node", "1",
        "/sbbs/files/up/FOO.ZIP"},
       "synchronet", "/sbbs/files/up/FOO.ZIP", "/sbbs/node1/sbbsfile.des", 1, ""},
      {{"--board=Mystic", "/mystic/files/foo.zip"}, "mystic", "/mystic/files/foo.zip", "", -1, ""},
      {{"--board", "enigma", "--report=/tmp/r.json", "--node=007", "a b.zip"},
       "enigma", "a b.zip", "", 7, ""},
      // WWIV's directory and name, with and without the separator.
      {{"--board", "wwiv", "/bbs/dloads/sysop/", "FOO.ZIP"}, "wwiv", "/bbs/dloads/sysop/FOO.ZIP",
       "", -1, ""},
      {{"--board", "wwiv", "/bbs/dloads/sysop", "FOO.ZIP"}, "wwiv", "/bbs/dloads/sysop/FOO.ZIP",
       "", -1, ""},
      {{"--board", "generic", "--", "--odd-name.zip"}, "generic", "--odd-name.zip", "", -1, ""},
      {{"--board", "pcboard", "FOO.ZIP"}, "", "", "", -1, "no board is called pcboard"},
      {{"--board", "mystic"}, "", "", "", -1, "no upload named"},
      {{"--board", "mystic", "a", "b", "c"}, "", "", "", -1, "3 arguments"},
      {{"--board", "mystic", "--node", "x1", "FOO.ZIP"}, "", "", "", -1, "the node must be"},
      {{"--board", "mystic", "--node", "1000", "FOO.ZIP"}, "", "", "", -1, "the node must be"},
      {{"--board", "mystic", "--colour", "FOO.ZIP"}, "", "", "", -1, "unknown option --colour"},
      {{"--board", "mystic", "FOO.ZIP", "--report"}, "", "", "", -1, "--report needs a value"},
      // An empty %s or %n substituted leaves an empty argument.
      {{"--board", "synchronet", ""}, "", "", "", -1, "no upload named"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "]";
    SCOPED_TRACE(line);
    EXPECT_TRUE(IsBoardCommandLine(c.args));
    BoardOptions o = ParseBoardOptions(c.args);
    if (*c.board == '\0') {
      EXPECT_EQ(o.problem.rfind(c.problem, 0), 0u) << o.problem;
      continue;
    }
    EXPECT_EQ(o.problem, "");
    EXPECT_EQ(o.boardName, c.board);
    EXPECT_EQ(o.upload, c.upload);
    EXPECT_EQ(o.description, c.description);
    EXPECT_EQ(o.node, c.node);
  }
  // A refused line still names the report that tells the board why.
  BoardOptions refused =
      ParseBoardOptions({"--board", "pcboard", "--colour", "--report", "/bbs/r.json", "FOO.ZIP"});
  EXPECT_EQ(refused.problem, "no board is called pcboard");
  EXPECT_EQ(refused.report, "/bbs/r.json");
  EXPECT_FALSE(IsBoardCommandLine({"FOO.ZIP", "UPLOAD", "DESC.TXT"}));
  EXPECT_FALSE(IsBoardCommandLine({}));
}

}  // namespace
}  // namespace kestrune
