// End to end: the runs a sysop starts by hand (TEST, LOCAL, ATTACH, OFFLINE,
// REFRESH and file patterns), with the installed tester on generated nodes.
// What the host keeps afterwards is checked as it stands on disk: verdict
// files, upload directories, listing files, logs and mail.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/e2e_node.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::CallerLine;
using e2e::Count;
using e2e::Dos;
using e2e::kPrefix;
using testing_support::Lines;
using e2e::ListingHead;
using e2e::Stage;
using testing_support::Exists;
using testing_support::ReadFile;

std::string Esc(const std::string& s) { return "\x1b" + s; }

const std::vector<e2e::PackedFile> kGoodFiles = {
    {"README.TXT", "A sample upload.\r\n"},
    {"FILE_ID.DIZ", "Posted by the sysop\r\n"},
};
const char kNotAnArchive[] = "this is no archive of any kind\r\n";

long Size(const std::string& path) { return static_cast<long>(fs::file_size(path)); }

// A TEST run shows and decides, but records nothing: the description file,
// the caller log and the mailbox stay as they were.
struct TestRunCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  friend void PrintTo(const TestRunCase& c, std::ostream* os) { *os << c.name; }
};

class E2eTestRun : public ::testing::TestWithParam<TestRunCase> {};

TEST_P(E2eTestRun, DecidesWithoutRecording) {
  Stage s;
  s.Description("FOO.ZIP", 1234, "Typed by the sysop");
  s.Zip("FOO.ZIP", kGoodFiles);
  s.File("FOO.XYZ", kNotAnArchive);
  const std::string description = s.ReadDescription();
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute(GetParam().args);

  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.output;
  if (GetParam().exitCode == 0) {
    EXPECT_EQ(s.Pass(), "\r\n\r");
    EXPECT_FALSE(s.HasFail());
  } else {
    EXPECT_EQ(s.Fail(), "\r\n\r");
    EXPECT_FALSE(s.HasPass());
  }
  EXPECT_EQ(s.ReadDescription(), description);
  EXPECT_EQ(s.CallerLog(), callerLog);
  EXPECT_EQ(s.Mail().size(), mail);
  EXPECT_EQ(s.OwnLog(), "");
  // The sysop watching from the caller's side sees the ANSI screen.
  const std::string verify = Esc("[8;5H") + Esc("[0;37;1;44m") + "Verify " + GetParam().args[0] + " type: ";
  EXPECT_NE(r.received.find(verify), std::string::npos) << r.received;
  EXPECT_NE(r.received.find(Esc("[8;70H") + Esc("[0;32;1;44m") +
                            (GetParam().exitCode == 0 ? " OK" : " FAILED")),
            std::string::npos);
  EXPECT_EQ(r.received.find("Kestrune> "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, E2eTestRun,
    ::testing::Values(TestRunCase{"GoodArchive", {"FOO.ZIP", "TEST", "DESC.TXT"}, 0},
                      TestRunCase{"GoodArchiveNoDescription", {"FOO.ZIP", "test"}, 0},
                      TestRunCase{"UnknownFile", {"FOO.XYZ", "TEST", "DESC.TXT"}, 1},
                      TestRunCase{"UnknownFileNoDescription", {"FOO.XYZ", "TEST"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// LOCAL reads no host file: it runs without PCBOARD.SYS, as node 000, and
// sends nothing to the port.
struct LocalCase {
  const char* name;
  std::vector<std::string> args;
  friend void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }
};

class E2eLocalRun : public ::testing::TestWithParam<LocalCase> {};

TEST_P(E2eLocalRun, NeedsNoHostFilesAndSendsNothing) {
  Stage s;
  s.Zip("FOO.ZIP", kGoodFiles);
  fs::remove(s.node.pcboardSys);

  e2e::Run r = s.Execute(GetParam().args);

  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_EQ(r.received, "");
  EXPECT_EQ(s.OwnLog(), "");
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  EXPECT_NE(r.output.find("Verify FOO.ZIP type: "), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Runs, E2eLocalRun,
                         ::testing::Values(LocalCase{"Keyword", {"FOO.ZIP", "LOCAL"}},
                                           LocalCase{"FileAlone", {"FOO.ZIP"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(E2eLocalRun, AVirusIsReportedToTheSysopOnly) {
  Stage s;
  s.Zip("FOO.ZIP", {{"EICAR.COM", e2e::Eicar()}});
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.ZIP", "LOCAL"});

  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(s.Fail(), "\r\n\r" + Dos("\nYour upload failed virus scanning!  Though this does not positively mean\n"
                                     "it contains a virus, it is likely.  Please check your file and your\n"
                                     "system carefully.  The sysop will examine your upload further.\n"));
  std::vector<host_node::Message> m = s.Mail();
  ASSERT_EQ(m.size(), mail + 1);
  EXPECT_EQ(m.back().to, "SYSOP");
  EXPECT_EQ(m.back().body.rfind("FOO.ZIP did not pass virus testing.", 0), 0u) << m.back().body;
  EXPECT_EQ(s.CallerLog(), callerLog);
  EXPECT_EQ(r.received, "");
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  EXPECT_NE(r.output.find("WARNING: POSSIBLE VIRUS INFECTION!"), std::string::npos) << r.output;
}

// ATTACH is a TEST run that holds neither an attachment's type nor its
// inner archives against it; a virus fails it all the same. OUTER.ZIP holds a damaged DAMAGED.ZIP;
// CARRIER.ZIP holds INFECTED.ZIP, whose VIRUS.TXT the scanner flags.
struct AttachCase {
  const char* name;
  const char* file;
  const char* keyword;
  int exitCode;
  const char* embedded;   // the embedded archive's outcome on row 9 ("" none)
  bool virus;
  friend void PrintTo(const AttachCase& c, std::ostream* os) { *os << c.name; }
};

class E2eAttachRun : public ::testing::TestWithParam<AttachCase> {};

TEST_P(E2eAttachRun, OnlyTheAttachmentItselfCounts) {
  const AttachCase& c = GetParam();
  Stage s;
  s.UseScanner("FINDVIR", "[ -e \"$1/VIRUS.TXT\" ] && exit 1\nexit 0\n", 1);
  s.Zip("OUTER.ZIP", {{"README.TXT", "Read me.\r\n"}, {"DAMAGED.ZIP", "PK\x03\x04 damaged\r\n"}});
  const std::string inner = ReadFile(s.Zip(s.scratch / "INFECTED.ZIP", {{"VIRUS.TXT", "flagged\r\n"}}));
  s.Zip("CARRIER.ZIP", {{"README.TXT", "Read me.\r\n"}, {"INFECTED.ZIP", inner}});
  s.File("FOO.XYZ", kNotAnArchive);
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({c.file, c.keyword});

  EXPECT_EQ(r.exitCode, c.exitCode) << r.output << s.OwnLog();
  const std::string virusNotice =
      c.virus && c.exitCode == 1
          ? Dos("\nYour upload failed virus scanning!  Though this does not positively mean\n"
                "it contains a virus, it is likely.  Please check your file and your\n"
                "system carefully.  The sysop will examine your upload further.\n")
          : "";
  if (c.exitCode == 0) {
    EXPECT_EQ(s.Pass(), "\r\n\r");
  } else {
    EXPECT_EQ(s.Fail(), "\r\n\r" + virusNotice);
  }
  EXPECT_EQ(s.OwnLog(), "");
  // The sysop hears of a virus in an attachment too.
  EXPECT_EQ(s.Mail().size(), mail + (c.virus ? 1 : 0));
  if (*c.embedded) {
    EXPECT_NE(r.received.find(Esc("[9;5H") + Esc("[0;37;1;44m") + "Testing embedded archive"),
              std::string::npos)
        << r.received;
    EXPECT_NE(r.received.find(Esc("[9;70H") + Esc("[0;32;1;44m") + c.embedded), std::string::npos);
    EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, E2eAttachRun,
    ::testing::Values(
        AttachCase{"DamagedEmbeddedFailsATest", "OUTER.ZIP", "TEST", 1, " FAILED", false},
        AttachCase{"DamagedEmbeddedPassesInAnAttachment", "OUTER.ZIP", "ATTACH", 0, " OK", false},
        AttachCase{"InfectedEmbeddedFailsATest", "CARRIER.ZIP", "TEST", 1, " FAILED", true},
        AttachCase{"InfectedEmbeddedFailsAnAttachmentToo", "CARRIER.ZIP", "ATTACH", 1,
                   " FAILED", true},
        AttachCase{"UnknownTypeFailsATest", "FOO.XYZ", "TEST", 1, "", false},
        AttachCase{"UnknownTypePassesAsAnAttachment", "FOO.XYZ", "attach", 0, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// OFFLINE over a directory: every file is tested, passed ones go to the
// public upload directory and listing, failed ones to the private ones.
TEST(E2eOffline, ADirectoryOfFilesIsPostedBySide) {
  Stage s;
  const std::string dir = s.scratch / "offline";
  const std::string a = s.Zip(dir + "/A.ZIP", kGoodFiles);
  const std::string b = s.File(dir + "/B.XYZ", kNotAnArchive);
  fs::last_write_time(b, fs::last_write_time(a));
  const std::string c = s.Zip(dir + "/C.ZIP", {{"PLAIN.TXT", "No description inside.\r\n"}});
  const std::string publicListing = ReadFile(s.node.publicListing);
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({dir + "/*.*", "OFFLINE"});

  // C.ZIP, the last file, passed.
  EXPECT_EQ(r.exitCode, 0) << r.output << s.OwnLog();
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_FALSE(s.HasFail());
  EXPECT_FALSE(Exists(s.node.dir + "/TEMPPCB.DSC"));
  EXPECT_EQ(ReadFile(s.node.publicUploadDir + "/A.ZIP"), ReadFile(a));
  EXPECT_EQ(ReadFile(s.node.publicUploadDir + "/C.ZIP"), ReadFile(c));
  EXPECT_EQ(ReadFile(s.node.privateUploadDir + "/B.XYZ"), kNotAnArchive);
  EXPECT_FALSE(Exists(s.node.publicUploadDir + "/B.XYZ"));
  EXPECT_FALSE(Exists(s.node.privateUploadDir + "/A.ZIP"));
  // The files themselves stay where they were.
  for (const std::string& f : {a, b, c}) EXPECT_TRUE(Exists(f)) << f;

  EXPECT_EQ(ReadFile(s.node.publicListing),
            publicListing + ListingHead("A.ZIP", Size(a), "03-07-24") + "Posted by the sysop\r\n" +
                kPrefix + "Files: 2  New: 3-7-2024  \r\n" + ListingHead("C.ZIP", Size(c), "03-07-24") +
                "Kestrune offline upload (no FILE_ID.DIZ)\r\n" + kPrefix +
                "Files: 1  New: 3-7-2024  \r\n");
  EXPECT_EQ(ReadFile(s.node.privateListing),
            ListingHead("B.XYZ", Size(b), "03-07-24") + "Kestrune offline upload (no FILE_ID.DIZ)\r\n" +
                kPrefix + "Kestrune> Invalid format\r\n");
  // The failure is an upload's failure and goes to the caller log; an
  // offline run has no caller, so no notice is addressed to nobody.
  EXPECT_EQ(s.CallerLog(), callerLog + CallerLine("Kestrune> Invalid format"));
  EXPECT_EQ(s.Mail().size(), mail);
  EXPECT_EQ(r.received, "");
  // B.XYZ's copy stayed in the work directory only until C.ZIP's test.
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

// The pattern may come natively or in DOS form through the node's drive.
class E2eOfflinePattern : public ::testing::TestWithParam<const char*> {};

TEST_P(E2eOfflinePattern, ALastFailedFileFailsTheRun) {
  Stage s;
  const std::string dir = s.node.dir + "/OFFLINE";
  s.Zip(dir + "/A.ZIP", kGoodFiles);
  s.File(dir + "/Z.XYZ", kNotAnArchive);
  std::string pattern = GetParam();
  if (pattern[0] == '@') pattern = s.node.dir + pattern.substr(1);

  e2e::Run r = s.Execute({pattern, "offline"});

  EXPECT_EQ(r.exitCode, 1) << r.output << s.OwnLog();
  EXPECT_EQ(s.Fail(), "\r\n\r");
  EXPECT_FALSE(s.HasPass());
  EXPECT_EQ(ReadFile(s.node.publicUploadDir + "/A.ZIP"), ReadFile(dir + "/A.ZIP"));
  EXPECT_EQ(ReadFile(s.node.privateUploadDir + "/Z.XYZ"), kNotAnArchive);
  EXPECT_EQ(Lines(ReadFile(s.node.publicListing)).size(), 2u) << ReadFile(s.node.publicListing);
  EXPECT_EQ(Lines(ReadFile(s.node.privateListing)).size(), 2u) << ReadFile(s.node.privateListing);
  EXPECT_FALSE(Exists(s.node.dir + "/TEMPPCB.DSC"));
}

INSTANTIATE_TEST_SUITE_P(Forms, E2eOfflinePattern,
                         ::testing::Values("@/OFFLINE/*.*", "H:\\OFFLINE\\*.*", "h:\\offline\\*",
                                           "OFFLINE/*.*"));

// REFRESH tests and lists the files of the public upload directory that its
// listing does not hold yet.
TEST(E2eRefresh, UnlistedFilesAreTestedAndListed) {
  Stage s;
  const std::string dir = s.node.publicUploadDir;
  s.Zip(dir + "/OLD.ZIP", kGoodFiles);
  const std::string fresh = s.Zip(dir + "/NEW.ZIP", kGoodFiles);
  const std::string bad = s.File(dir + "/ZZZ.XYZ", kNotAnArchive);
  fs::last_write_time(bad, fs::last_write_time(fresh));
  const std::string listed = ListingHead("OLD.ZIP", 100, "01-01-94") + "Listed long ago\r\n";
  testing_support::WriteFile(s.node.publicListing, listed);

  e2e::Run r = s.Execute({"REFRESH"});

  // ZZZ.XYZ, the last file tested, failed.
  EXPECT_EQ(r.exitCode, 1) << r.output << s.OwnLog();
  EXPECT_EQ(s.Fail(), "\r\n\r");
  EXPECT_EQ(ReadFile(s.node.publicListing),
            listed + ListingHead("NEW.ZIP", Size(fresh), "03-07-24") + "Posted by the sysop\r\n" +
                kPrefix + "Files: 2  New: 3-7-2024  \r\n");
  const std::string privateLines = ListingHead("ZZZ.XYZ", Size(bad), "03-07-24") +
                                   "Kestrune offline upload (no FILE_ID.DIZ)\r\n" + kPrefix +
                                   "Kestrune> Invalid format\r\n";
  EXPECT_EQ(ReadFile(s.node.privateListing), privateLines);
  EXPECT_EQ(ReadFile(s.node.privateUploadDir + "/ZZZ.XYZ"), kNotAnArchive);
  // Unlike OFFLINE, REFRESH keeps the last file's description.
  EXPECT_EQ(ReadFile(s.node.dir + "/TEMPPCB.DSC"), privateLines);
  for (const char* name : {"OLD.ZIP", "NEW.ZIP", "ZZZ.XYZ"}) EXPECT_TRUE(Exists(dir + "/" + name));

  // A second REFRESH finds NEW.ZIP in the public listing and ZZZ.XYZ in the
  // private one: nothing is tested or posted again.
  const std::string publicListing = ReadFile(s.node.publicListing);
  r = s.Execute({"refresh"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(s.node.publicListing), publicListing);
  EXPECT_EQ(ReadFile(s.node.privateListing), privateLines);
  EXPECT_EQ(Count(r.output, "Verify "), 0u) << r.output;
}

// A pattern: every matching file is tested in name order, and only the last
// verdict counts.
struct PatternCase {
  const char* name;
  std::vector<std::string> good, bad;
  int exitCode;
  friend void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }
};

class E2ePattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(E2ePattern, TheLastVerdictCounts) {
  Stage s;
  for (const std::string& f : GetParam().good) s.Zip("MULTI/" + f, kGoodFiles);
  for (const std::string& f : GetParam().bad) s.File("MULTI/" + f, "PK\x03\x04 damaged\r\n");

  e2e::Run r = s.Execute({"MULTI/*.ZIP", "TEST"});

  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.output;
  EXPECT_EQ(GetParam().exitCode == 0 ? s.Pass() : s.Fail(), "\r\n\r");
  EXPECT_FALSE(GetParam().exitCode == 0 ? s.HasFail() : s.HasPass());
  // Each file got a screen of its own, in name order.
  EXPECT_EQ(Count(r.received, Esc("[2J")), 3u);
  size_t at = 0;
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
    at = r.received.find(std::string("Verify ") + name + " type: ", at);
    EXPECT_NE(at, std::string::npos) << name;
  }
  EXPECT_EQ(Count(r.received, " FAILED"), GetParam().bad.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, E2ePattern,
    ::testing::Values(PatternCase{"FailuresForgottenWhenTheLastPasses", {"C.ZIP"}, {"A.ZIP", "B.ZIP"}, 0},
                      PatternCase{"TheLastFailing", {"A.ZIP", "B.ZIP"}, {"C.ZIP"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
