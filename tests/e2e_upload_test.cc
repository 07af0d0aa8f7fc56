// End to end: UPLOAD runs of the installed tester, as the host starts it for
// a caller's upload, on generated nodes with a pseudo-terminal as the COM
// port. What the host and the caller get is checked as they get it: the
// verdict files byte for byte, the exit code, the rewritten description, the
// logs, the mail in the message base and the bytes on the caller's line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "shared/profile.h"
#include "tests/support/e2e_node.h"
#include "tests/support/test_support.h"

namespace {

using e2e::CallerLine;
using e2e::Count;
using e2e::Dos;
using e2e::kPrefix;
using testing_support::Lines;
using e2e::ListingHead;
using e2e::Stage;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::Shell;

const char kEsc = '\x1b';
std::string Esc(const std::string& s) { return std::string(1, kEsc) + s; }

// The files of a good upload: its FILE_ID.DIZ carries an ANSI colour, a host
// colour code and a pipe code that the import filters out.
const std::vector<e2e::PackedFile> kGoodFiles = {
    {"README.TXT", "A sample upload.\r\n"},
    {"FILE_ID.DIZ", "\x1b[1;33mKestrune@X1F end-to-end demo\r\n|07Second line\r\n"},
};

// The description file after a good upload of FOO.ZIP: the host's head with
// the imported, filtered lines and the contents statistics of the archive's
// files, all dated 7 March 2024.
std::string GoodDescription() {
  return ListingHead("FOO.ZIP", 1234, "03-07-95") + "Kestrune end-to-end demo\r\n" + kPrefix +
         "Second line\r\n" + kPrefix + "Files: 2  New: 3-7-2024  \r\n";
}

// A failed upload as the host and the caller's mailbox see it: exit code 1,
// PCBFAIL.TXT with `failText` after CR LF CR, the reason as the last line of
// the description file, one caller-log line and the uploader's notice.
void ExpectRejected(const Stage& s, const e2e::Run& r, const std::string& reason,
                    const std::string& failText, const std::string& callerLogBefore,
                    size_t mailBefore, const std::string& name = "FOO.ZIP") {
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(s.Fail(), "\r\n\r" + Dos(failText));
  EXPECT_FALSE(s.HasPass());
  std::vector<std::string> desc = Lines(s.ReadDescription());
  ASSERT_FALSE(desc.empty());
  EXPECT_EQ(desc.back(), kPrefix + reason) << s.ReadDescription();
  EXPECT_EQ(s.CallerLog(), callerLogBefore + CallerLine(reason));
  std::vector<host_node::Message> mail = s.Mail();
  ASSERT_GE(mail.size(), mailBefore + 1);
  const host_node::Message& notice = mail.back();
  EXPECT_EQ(notice.to, "JOHN CALLER");
  EXPECT_EQ(notice.from, "KESTRUNE");
  EXPECT_EQ(notice.subject, "Kestrune AutoMail Message");
  EXPECT_EQ(notice.status, '*');
  EXPECT_EQ(notice.body, "Kestrune rejected your upload of " + name + "\n\nIt recorded the reason for failure as:\n" + reason + "\n\n");
  EXPECT_EQ(s.OwnLog(), "") << "nothing went wrong inside the tester";
}

TEST(E2eUpload, AnsiCallerGetsTheMirroredScreenAndTheUploadPasses) {
  Stage s;
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_FALSE(s.HasFail());
  EXPECT_EQ(s.ReadDescription(), GoodDescription());
  EXPECT_EQ(s.OwnLog(), "");
  EXPECT_EQ(s.CallerLog(), callerLog);
  EXPECT_EQ(s.Mail().size(), mail);
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  EXPECT_TRUE(Exists(s.node.dir + "/FOO.ZIP"));

  // The caller's screen: cleared, the background screen file, the title, the
  // recognition row with its colours, and the leaving message.
  const std::string& got = r.received;
  ASSERT_EQ(got.rfind(Esc("[2J"), 0), 0u) << got.substr(0, 40);
  const std::string screen = e2e::ScreenText(s.tester + "/KESTRUNE.SCR");
  ASSERT_FALSE(screen.empty());
  EXPECT_NE(got.find(screen), std::string::npos) << "the screen file's text is sent unchanged";
  EXPECT_NE(got.find(Esc("[3;34H") + Esc("[0;37;1;44m") + "Kestrune 3.10"), std::string::npos);
  EXPECT_NE(got.find(Esc("[8;5H") + Esc("[0;37;1;44m") + "Verify FOO.ZIP type: "), std::string::npos)
      << got;
  EXPECT_NE(got.find(Esc("[8;32H") + Esc("[0;33;1;44m") + "ZIP"), std::string::npos);
  EXPECT_NE(got.find(Esc("[8;70H") + Esc("[0;32;1;44m") + " OK"), std::string::npos);
  EXPECT_NE(got.find("Description replaced with FILE_ID.DIZ"), std::string::npos);
  EXPECT_NE(got.find(Esc("[21;10H")), std::string::npos);
  EXPECT_NE(got.find("Kestrune end-to-end demo"), std::string::npos);
  EXPECT_NE(got.find(Esc("[24;1H") + Esc("[0;37;40m") + "\r\nLeaving Kestrune...\r\n"),
            std::string::npos);
  EXPECT_EQ(Count(got, "FAILED"), 0u);
  // Only the screen file and the status rows reach the caller; nothing of
  // the tester's own terminal handling does.
  EXPECT_EQ(got.find(Esc("[?25")), std::string::npos);
}

// The host names the upload and the description file as it likes: in DOS
// form through a drive letter (the node's drive H), in any letter case, or
// natively; a DOS name may hold characters that mean something to a shell.
struct PathCase {
  const char* name;
  std::string stored;            // the upload's name in the node directory
  std::string upload, description;  // the arguments; "@" stands for the node directory
  std::string shownName;         // CurrentFileName
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class E2ePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(E2ePaths, TheUploadIsFoundAndItsDescriptionRewritten) {
  const PathCase& c = GetParam();
  Stage s;
  auto expand = [&](std::string text) {
    const size_t at = text.find('@');
    return at == std::string::npos ? text : text.replace(at, 1, s.node.dir);
  };
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip(c.stored, kGoodFiles);

  e2e::Run r = s.Execute({expand(c.upload), "UPLOAD", expand(c.description)});

  EXPECT_EQ(r.exitCode, 0) << r.output << s.OwnLog();
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_EQ(s.ReadDescription(), GoodDescription());
  EXPECT_NE(r.received.find("Verify " + c.shownName + " type: "), std::string::npos) << r.received;
  EXPECT_EQ(s.OwnLog(), "");
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  EXPECT_TRUE(Exists(s.node.dir + "/" + c.stored));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, E2ePaths,
    ::testing::Values(PathCase{"Relative", "FOO.ZIP", "FOO.ZIP", "DESC.TXT", "FOO.ZIP"},
                      PathCase{"DosDrive", "FOO.ZIP", "H:\\FOO.ZIP", "H:\\DESC.TXT", "FOO.ZIP"},
                      PathCase{"DosDriveLowerCase", "FOO.ZIP", "h:\\foo.zip", "h:\\desc.txt", "FOO.ZIP"},
                      PathCase{"Native", "FOO.ZIP", "@/FOO.ZIP", "@/DESC.TXT", "FOO.ZIP"},
                      PathCase{"LowerCaseOnDisk", "foo.zip", "FOO.ZIP", "DESC.TXT", "FOO.ZIP"},
                      PathCase{"ShellCharacters", "A&B$!;'.ZIP", "A&B$!;'.ZIP", "DESC.TXT",
                               "A&B$!;'.ZIP"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlainCase {
  const char* name;
  bool graphics;
  bool ansi;
  friend void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }
};

class E2ePlainCaller : public ::testing::TestWithParam<PlainCase> {};

TEST_P(E2ePlainCaller, GetsPlainLinesAndNoCursorSequences) {
  host_node::NodeSettings settings;
  settings.graphics = GetParam().graphics;
  settings.ansi = GetParam().ansi;
  settings.portDigit = '2';
  Stage s(settings);
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_EQ(s.ReadDescription(), GoodDescription());
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  const std::string& got = r.received;
  // The clear-screen sequence is the only escape sequence the caller gets.
  EXPECT_EQ(got.rfind(Esc("[2J"), 0), 0u) << got;
  EXPECT_EQ(Count(got, std::string(1, kEsc)), 1u) << got;
  EXPECT_NE(got.find("\r\nKestrune 3.10\r\n\n"), std::string::npos) << got;
  EXPECT_NE(got.find("\r\nVerify FOO.ZIP type: ZIP OK"), std::string::npos) << got;
  EXPECT_NE(got.find("Removing ANSI codes, @-codes, |-codes"), std::string::npos) << got;
  EXPECT_NE(got.find("\r\nDescription replaced with FILE_ID.DIZ"), std::string::npos) << got;
  EXPECT_EQ(got.find("Leaving Kestrune"), std::string::npos) << "PrintAt sends nothing in plain text";
}

INSTANTIATE_TEST_SUITE_P(Terminals, E2ePlainCaller,
                         ::testing::Values(PlainCase{"NoGraphics", false, true},
                                           PlainCase{"GraphicsWithoutAnsi", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(E2eUpload, AtTheLocalConsoleNothingGoesToThePort) {
  host_node::NodeSettings settings;
  settings.local = true;
  Stage s(settings);
  s.Description("FOO.ZIP", 1234, "Typed by the sysop");
  s.Zip("FOO.ZIP", kGoodFiles);

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_EQ(r.received, "");
  // Still an upload: the description is imported.
  EXPECT_EQ(s.ReadDescription(), GoodDescription());
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  // Without a terminal the final screen is printed as text.
  EXPECT_NE(r.output.find("Verify FOO.ZIP type: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Leaving Kestrune..."), std::string::npos);
}

TEST(E2eUpload, AnUnknownFileIsAnInvalidFormat) {
  host_node::NodeSettings settings;
  settings.graphics = false;
  Stage s(settings);
  s.Description("FOO.XYZ", 1234, "Typed by the caller");
  s.File("FOO.XYZ", "this is no archive of any kind\r\n");
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.XYZ", "UPLOAD", "DESC.TXT"});

  // Only the virus and duplicate tests leave a text for PCBFAIL.TXT; the
  // reason itself is in the description file and the caller log.
  ExpectRejected(s, r, "Kestrune> Invalid format", "", callerLog, mail, "FOO.XYZ");
  EXPECT_EQ(s.ReadDescription(), ListingHead("FOO.XYZ", 1234, "03-07-95") +
                                     "Typed by the caller\r\n" + kPrefix +
                                     "Kestrune> Invalid format\r\n");
  EXPECT_NE(r.received.find("\r\nVerify FOO.XYZ type:  UNKNOWN"), std::string::npos)
      << r.received;
  // The failed file's copy stays in the work directory until the next run.
  EXPECT_EQ(ReadFile(s.tester + "/WORK001/FOO.XYZ"), "this is no archive of any kind\r\n");
}

// A file that the dearchiver of its own type cannot extract is taken as
// damaged or not of its type: it fails with its reason in the description
// (a ZIP header with nothing after it is a ZIP archive the inventory cannot
// list: damaged).
TEST(E2eUpload, ADamagedZipFailsWithItsReason) {
  host_node::NodeSettings settings;
  settings.graphics = false;
  Stage s(settings);
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.File("FOO.ZIP", "PK\x03\x04 but nothing after it\r\n");
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  ExpectRejected(s, r, "Kestrune> Damaged archive", "", callerLog, mail, "FOO.ZIP");
  EXPECT_EQ(s.ReadDescription(), ListingHead("FOO.ZIP", 1234, "03-07-95") +
                                     "Typed by the caller\r\n" + kPrefix +
                                     "Kestrune> Damaged archive\r\n");
  // A plain-text caller is sent the type only once the file is extracted.
  EXPECT_NE(r.received.find("\r\nVerify FOO.ZIP type: "), std::string::npos) << r.received;
  EXPECT_EQ(r.received.find("ZIP OK"), std::string::npos) << r.received;
}

struct VirusCase {
  const char* name;
  bool ansi;
  std::vector<std::string> shown;  // what the caller sees of the scan, in order
  friend void PrintTo(const VirusCase& c, std::ostream* os) { *os << c.name; }
};

class E2eVirus : public ::testing::TestWithParam<VirusCase> {};

TEST_P(E2eVirus, ClamAVFindsTheEicarStringInAnArchive) {
  host_node::NodeSettings settings;
  settings.graphics = GetParam().ansi;
  settings.ansi = GetParam().ansi;
  Stage s(settings);
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", {{"README.TXT", "Nothing to see.\r\n"}, {"SUB/EICAR.COM", e2e::Eicar()}});
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  const std::string notice =
      "\nYour upload failed virus scanning!  Though this does not positively mean\n"
      "it contains a virus, it is likely.  Please check your file and your\n"
      "system carefully.  The sysop will examine your upload further.\n";
  ExpectRejected(s, r, "Kestrune> POSSIBLE VIRUS INFECTION!!", notice, callerLog, mail);
  // The sysop is told first, then the uploader.
  std::vector<host_node::Message> m = s.Mail();
  ASSERT_EQ(m.size(), mail + 2);
  EXPECT_EQ(m[mail].to, "SYSOP");
  EXPECT_EQ(m[mail].body,
            "FOO.ZIP did not pass virus testing.  PCBoard has moved it to\n"
            "the private uploads directory.  Please evaluate it as soon as possible.\n");
  size_t at = 0;
  for (const std::string& piece : GetParam().shown) {
    at = r.received.find(piece, at);
    ASSERT_NE(at, std::string::npos) << piece << "\n" << r.received;
  }
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  // The tester never moves a flagged upload itself.
  EXPECT_TRUE(Exists(s.node.dir + "/FOO.ZIP"));
}

INSTANTIATE_TEST_SUITE_P(
    Callers, E2eVirus,
    ::testing::Values(
        VirusCase{"Plain",
                  false,
                  {"\r\nTesting for viruses with clamscan FAILED!\n\rWARNING: POSSIBLE VIRUS "
                   "INFECTION\n\r"}},
        VirusCase{"Ansi",
                  true,
                  {Esc("[11;5H") + Esc("[0;37;1;44m") + "Testing for viruses with",
                   Esc("[11;30H") + Esc("[0;33;1;44m") + "clamscan",
                   Esc("[11;70H") + Esc("[0;32;1;44m") + " FAILED",
                   Esc("[11;5H") + Esc("[0;32;1;44m") + "     WARNING: POSSIBLE VIRUS INFECTION!"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(E2eUpload, ClamAVLetsACleanArchiveThrough) {
  host_node::NodeSettings settings;
  settings.graphics = false;
  Stage s(settings);
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 0) << r.output << s.OwnLog();
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_NE(r.received.find("\r\nTesting for viruses with clamscan OK"), std::string::npos)
      << r.received;
  EXPECT_EQ(s.OwnLog(), "");
}

struct AgeCase {
  const char* name;
  const char* filesDated;
  int exitCode;
  const char* shown;   // what a plain-text caller is sent for the age test
  friend void PrintTo(const AgeCase& c, std::ostream* os) { *os << c.name; }
};

class E2eAge : public ::testing::TestWithParam<AgeCase> {};

// AgeLimit 12 months on 15 June 2025: files must be from 15 June 2024 on, and
// DatePercent 50 of them.
TEST_P(E2eAge, ArchiveContentsAgainstTheAgeLimit) {
  host_node::NodeSettings settings;
  settings.graphics = false;
  Stage s(settings);
  s.Set("AgeLimit", "12");
  s.Set("DatePercent", "50");
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", {{"A.TXT", "a\r\n"}, {"B.TXT", "b\r\n"}}, GetParam().filesDated);
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"}, "2025-06-15");

  EXPECT_NE(r.received.find(GetParam().shown), std::string::npos) << r.received;
  if (GetParam().exitCode == 1) {
    ExpectRejected(s, r, "Kestrune> Archive too old!", "", callerLog, mail);
    EXPECT_EQ(s.ReadDescription(), ListingHead("FOO.ZIP", 1234, "03-07-95") +
                                       "Typed by the caller\r\n" + kPrefix +
                                       "Files: 2  New: 3-1-2019  \r\n" + kPrefix +
                                       "Kestrune> Archive too old!\r\n");
  } else {
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(s.Pass(), "\r\n\r");
    EXPECT_EQ(s.CallerLog(), callerLog);
  }
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Dates, E2eAge,
    ::testing::Values(AgeCase{"Old", "2019-03-01", 1, "\r\nCheck date (after 6-15-2024):  0%"},
                      AgeCase{"Recent", "2025-01-10", 0, "\r\nCheck date (after 6-15-2024): 100% OK"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(E2eUpload, AForbiddenKeywordInTheTypedDescription) {
  host_node::NodeSettings settings;
  settings.graphics = false;
  Stage s(settings);
  testing_support::WriteFile(s.tester + "/KEYWORDS.PCB",
                             "Forbidden words:\r\n\"warez\"  \"PIRATED\"\r\n");
  s.Description("FOO.ZIP", 1234, "A pirated copy of something");
  s.Zip("FOO.ZIP", kGoodFiles);
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  ExpectRejected(s, r, "Kestrune> \"PIRATED\" found in description", "", callerLog, mail);
  // The check comes before the import: the typed description stays.
  EXPECT_EQ(s.ReadDescription(), ListingHead("FOO.ZIP", 1234, "03-07-95") +
                                     "A pirated copy of something\r\n" + kPrefix +
                                     "Kestrune> \"PIRATED\" found in description\r\n");
  EXPECT_NE(r.received.find("\r\n\"PIRATED\" not allowed in description"), std::string::npos)
      << r.received;
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

// A GIF picture made with ImageMagick.
std::string MakeGif(const Stage& s, const std::string& name, int width, int height) {
  const std::string path = s.node.dir + "/" + name;
  const std::string cmd = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                          " gradient:red-blue -colors 16 GIF:" + path + " >/dev/null 2>&1";
  if (Shell(cmd) != 0) ADD_FAILURE() << cmd;
  return path;
}

// The colour count a GIF's logical screen descriptor gives.
int GifColours(const std::string& path) {
  std::string b = ReadFile(path);
  return b.size() > 10 ? 2 << (static_cast<unsigned char>(b[10]) & 7) : 0;
}

TEST(E2eUpload, AGifIsAcceptedAsANonArchiveWithItsResolution) {
  host_node::NodeSettings settings;
  settings.graphics = false;
  Stage s(settings);
  s.Set("GIFZRes", "0");
  const std::string gif = MakeGif(s, "PIC.GIF", 640, 480);
  ASSERT_EQ(ReadFile(gif).substr(0, 3), "GIF");
  const std::string size = "640x480x" + std::to_string(GifColours(gif));
  s.Description("PIC.GIF", 4321, "A picture");

  e2e::Run r = s.Execute({"PIC.GIF", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 0) << r.output << s.OwnLog();
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_EQ(s.ReadDescription(), ListingHead("PIC.GIF", 4321, "03-07-95") + "A picture\r\n" +
                                     kPrefix + "[" + size + "]\r\n");
  EXPECT_NE(r.received.find("\r\nVerify PIC.GIF type: GIF"), std::string::npos) << r.received;
  EXPECT_NE(r.received.find("\r\nGIF resolution: " + size), std::string::npos) << r.received;
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  EXPECT_EQ(s.OwnLog(), "");
}

TEST(E2eUpload, AGifBelowTheMinimumResolutionFails) {
  host_node::NodeSettings settings;
  settings.graphics = false;
  Stage s(settings);
  s.Set("GIFZRes", "0");
  const std::string gif = MakeGif(s, "FOO.GIF", 100, 50);
  const std::string size = "100x50x" + std::to_string(GifColours(gif));
  s.Description("FOO.GIF", 4321, "A small picture");
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.GIF", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(s.Fail(), "\r\n\r");
  EXPECT_EQ(s.ReadDescription(), ListingHead("FOO.GIF", 4321, "03-07-95") + "A small picture\r\n" +
                                     kPrefix + "[" + size + "]\r\n" + kPrefix +
                                     "Kestrune> GIF resolution too low\r\n");
  EXPECT_EQ(s.CallerLog(), callerLog + CallerLine("Kestrune> GIF resolution too low"));
  std::vector<host_node::Message> m = s.Mail();
  ASSERT_EQ(m.size(), mail + 1);
  EXPECT_EQ(m.back().body,
            "Kestrune rejected your upload of FOO.GIF\n\nIt recorded the reason for failure as:\n"
            "Kestrune> GIF resolution too low\n\n");
}

// The error path before the tests end: the upload was not tested, so it
// stays rejected (PCBFAIL.TXT says so), and the error is logged, mailed to
// the sysop and written to the caller log.
const std::string kUntestedFail = "\r\n\rKestrune> Upload could not be tested";

TEST(E2eUpload, NoArgumentsIsAnInternalErrorThatRejects) {
  Stage s;
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({});

  const std::string message = "Kestrune failed with error code: -1\n  (Incorrect Parameters)";
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(s.Fail(), kUntestedFail);
  EXPECT_FALSE(s.HasPass());
  // Before the configuration is read the caller log is off and the sysop's
  // name unknown, but the error is mailed all the same, to the name SETUP
  // gives the sysop.
  EXPECT_EQ(s.CallerLog(), callerLog);
  std::vector<host_node::Message> m = s.Mail();
  ASSERT_EQ(m.size(), mail + 1);
  EXPECT_EQ(m.back().to, "SYSOP");
  EXPECT_NE(m.back().body.find("Kestrune reported the following error condition:\n\n"),
            std::string::npos);
  EXPECT_NE(m.back().body.find(message), std::string::npos) << m.back().body;
  const std::string log = s.OwnLog();
  EXPECT_EQ(Count(log, "     Processing "), 1u) << log;
  EXPECT_NE(log.find("     Processing \r\n  " + Dos(message) + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(r.received, "");
}

TEST(E2eUpload, AMissingDearchiverIsAnInternalErrorThatRejects) {
  Stage s;
  s.Set("dearchiver", "nosuchunzip", "ZIP");
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  const std::string message =
      "Kestrune failed with error code: -25\n  (Invalid execute external process attempt)";
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(s.Fail(), kUntestedFail);
  EXPECT_FALSE(s.HasPass());
  // The runner's own entry first, then the driver's.
  const std::string log = s.OwnLog();
  const size_t cannot = log.find("     Processing FOO.ZIP\r\n  Cannot find nosuchunzip in path\r\n");
  const size_t failed = log.find("     Processing FOO.ZIP\r\n  " + Dos(message) + "\r\n");
  EXPECT_NE(cannot, std::string::npos) << log;
  EXPECT_NE(failed, std::string::npos) << log;
  EXPECT_LT(cannot, failed);
  EXPECT_EQ(s.CallerLog(), callerLog + CallerLine("Cannot find nosuchunzip in path\n") +
                               CallerLine(message) +
                               CallerLine("Kestrune> Upload could not be tested"));
  std::vector<host_node::Message> m = s.Mail();
  ASSERT_EQ(m.size(), mail + 3);  // two to the sysop, the caller's notice
  EXPECT_EQ(m[mail].to, "SYSOP");
  EXPECT_NE(m[mail].body.find("Cannot find nosuchunzip in path"), std::string::npos);
  EXPECT_NE(m[mail + 1].body.find(message), std::string::npos) << m[mail + 1].body;
  // The typed description takes the reason.
  EXPECT_EQ(s.ReadDescription(), ListingHead("FOO.ZIP", 1234, "03-07-95") +
                                     "Typed by the caller\r\n" + e2e::kPrefix +
                                     "Kestrune> Upload could not be tested\r\n");
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

// More of the error path, one cause each. Errors found before the
// configuration is read are mailed to a sysop whose name is not known yet
// and do not reach the caller log; later ones do both.
enum class Known { BeforeConfiguration, AfterConfiguration, NoHostConfiguration };

struct ErrorCase {
  const char* name;
  std::function<void(Stage&)> prepare;
  std::vector<std::string> args;
  std::string message;
  Known known;
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class E2eErrorPath : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(E2eErrorPath, TheUploadIsRejectedUntestedAndTheErrorReported) {
  const ErrorCase& c = GetParam();
  Stage s;
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);
  c.prepare(s);
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute(c.args);

  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(s.Fail(), kUntestedFail);
  EXPECT_FALSE(s.HasPass());
  const std::string log = s.OwnLog();
  EXPECT_EQ(Count(log, "     Processing "), 1u) << log;
  EXPECT_NE(log.find("\r\n  " + Dos(c.message) + "\r\n"), std::string::npos) << log;
  if (c.known == Known::AfterConfiguration) {
    EXPECT_EQ(s.CallerLog(), callerLog + CallerLine(c.message) +
                                 CallerLine("Kestrune> Upload could not be tested"));
  } else {
    EXPECT_EQ(s.CallerLog(), callerLog);
  }
  if (c.known == Known::NoHostConfiguration) {
    EXPECT_EQ(s.Mail().size(), mail);
  } else {
    // The sysop's mail (before the configuration, to the name SETUP gives
    // the sysop) and, once the configuration is read, the caller's notice
    // of the rejection.
    std::vector<host_node::Message> m = s.Mail();
    ASSERT_EQ(m.size(), mail + (c.known == Known::AfterConfiguration ? 2 : 1));
    EXPECT_EQ(m[mail].to, "SYSOP");
    EXPECT_NE(m[mail].body.find(c.message), std::string::npos) << m[mail].body;
  }
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

const std::vector<std::string> kUpload = {"FOO.ZIP", "UPLOAD", "DESC.TXT"};

INSTANTIATE_TEST_SUITE_P(
    Causes, E2eErrorPath,
    ::testing::Values(
        ErrorCase{"UploadWithoutDescriptionFile", [](Stage&) {}, {"FOO.ZIP", "UPLOAD"},
                  "Kestrune failed with error code: -1\n  (Incorrect Parameters)",
                  Known::BeforeConfiguration},
        ErrorCase{"NoPcboardSys", [](Stage& s) { std::filesystem::remove(s.node.pcboardSys); }, kUpload,
                  "Kestrune failed with error code: -2\n  (Cannot access PCBOARD.SYS)",
                  Known::BeforeConfiguration},
        ErrorCase{"NoPcboardDat", [](Stage& s) { std::filesystem::remove(s.node.pcboardDat); }, kUpload,
                  "Kestrune failed with error code: -3\n  (Cannot access PCBOARD.DAT)",
                  Known::NoHostConfiguration},
        ErrorCase{"NoConfiguration", [](Stage& s) { std::filesystem::remove(s.tester + "/KESTRUNE.INI"); },
                  kUpload, "Kestrune failed with error code: -4\n  (Cannot access KESTRUNE.INI)",
                  Known::BeforeConfiguration},
        ErrorCase{"NoScreenFile", [](Stage& s) { std::filesystem::remove(s.tester + "/KESTRUNE.SCR"); },
                  kUpload, "Kestrune failed with error code: -6\n  (Cannot access specified .SCR file)",
                  Known::AfterConfiguration},
        ErrorCase{"NoDescriptionFile", [](Stage& s) { std::filesystem::remove(s.node.dir + "/DESC.TXT"); },
                  kUpload, "Kestrune failed with error code: -7\n  (Cannot open description file)",
                  Known::AfterConfiguration},
        ErrorCase{"NoSuchUpload", [](Stage&) {}, {"NOSUCH.ZIP", "UPLOAD", "DESC.TXT"},
                  "Kestrune failed with error code: -13\n  (File to test does not exist)",
                  Known::BeforeConfiguration},
        ErrorCase{"NoKeywordList", [](Stage& s) { std::filesystem::remove(s.tester + "/KEYWORDS.PCB"); },
                  kUpload, "Kestrune failed with error code: -28\n  (Cannot access keys file)",
                  Known::AfterConfiguration}),
    [](const auto& info) { return std::string(info.param.name); });

// A scanner that fails (clamscan without a usable database exits 2) has not
// tested the upload: it is rejected with a reason the caller reads, and the
// scanner's own entry is logged and mailed to the sysop.
TEST(E2eUpload, AFailingScannerRejectsTheUpload) {
  Stage s;
  ASSERT_EQ(kestrune::ProfileWriteList(s.tester + "/KESTRUNE.INI", "clamscan", {"Parms"},
                                       {"-r --no-summary -d NOSUCH.NDB"}),
            kestrune::ProfileResult::kDone);
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_FALSE(s.HasPass()) << s.Pass();
  EXPECT_EQ(s.Fail(), "\r\n\rKestrune> Upload could not be tested");
  EXPECT_NE(s.ReadDescription().find("| Kestrune> Upload could not be tested\r\n"),
            std::string::npos)
      << s.ReadDescription();
  const std::string log = s.OwnLog();
  EXPECT_EQ(Count(log, "     Processing FOO.ZIP\r\n"), 1u) << log;
  EXPECT_NE(log.find("     Processing FOO.ZIP\r\n  clamscan returned 2\r\n"), std::string::npos) << log;
  EXPECT_EQ(s.CallerLog(), callerLog + CallerLine("clamscan returned 2\n") +
                               CallerLine("Kestrune> Upload could not be tested"));
  std::vector<host_node::Message> m = s.Mail();
  ASSERT_GT(m.size(), mail);
  bool sysopTold = false;
  for (size_t i = mail; i < m.size(); ++i)
    if (m[i].to == "SYSOP" && m[i].body.find("clamscan returned 2") != std::string::npos)
      sysopTold = true;
  EXPECT_TRUE(sysopTold);
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

// The duplicate checker: DUBRASK.EXE in the tester directory leaves its
// verdict in DUBRASK.RES in the node directory; a privileged caller can be
// exempt from it.
struct DuplicateCase {
  const char* name;
  bool privileged;
  int exitCode;
  friend void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << c.name; }
};

class E2eDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(E2eDuplicates, TheCheckersVerdictAndThePrivilegedCaller) {
  Stage s;
  s.Set("Plugins", "Dubrask");
  s.Set("Privilege", "Yes");
  s.Set("PrivNoDupe", "Yes");
  testing_support::WriteFile(s.node.dir + "/PRIVILEG.PCB",
                             GetParam().privileged ? "; the sysop's friends\r\njohn caller\r\n"
                                                   : "; the sysop's friends\r\nJANE OTHER\r\n");
  const std::string checker = s.tester + "/DUBRASK.EXE";
  testing_support::WriteFile(checker,
                             "#!/bin/sh\necho \"DUBRASK.EXE $@\"\n"
                             "echo 'Failed: 2 of 2 files are on the system' >DUBRASK.RES\nexit 0\n");
  ASSERT_EQ(Shell("chmod 755 '" + checker + "'"), 0);
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  // The checker ran once, given the upload, in both cases (it tells so on
  // its screen, which is in the output: it may write only DUBRASK.RES).
  std::vector<std::string> runs;
  for (const std::string& line : Lines(r.output))
    if (line.rfind("DUBRASK.EXE ", 0) == 0) runs.push_back(line.substr(12));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].rfind("-f", 0), 0u) << runs[0];
  EXPECT_NE(runs[0].find("FOO.ZIP"), std::string::npos) << runs[0];
  if (GetParam().exitCode == 1) {
    ExpectRejected(s, r, "Kestrune> Too many duplicate files",
                   "\nYour upload contained too many files which are already on this BBS.\n"
                   "The upload will be held for further evaluation by the sysop.\n",
                   callerLog, mail);
  } else {
    EXPECT_EQ(r.exitCode, 0) << r.output << s.OwnLog();
    EXPECT_EQ(s.Pass(), "\r\n\r");
    EXPECT_EQ(s.ReadDescription(), GoodDescription());
    EXPECT_EQ(s.CallerLog(), callerLog);
  }
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

INSTANTIATE_TEST_SUITE_P(Callers, E2eDuplicates,
                         ::testing::Values(DuplicateCase{"Ordinary", false, 1},
                                           DuplicateCase{"PrivilegedIsExempt", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(E2eUpload, ATrashcanNameIsRejected) {
  host_node::NodeSettings settings;
  settings.graphics = false;
  Stage s(settings);
  testing_support::WriteFile(s.tester + "/TRASHCAN.PCB", "; unwanted\r\nF?O.ZIP  old junk\r\n");
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);
  const std::string callerLog = s.CallerLog();
  const size_t mail = s.Mail().size();

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  ExpectRejected(s, r, "Kestrune> TRASHCAN.PCB rejected filename!", "", callerLog, mail);
  EXPECT_NE(r.received.find("\r\nTRASHCAN.PCB lists FOO.ZIP as unacceptable"), std::string::npos)
      << r.received;
  // The check comes after the import.
  EXPECT_EQ(Lines(s.ReadDescription())[0], ListingHead("FOO.ZIP", 1234, "03-07-95") + "Kestrune end-to-end demo");
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

// With a RAM disk the work directory is R:\KESTWnnn, on the drive that
// KESTRUNE_DRIVE_R names.
TEST(E2eUpload, TheWorkDirectoryOnARamDisk) {
  Stage s;
  const std::string ram = s.scratch / "ram";
  std::filesystem::create_directories(ram);
  s.Set("RAMDisk", "R");
  // The scanner tells what it saw on its screen (the output has each
  // child's screen): it may write only in the work tree.
  s.UseScanner("SEEDIR", "echo \"scanned $1\"\nls \"$1\"\nexit 0\n", 1);
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"}, "2025-06-15", {{"KESTRUNE_DRIVE_R", ram}});

  EXPECT_EQ(r.exitCode, 0) << r.output << s.OwnLog();
  EXPECT_EQ(s.Pass(), "\r\n\r");
  EXPECT_EQ(s.ReadDescription(), GoodDescription());
  const std::string& scanned = r.output;
  EXPECT_NE(scanned.find("scanned " + ram + "/KESTW001"), std::string::npos) << scanned;
  EXPECT_NE(scanned.find("README.TXT"), std::string::npos) << scanned;
  EXPECT_TRUE(std::filesystem::is_empty(ram));
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());
}

}  // namespace
