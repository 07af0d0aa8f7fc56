/*
 * Checks the tester's own log, the host's caller log and the mail an error sends to the sysop. The
 * line formatter is tested alone with a table; the other tests run in a fixture that builds a host
 * node in a scratch directory, points environment and current directory at it and stops the clock,
 * so that entries can be compared byte for byte. Results are read back from the files themselves.
 * The new node already holds one message, so message counts are one higher than the mails sent,
 * and the first mail is messages[1].
 */
#include "tester/logs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/clock.h"
#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// The expected form of a caller-log line: 62 columns filled with blanks, then CR LF. Since resize
// would also cut a longer text, the rows about cutting spell out their result.
std::string Padded(std::string s) {
  s.resize(62, ' ');
  return s + "\r\n";
}

// Six blanks and "Kestrune> " take 16 of the 62 columns, which leaves 46 for the text: of 70 x's,
// 46 remain. With an empty text the prefix loses its last blank to the trimming and gets it back
// from the padding.
TEST(FormatCallerLogLine, Table) {
  // Begins with "Kestrune" but not with "Kestrune>", so it still gets the prefix.
  const std::string minus4 =
      "Kestrune failed with error code: -4\n  (Cannot access KESTRUNE.INI)";
  struct Case {
    const char* what;
    std::string text;
    std::string line;
  } cases[] = {
      {"own prefix", "Kestrune> Invalid format", Padded("      Kestrune> Invalid format")},
      {"own prefix in any case", "KESTRUNE>x", Padded("      KESTRUNE>x")},
      {"prefix added", "File is too old", Padded("      Kestrune> File is too old")},
      {"error -4 cut at 62, LF kept as one byte", minus4,
       ("      Kestrune> " + minus4).substr(0, 62) + "\r\n"},
      {"70 characters cut", std::string(70, 'x'),
       "      Kestrune> " + std::string(46, 'x') + "\r\n"},
      {"line end trimmed", "Done \r\n \n", Padded("      Kestrune> Done")},
      {"empty text", "", Padded("      Kestrune>")},
      {"percent is text", "100% %s %d", Padded("      Kestrune> 100% %s %d")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = FormatCallerLogLine(c.text);
    EXPECT_EQ(line.size(), 64u);
    EXPECT_EQ(line, c.line);
  }
  // The -4 line holds its inner line feed as one byte among the 62.
  std::string line = FormatCallerLogLine(minus4);
  // The first line of the message has 35 characters, so the line feed lands at 16 + 35 = 51,
  // inside the 62 columns.
  EXPECT_EQ(line.find('\n'), 16 + minus4.find('\n'));
  EXPECT_EQ(line.substr(62), "\r\n");
}

class LogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = host_node::MakeNode(dir_ / "node");
    for (const auto& [name, value] : node_.environment)
      env_.emplace_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
    // Mail is delivered through the PCBOARD.DAT in the current directory, while the caller log is
    // found through PCBDAT, so the node needs both settings.
    cwd_ = std::make_unique<ScopedCwd>(node_.dir);
    ctx_.config = EmptyConfiguration();
    ctx_.config.Caller = true;
    SetField(ctx_.config.SysopName, "SYSOP NAME");
    // The closing slash is needed, as the log's name is appended directly.
    ctx_.state.ProgramDir = dir_ / "prog/";
    WriteFile(dir_ / "prog/KESTRUNE.EXE", "");
    ctx_.state.CurrentFileName = "FOO.ZIP";
    // 5 January 2003 was a Sunday; the one-digit day, hour, minute and second make the zero
    // padding visible.
    dos::LocalTime t;
    t.year = 2003;
    t.month = 1;
    t.day = 5;
    t.hour = 9;
    t.minute = 7;
    t.second = 3;
    dos::SetClockForTesting(t);
  }
  void TearDown() override {
    ctx_.ownLog.Close();
    // The test clock outlives the fixture, so it is reset here or later tests would still run in
    // 2003.
    dos::ResetClock();
  }
  // Closes the log before reading it. Entries may still follow, because the next one opens the log
  // again for appending.
  std::string OwnLog() {
    ctx_.ownLog.Close();
    return ReadFile(dir_ / "prog/KESTRUNE.LOG");
  }
  host_node::MessageBase Base() {
    return host_node::ReadMessageBase(node_.messageFile, node_.indexFile);
  }

  // Declared first and so destroyed last: the log, the current directory and the environment are
  // let go while the scratch directory still exists.
  ScratchDir dir_;
  host_node::Node node_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<ScopedCwd> cwd_;
  RunContext ctx_;
};

TEST_F(LogsTest, OwnLogHeaderShowsTheDayWithTwoDigits) {
  EXPECT_EQ(OwnLogHeader(ctx_), "Sun Jan 05 09:07:03 2003     Processing FOO.ZIP\n  ");
  ctx_.state.CurrentFileName.clear();
  EXPECT_EQ(OwnLogHeader(ctx_), "Sun Jan 05 09:07:03 2003     Processing \n  ");
}

TEST_F(LogsTest, CallerLogLinesAreAppendedWhole) {
  std::string before = ReadFile(node_.callerLog);
  CallerLogLine(ctx_, "Kestrune> Invalid format");
  CallerLogLine(ctx_, "Second line\n");
  EXPECT_EQ(ReadFile(node_.callerLog), before + Padded("      Kestrune> Invalid format") +
                                           Padded("      Kestrune> Second line"));
}

TEST_F(LogsTest, NoCallerLogLineWithCallerOffOrWithoutPcbdat) {
  std::string before = ReadFile(node_.callerLog);
  ctx_.config.Caller = false;
  CallerLogLine(ctx_, "not written");
  EXPECT_EQ(ReadFile(node_.callerLog), before);

  // PCBOARD.DAT lies in the current directory, but only PCBDAT counts.
  ctx_.config.Caller = true;
  // Hides the value the fixture set, for the rest of this test only.
  ScopedEnv unset("PCBDAT", nullptr);
  CallerLogLine(ctx_, "not written either");
  EXPECT_EQ(ReadFile(node_.callerLog), before);
}

TEST_F(LogsTest, NoCallerLogLineWhenTheLogCannotBeNamed) {
  // A PCBOARD.DAT of 29 lines names no caller log; nothing breaks.
  std::string dat;
  for (int i = 0; i < 29; ++i) dat += "0\r\n";
  WriteFile(dir_ / "short/PCBOARD.DAT", dat);
  ScopedEnv pcbdat("PCBDAT", (dir_ / "short/PCBOARD.DAT").c_str());
  std::string before = ReadFile(node_.callerLog);
  CallerLogLine(ctx_, "nowhere");
  EXPECT_EQ(ReadFile(node_.callerLog), before);
}

TEST_F(LogsTest, OwnLogEntriesAreDosTextAndTextIsNoFormat) {
  ctx_.config.MailError = false;
  LogAndMailError(ctx_, "Cannot open %s (%d%%)");
  ctx_.state.CurrentFileName = "BAR.ARJ";
  LogAndMailError(ctx_, "two\nlines");
  // Line feeds, including the one inside the text, reach the file as CR LF, and the percent signs
  // stay as they are.
  EXPECT_EQ(OwnLog(),
            "Sun Jan 05 09:07:03 2003     Processing FOO.ZIP\r\n  Cannot open %s (%d%%)\r\n"
            "Sun Jan 05 09:07:03 2003     Processing BAR.ARJ\r\n  two\r\nlines\r\n");
  // No mail without MailError.
  EXPECT_EQ(Base().messages.size(), 1u);
}

TEST_F(LogsTest, MailErrorMailsEachEntryToTheSysop) {
  ctx_.config.MailError = true;
  LogAndMailError(ctx_,
                  "Kestrune failed with error code: -6\n  (Cannot access specified .SCR file)");
  LogAndMailError(ctx_, "second");
  host_node::MessageBase base = Base();
  ASSERT_TRUE(base.Sound()) << base.Report();
  // The message the node came with and one for each of the two errors; the second does not replace
  // the first.
  ASSERT_EQ(base.messages.size(), 3u);
  const host_node::Message& mail = base.messages[1];
  EXPECT_EQ(mail.to, "SYSOP NAME");
  EXPECT_EQ(mail.from, "KESTRUNE");
  EXPECT_EQ(mail.body,
            "Kestrune reported the following error condition:\n\n"
            "Sun Jan 05 09:07:03 2003     Processing FOO.ZIP\n  "
            "Kestrune failed with error code: -6\n  (Cannot access specified .SCR file)"
            "\n\nPlease look into it as soon as possible!\n"
            "Note that Kestrune could not fully examine the upload because of the\n"
            "error, so please examine it manually as soon as possible\n");
  EXPECT_NE(base.messages[2].body.find("  second\n\nPlease look"), std::string::npos);
  EXPECT_NE(OwnLog().find("  second\r\n"), std::string::npos);
}

// Works because LogAndMailError sends the mail before it tries to open the log.
TEST_F(LogsTest, TheSysopIsMailedEvenWhenTheLogCannotBeWritten) {
  WriteFile(dir_ / "prog/KESTRUNE.LOG", "old\r\n");
  chmod((dir_ / "prog/KESTRUNE.LOG").c_str(), 0444);  // read-only
  ctx_.config.MailError = true;
  LogAndMailError(ctx_, "lost in the log");
  EXPECT_EQ(OwnLog(), "old\r\n");
  host_node::MessageBase base = Base();
  ASSERT_EQ(base.messages.size(), 2u);
  EXPECT_NE(base.messages[1].body.find("lost in the log"), std::string::npos);
}

// Before the configuration names the sysop, mail goes to the name SETUP
// gives the sysop, never to a blank recipient nobody reads.
TEST_F(LogsTest, BeforeTheConfigurationTheMailGoesToTheDefaultSysop) {
  // The name is now blank, and the delivery replaces a blank recipient with the default sysop's
  // name.
  ctx_.config = EmptyConfiguration();
  ctx_.config.MailError = true;  // as the driver sets it at the start
  LogAndMailError(ctx_, "early");
  host_node::MessageBase base = Base();
  ASSERT_EQ(base.messages.size(), 2u);
  EXPECT_EQ(base.messages[1].to, "SYSOP");
  // The recipient field in the header block starts at byte 23 and is 25 wide: five letters and 20
  // blanks.
  EXPECT_EQ(base.messages[1].header.substr(23, 25), "SYSOP" + std::string(20, ' '));
}

}  // namespace
}  // namespace kestrune
