// The built tester run as the host runs it, in a generated node with an
// installed tester directory.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/archive_maker.h"
#include "tests/support/installed_tester.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::InstalledTester;
using testing_support::MakeArchive;
using testing_support::WriteFile;

const char kDescription[] = "UPLOAD.ZIP     100  01-01-25  A caller's description\r\n";
// Compared with the whole of the failure text, not searched for in it, so the leading CR LF CR
// counts too.
const char kUntested[] = "\r\n\rKestrune> Upload could not be tested";

// Puts a good archive and its description into the node directory, where the runs name them
// without a path. It has to come before Run; a test that leaves it out has no UPLOAD.ZIP to find.
void PrepareUpload(InstalledTester& t) {
  MakeArchive("ZIP", t.node.dir + "/UPLOAD.ZIP",
              {{"README.TXT", "A sample upload.\r\n"},
               {"FILE_ID.DIZ", "Sample upload of the process tests\r\n"}});
  WriteFile(t.node.dir + "/DESC.TXT", kDescription);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DriverProcess, AGoodUploadPasses) {
  InstalledTester t;
  PrepareUpload(t);
  EXPECT_EQ(t.Run({"UPLOAD.ZIP", "UPLOAD", "DESC.TXT"}), 0) << t.Output();
  // A pass carries no message: the text is the bare CR LF CR with which the failure text also
  // begins.
  EXPECT_EQ(t.Pass(), "\r\n\r") << t.Output() << t.OwnLog();
  EXPECT_FALSE(testing_support::Exists(t.node.dir + "/PCBFAIL.TXT"));
  EXPECT_FALSE(testing_support::Exists(t.tester + "/WORK001"));
  // Without a terminal the final screen is printed as text.
  EXPECT_NE(t.Output().find("Leaving Kestrune..."), std::string::npos) << t.Output();
  EXPECT_NE(t.Output().find("Verify UPLOAD.ZIP type:"), std::string::npos);
}

TEST(DriverProcess, NoArgumentsIsAnInternalError) {
  InstalledTester t;
  // The log and the number of mails are taken before the run, since the checks below are about
  // what the run changes.
  const std::string callerLog = t.CallerLog();
  const size_t mails = t.Mail().size();
  EXPECT_EQ(t.Run({}), 1);
  EXPECT_FALSE(testing_support::Exists(t.node.dir + "/PCBPASS.TXT"));
  EXPECT_EQ(t.Fail(), kUntested);
  EXPECT_NE(t.OwnLog().find("Kestrune failed with error code: -1\r\n  (Incorrect Parameters)"),
            std::string::npos)
      << t.OwnLog();
  // With no arguments the caller log stays as it was; the error goes to the tester's own log and
  // into one mail.
  EXPECT_EQ(t.CallerLog(), callerLog);
  auto mail = t.Mail();
  // Exactly one mail more, which makes the last one the mail of this run. The check is an ASSERT
  // because back() needs a mail to be there.
  ASSERT_EQ(mail.size(), mails + 1);
  EXPECT_NE(mail.back().body.find("Kestrune failed with error code: -1"), std::string::npos);
}

// A sysop who mistypes the command at a terminal is told what went wrong on
// standard error, besides the PCBFAIL.TXT the host would read.
TEST(DriverProcess, MistypedCommandLineIsToldOnStandardError) {
  // Each case fails at a different point: nothing given, three arguments whose file does not
  // exist, and five arguments, a number that fits no form.
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{}, "kestrune: no arguments"},
      {{"NOSUCH.ZIP", "UPLOAD", "DESC.TXT"}, "kestrune: no file matches NOSUCH.ZIP"},
      {{"A", "B", "C", "D", "E"}, "kestrune: these 5 arguments are no form of the command"},
  };
  for (const Case& c : cases) {
    // A new installation for each case, so that a failure text left by the case before cannot
    // satisfy the check.
    InstalledTester t;
    EXPECT_EQ(t.Run(c.args), 1);
    EXPECT_NE(t.Output().find(c.problem), std::string::npos) << t.Output();
    EXPECT_NE(t.Output().find("kestrune --help lists the forms of the command."),
              std::string::npos);
    EXPECT_EQ(t.Fail(), kUntested);
  }
}

TEST(DriverProcess, OldConfiguration) {
  InstalledTester t;
  // The upload itself is good, so the version set next is the only reason for the run to fail.
  PrepareUpload(t);
  t.SetIni("Version=", "Version=Kestrune 3.0");
  const size_t mails = t.Mail().size();
  EXPECT_EQ(t.Run({"UPLOAD.ZIP", "UPLOAD", "DESC.TXT"}), 1);
  EXPECT_EQ(t.Fail(), kUntested);
  std::string shown = t.Output();
  EXPECT_NE(shown.find("is an old version (Kestrune 3.0)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Please run SETUP!"), std::string::npos);
  // The caller's text breaks its lines with a bare LF and names KESTRUNE.CFG, while the own log
  // names KESTRUNE.INI and uses CR LF CR. The expected strings keep these differences.
  std::string sent = t.SentToCaller();
  EXPECT_NE(sent.find("\n\nKestrune has been incorrectly installed by the sysop.  KESTRUNE.CFG"),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("\nis an old file!  SETUP must be run to update KESTRUNE.CFG before"),
            std::string::npos);
  EXPECT_NE(sent.find("\nthis new version of Kestrune will operate correctly."), std::string::npos);
  EXPECT_NE(t.OwnLog().find("KESTRUNE.INI is an old version.\r\n\r  Please run SETUP."),
            std::string::npos)
      << t.OwnLog();
  EXPECT_NE(t.CallerLog().find("Kestrune> KESTRUNE.CFG is old - please run SETUP"),
            std::string::npos)
      << t.CallerLog();
  bool toSysop = false;
  auto mail = t.Mail();
  // The number only has to grow, as the run may send more than one mail; the loop then looks for
  // one to SYSOP that tells of the old version, wherever it stands.
  EXPECT_GT(mail.size(), mails);
  for (const auto& m : mail)
    if (m.to == "SYSOP" && m.body.find("is an old version.") != std::string::npos) toSysop = true;
  EXPECT_TRUE(toSysop);
}

TEST(DriverProcess, MissingDearchiver) {
  InstalledTester t;
  PrepareUpload(t);
  // The name is one that no directory in the path should have, so the run fails at starting the
  // dearchiver and not at the archive.
  t.SetIni("dearchiver=kestrune-zip", "dearchiver=nosuchunzip");
  EXPECT_EQ(t.Run({"UPLOAD.ZIP", "UPLOAD", "DESC.TXT"}), 1);
  EXPECT_EQ(t.Fail(), kUntested);
  EXPECT_NE(t.OwnLog().find("code: -25\r\n  (Invalid execute external process attempt)"),
            std::string::npos)
      << t.OwnLog();
  EXPECT_NE(t.OwnLog().find("Cannot find nosuchunzip in path"), std::string::npos) << t.OwnLog();
  // The missing program is named in the caller log as well as in the own log, unlike the run
  // without arguments, which leaves the caller log alone.
  EXPECT_NE(t.CallerLog().find("Cannot find nosuchunzip in path"), std::string::npos);
  // The work directory is gone after this failure too, not only after a pass.
  EXPECT_FALSE(testing_support::Exists(t.tester + "/WORK001"));
}

}  // namespace
