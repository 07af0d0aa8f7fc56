// OFFLINE and REFRESH runs and the conversion of an upload to ZIP, through the
// built tester in a generated node with the sample configuration and the real
// archivers; the results checked with the archivers' own listings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/installed_tester.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveEntry;
using testing_support::Exists;
using testing_support::Lines;
using testing_support::InstalledTester;
using testing_support::MakeArchive;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::Shell;
using testing_support::WriteFile;

const std::string kPrefix = "                               | ";

const std::vector<ArchiveEntry> kFiles = {
    {"README.TXT", "A sample upload.\r\n"},
    {"FILE_ID.DIZ", "Posted by the sysop\r\n"},
};

// The file's listing lines as they must stand in a listing file: a head of
// name, size and date, then continuation lines, none longer than 78.
void ExpectListingOf(const std::string& lines, const std::string& name, const std::string& path) {
  std::vector<std::string> l = Lines(lines);
  ASSERT_FALSE(l.empty());
  std::string head = name;
  head.resize(13, ' ');
  char size[16];
  std::snprintf(size, sizeof size, "%8llu", static_cast<unsigned long long>(fs::file_size(path)));
  EXPECT_EQ(l[0].substr(0, 21), head + size) << lines;
  EXPECT_EQ(l[0].substr(21, 2), "  ") << lines;
  EXPECT_EQ(l[0].substr(31, 2), "  ") << lines;
  for (size_t i = 1; i < l.size(); ++i) EXPECT_EQ(l[i].substr(0, 33), kPrefix) << lines;
  for (const std::string& line : l) EXPECT_LE(line.size(), 78u) << line;
  EXPECT_EQ(lines.back(), '\n');
}

// These runs are about posting and conversion: no virus scanner.
void WithoutScanner(InstalledTester& t) { t.SetIni("Virus=", "; no virus scanner here"); }

std::string Output(const std::string& command, const std::string& dir) {
  std::string out = dir + "/tool-output.txt";
  Shell(command + " >" + out + " 2>&1");
  return ReadFile(out);
}

TEST(PostingProcess, OfflinePassingAndFailingFiles) {
  InstalledTester t;
  WithoutScanner(t);
  const std::string offline = t.scratch / "offline";
  MakeArchive("ZIP", offline + "/GOOD.ZIP", kFiles);
  WriteFile(offline + "/STRANGE.XYZ", "no archive of any kind");

  EXPECT_EQ(t.Run({offline + "/GOOD.ZIP", "OFFLINE"}), 0) << t.Output() << t.OwnLog();
  EXPECT_EQ(t.Pass(), "\r\n\r");
  // Copied to the public upload directory and listed with its description.
  ASSERT_TRUE(Exists(t.node.publicUploadDir + "/GOOD.ZIP"));
  EXPECT_EQ(ReadFile(t.node.publicUploadDir + "/GOOD.ZIP"), ReadFile(offline + "/GOOD.ZIP"));
  std::string listing = ReadFile(t.node.publicListing);
  ExpectListingOf(listing, "GOOD.ZIP", offline + "/GOOD.ZIP");
  EXPECT_EQ(Lines(listing)[0].substr(33), "Posted by the sysop") << listing;
  EXPECT_EQ(ReadFile(t.node.privateListing), "");
  // The description file of an OFFLINE run is gone; the file stays.
  EXPECT_FALSE(Exists(t.node.dir + "/TEMPPCB.DSC"));
  EXPECT_TRUE(Exists(offline + "/GOOD.ZIP"));

  EXPECT_EQ(t.Run({offline + "/STRANGE.XYZ", "OFFLINE"}), 1) << t.Output() << t.OwnLog();
  EXPECT_TRUE(Exists(t.node.dir + "/PCBFAIL.TXT"));
  ASSERT_TRUE(Exists(t.node.privateUploadDir + "/STRANGE.XYZ"));
  std::string priv = ReadFile(t.node.privateListing);
  ExpectListingOf(priv, "STRANGE.XYZ", offline + "/STRANGE.XYZ");
  std::vector<std::string> lines = Lines(priv);
  EXPECT_EQ(lines[0].substr(33), "Kestrune offline upload (no FILE_ID.DIZ)") << priv;
  EXPECT_EQ(lines.back(), kPrefix + "Kestrune> Invalid format") << priv;
  // The public listing only ever grows, and did not here.
  EXPECT_EQ(ReadFile(t.node.publicListing), listing);
}

// Files whose name is longer than 12 characters: the listing line's head is
// widened and whole (the date in full, two blanks), and the text after it
// holds nothing of the head, whether it is the placeholder or the archive's
// own description.
TEST(PostingProcess, LongNamesKeepTheirHeadWholeAndOutOfTheText) {
  InstalledTester t;
  WithoutScanner(t);
  const std::string offline = t.scratch / "offline";
  MakeArchive("ZIP", offline + "/A-LONGER-NAME.ZIP", kFiles);
  WriteFile(offline + "/STRANGE-THING.XYZ", "no archive of any kind");

  EXPECT_EQ(t.Run({offline + "/A-LONGER-NAME.ZIP", "OFFLINE"}), 0) << t.Output() << t.OwnLog();
  EXPECT_EQ(t.Run({offline + "/STRANGE-THING.XYZ", "OFFLINE"}), 1) << t.Output() << t.OwnLog();
  for (const auto& [listing, name, text] :
       {std::tuple{t.node.publicListing, std::string("A-LONGER-NAME.ZIP"),
                   std::string("Posted by the sysop")},
        std::tuple{t.node.privateListing, std::string("STRANGE-THING.XYZ"),
                   std::string("Kestrune offline upload (no FILE_ID.DIZ)")}}) {
    const std::string first = Lines(ReadFile(listing)).at(0);
    const std::string path = offline + "/" + name;
    char head[96];
    std::snprintf(head, sizeof head, "%s%8llu  ", name.c_str(),
                  static_cast<unsigned long long>(fs::file_size(path)));
    ASSERT_EQ(first.substr(0, std::strlen(head)), head) << first;
    // The date, two blanks, then the text.
    const std::string rest = first.substr(std::strlen(head));
    ASSERT_GE(rest.size(), 10u) << first;
    EXPECT_EQ(rest[2], '-') << first;
    EXPECT_EQ(rest[5], '-') << first;
    EXPECT_EQ(rest.substr(8), "  " + text) << first;
  }
}

// A pattern that matches one file posts that file under its own name.
TEST(PostingProcess, APatternOfOneMatchPostsTheFileItMatched) {
  InstalledTester t;
  WithoutScanner(t);
  const std::string offline = t.scratch / "offline";
  MakeArchive("ZIP", offline + "/GOOD.ZIP", kFiles);
  WriteFile(offline + "/STRANGE.XYZ", "no archive of any kind");

  EXPECT_EQ(t.Run({offline + "/G*.ZIP", "OFFLINE"}), 0) << t.Output() << t.OwnLog();
  EXPECT_EQ(t.Pass(), "\r\n\r");
  EXPECT_NE(t.Output().find("Verify GOOD.ZIP type:"), std::string::npos) << t.Output();
  // A non-archive is tested, not taken for a file that cannot be opened.
  EXPECT_EQ(t.Run({offline + "/S*.XYZ", "OFFLINE"}), 1) << t.Output() << t.OwnLog();
  EXPECT_EQ(t.OwnLog(), "");
  EXPECT_EQ(Lines(ReadFile(t.node.privateListing)).back(), kPrefix + "Kestrune> Invalid format");

  for (const auto& [dir, name] : {std::pair{t.node.publicUploadDir, "GOOD.ZIP"},
                                  std::pair{t.node.privateUploadDir, "STRANGE.XYZ"}}) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
  }
}

TEST(PostingProcess, RefreshTestsAndListsTheUnlistedFiles) {
  InstalledTester t;
  WithoutScanner(t);
  const std::string dir = t.node.publicUploadDir;
  MakeArchive("ZIP", dir + "/OLD.ZIP", kFiles);
  MakeArchive("ZIP", dir + "/NEW.ZIP", kFiles);
  WriteFile(dir + "/BAD.XYZ", "no archive of any kind");
  const std::string listed = "OLD.ZIP          100  01-01-94  Listed long ago\r\n";
  WriteFile(t.node.publicListing, listed);

  // BAD.XYZ fails and NEW.ZIP, the last file, passes.
  EXPECT_EQ(t.Run({"REFRESH"}), 0) << t.Output() << t.OwnLog();
  EXPECT_EQ(t.Pass(), "\r\n\r");

  std::string listing = ReadFile(t.node.publicListing);
  ASSERT_EQ(listing.substr(0, listed.size()), listed);
  ExpectListingOf(listing.substr(listed.size()), "NEW.ZIP", dir + "/NEW.ZIP");
  EXPECT_EQ(Lines(listing)[1].substr(33), "Posted by the sysop") << listing;
  // The failed file went to the private side; the public directory keeps
  // its files untouched.
  std::string priv = ReadFile(t.node.privateListing);
  ExpectListingOf(priv, "BAD.XYZ", dir + "/BAD.XYZ");
  EXPECT_EQ(Lines(priv).back(), kPrefix + "Kestrune> Invalid format") << priv;
  EXPECT_TRUE(Exists(t.node.privateUploadDir + "/BAD.XYZ"));
  for (const char* name : {"OLD.ZIP", "NEW.ZIP", "BAD.XYZ"}) EXPECT_TRUE(Exists(dir + "/" + name));

  // A second REFRESH finds NEW.ZIP in the public listing and BAD.XYZ in the
  // private one: a failing file is tested and posted once.
  EXPECT_EQ(t.Run({"REFRESH"}), 0) << t.Output() << t.OwnLog();
  EXPECT_EQ(t.Pass(), "\r\n\r");
  EXPECT_EQ(ReadFile(t.node.publicListing), listing);
  EXPECT_EQ(ReadFile(t.node.privateListing), priv);
  EXPECT_EQ(t.Output().find("Verify "), std::string::npos) << t.Output();
}

// How often a listing names a file: the lines that begin with the name and a
// blank.
int TimesListed(const std::string& listing, const std::string& name) {
  int n = 0;
  for (const std::string& line : Lines(listing))
    if (line.rfind(name + " ", 0) == 0) ++n;
  return n;
}

// An internal error on one file of a REFRESH run (here the keyword list is
// missing, which stops every archive) is logged, and the files after it are
// still tested and posted; the file itself stays unposted for the next run.
TEST(PostingProcess, RefreshGoesOnAfterAnInternalError) {
  InstalledTester t;
  WithoutScanner(t);
  std::filesystem::remove(t.tester + "/KEYWORDS.PCB");
  const std::string dir = t.node.publicUploadDir;
  MakeArchive("ZIP", dir + "/A.ZIP", kFiles);
  WriteFile(dir + "/C.XYZ", "no archive of any kind");

  // C.XYZ, the last file, fails.
  EXPECT_EQ(t.Run({"REFRESH"}), 1) << t.Output() << t.OwnLog();
  EXPECT_TRUE(Exists(t.node.dir + "/PCBFAIL.TXT"));
  EXPECT_FALSE(Exists(t.node.dir + "/PCBPASS.TXT"));
  EXPECT_NE(t.OwnLog().find("Kestrune failed with error code: -28\r\n  (Cannot access keys file)"),
            std::string::npos)
      << t.OwnLog();
  EXPECT_EQ(TimesListed(ReadFile(t.node.publicListing), "A.ZIP"), 0);
  EXPECT_EQ(TimesListed(ReadFile(t.node.privateListing), "A.ZIP"), 0);
  EXPECT_EQ(TimesListed(ReadFile(t.node.privateListing), "C.XYZ"), 1);
  EXPECT_TRUE(Exists(t.node.privateUploadDir + "/C.XYZ"));

  // Now the archive is the last file tested (C.XYZ is listed): it was not
  // tested through, so it is rejected and posted as such; the error is
  // logged once.
  std::filesystem::remove(t.tester + "/KESTRUNE.LOG");
  EXPECT_EQ(t.Run({"REFRESH"}), 1) << t.Output() << t.OwnLog();
  EXPECT_EQ(ReadFile(t.node.dir + "/PCBFAIL.TXT"), "\r\n\rKestrune> Upload could not be tested");
  EXPECT_FALSE(Exists(t.node.dir + "/PCBPASS.TXT"));
  EXPECT_EQ(TimesListed(ReadFile(t.node.publicListing), "A.ZIP"), 0);
  EXPECT_EQ(TimesListed(ReadFile(t.node.privateListing), "A.ZIP"), 1);
  const std::string log = t.OwnLog();
  EXPECT_EQ(log.find("error code: -28"), log.rfind("error code: -28")) << log;
  EXPECT_NE(log.find("error code: -28"), std::string::npos) << log;
}

// Two REFRESH runs at once (the sysop's, and one started by an event) share
// the tester's work directory of node 000 and the conference's listings:
// they wait for each other, and each file is tested and posted once.
TEST(PostingProcess, TwoOverlappingRefreshRunsPostEachFileOnce) {
  InstalledTester t;
  WithoutScanner(t);
  // A dearchiver that takes its time, so that the runs overlap.
  t.SetIni("dearchiver=unzip", "dearchiver=fault_unpack");
  const std::string dir = t.node.publicUploadDir;
  const std::vector<std::string> names = {"A.ZIP", "B.ZIP", "C.ZIP"};
  for (const std::string& name : names) MakeArchive("ZIP", dir + "/" + name, kFiles);

  std::map<std::string, std::string> env(t.node.environment.begin(), t.node.environment.end());
  env["KESTRUNE_HOME"] = t.tester;
  env["KESTRUNE_COM1"] = t.scratch / "com1.txt";
  env["FAULT_UNPACK_END"] = "sleep:1";
  const char* path = std::getenv("PATH");
  env["PATH"] = testing_support::BinaryDir() + "/test-programs:" + (path ? path : "/usr/bin:/bin");
  std::vector<pid_t> runs;
  for (int i = 0; i < 2; ++i)
    runs.push_back(testing_support::StartTester(t.node.dir, {"REFRESH"}, env,
                                                t.scratch / ("out" + std::to_string(i)),
                                                t.scratch / ("err" + std::to_string(i))));
  for (pid_t pid : runs) {
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << ReadFile(t.scratch / "out0") << ReadFile(t.scratch / "out1") << t.OwnLog();
  }
  const std::string listing = ReadFile(t.node.publicListing);
  for (const std::string& name : names) EXPECT_EQ(TimesListed(listing, name), 1) << listing;
  EXPECT_EQ(ReadFile(t.node.privateListing), "");
  EXPECT_EQ(t.OwnLog(), "");
  // Neither run left its work directory or its lock file.
  for (const auto& e : fs::directory_iterator(t.tester))
    EXPECT_EQ(e.path().filename().string().rfind("WORK", 0), std::string::npos) << e.path();
}

// Host files that the sysop made links, into a directory of their own: the
// caller log, the own log, the listing and the description file are written
// where the links lead, and the links stay.
TEST(PostingProcess, HostFilesThroughLinksAreWrittenWhereTheyLead) {
  InstalledTester t;
  WithoutScanner(t);
  const std::string store = t.scratch / "store";
  fs::create_directories(store);
  auto linkTo = [&](const std::string& path, const std::string& name) {
    if (Exists(path)) fs::rename(path, store + "/" + name);
    else WriteFile(store + "/" + name, "");
    fs::create_symlink(store + "/" + name, path);
  };
  linkTo(t.node.callerLog, "CALLER.LOG");
  linkTo(t.node.publicListing, "PUBLIC.LST");
  linkTo(t.tester + "/KESTRUNE.LOG", "KESTRUNE.LOG");
  const std::string callerLog = ReadFile(store + "/CALLER.LOG");

  // An OFFLINE run posts through the listing's link.
  const std::string offline = t.scratch / "offline";
  MakeArchive("ZIP", offline + "/GOOD.ZIP", kFiles);
  EXPECT_EQ(t.Run({offline + "/GOOD.ZIP", "OFFLINE"}), 0) << t.Output() << t.OwnLog();
  EXPECT_EQ(TimesListed(ReadFile(store + "/PUBLIC.LST"), "GOOD.ZIP"), 1);

  // A failed upload: its reason goes into the description file through its
  // link, its caller-log line through the caller log's; a stale verdict that
  // cannot be deleted is logged through the own log's.
  WriteFile(t.node.dir + "/BAD.XYZ", "no archive of any kind");
  const std::string typed = "BAD.XYZ            22  03-07-95  The caller's text\r\n";
  WriteFile(store + "/DESC.TXT", typed);
  fs::create_symlink(store + "/DESC.TXT", t.node.dir + "/DESC.TXT");
  fs::remove(t.node.dir + "/PCBPASS.TXT");  // the OFFLINE run's
  ASSERT_EQ(mkdir((t.node.dir + "/PCBPASS.TXT").c_str(), 0755), 0);  // cannot be deleted
  EXPECT_EQ(t.Run({"BAD.XYZ", "UPLOAD", "DESC.TXT"}), 1) << t.Output() << t.OwnLog();
  EXPECT_TRUE(Exists(t.node.dir + "/PCBFAIL.TXT"));
  EXPECT_EQ(ReadFile(store + "/DESC.TXT"), typed + kPrefix + "Kestrune> Invalid format\r\n");
  EXPECT_NE(ReadFile(store + "/CALLER.LOG").find("Kestrune> Invalid format"), std::string::npos);
  EXPECT_EQ(ReadFile(store + "/CALLER.LOG").substr(0, callerLog.size()), callerLog);
  EXPECT_NE(ReadFile(store + "/KESTRUNE.LOG").find("Cannot delete the old PCBPASS.TXT"),
            std::string::npos)
      << ReadFile(store + "/KESTRUNE.LOG");
  for (const std::string& link : {t.node.callerLog, t.node.publicListing, t.tester + "/KESTRUNE.LOG",
                                  t.node.dir + "/DESC.TXT"})
    EXPECT_TRUE(fs::is_symlink(link)) << link << " is no longer a link";
}

// An ARJ upload with a subdirectory, backups at its top level and an old
// comment, converted to ZIP and then changed by the comment, add and remove
// steps with the ZIP entry's commands.
class ConversionProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    WithoutScanner(t_);
    t_.SetIni("ConvertToZip=", "ConvertToZip=Yes");
    t_.SetIni("Comment=", "Comment=Yes");
    t_.SetIni("AddFile=", "AddFile=Yes");
    t_.SetIni("AddFileFile=", "AddFileFile=ADDFILE.TXT");
    t_.SetIni("DeleteFiles=", "DeleteFiles=Yes");
    WriteFile(t_.tester + "/COMMENT.TXT", "Tested by Kestrune\r\n");
    WriteFile(t_.tester + "/ADDFILE.TXT", "Downloaded from the Kestrune BBS\r\n");
    WriteFile(t_.tester + "/DELETE.PCB", "; no backups\r\n\r\n*.BAK\r\n");
    MakeArchive("ARJ", upload_, tree_);
    WriteFile(t_.scratch / "old.txt", "Old comment\n");
    ASSERT_EQ(Shell("arj c " + upload_ + " -z" + (t_.scratch / "old.txt") + " >/dev/null"), 0);
    // The host's line for the upload: name, size and date, then the text.
    WriteFile(t_.node.dir + "/DESC.TXT",
              "FILE.ARJ          1234  03-07-95  The caller's description\r\n");
  }

  InstalledTester t_;
  const std::string upload_ = t_.node.dir + "/FILE.ARJ";
  const std::vector<ArchiveEntry> tree_ = {
      {"README.TXT", "Read me.\r\n"},
      {"FILE_ID.DIZ", "A converted upload\r\n"},
      {"OLD.BAK", "a backup\r\n"},
      {"SUB/INNER.TXT", "Inside a directory.\r\n"},
      {"SUB/KEEP.BAK", "not at the top level\r\n"},
  };
};

TEST_F(ConversionProcess, ArjUploadBecomesAChangedZip) {
  EXPECT_EQ(t_.Run({"FILE.ARJ", "UPLOAD", "DESC.TXT"}), 0) << t_.Output() << t_.OwnLog();
  EXPECT_EQ(t_.Pass(), "\r\n\r") << t_.OwnLog();
  EXPECT_FALSE(Exists(upload_));
  const std::string zip = t_.node.dir + "/FILE.ZIP";
  ASSERT_TRUE(Exists(zip));

  std::vector<std::string> names = Lines(Output("unzip -Z1 " + zip, t_.scratch.path()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ADDFILE.TXT", "FILE_ID.DIZ", "README.TXT", "SUB/",
                                             "SUB/INNER.TXT", "SUB/KEEP.BAK"}));
  std::string comment = Output("unzip -z " + zip, t_.scratch.path());
  EXPECT_NE(comment.find("Tested by Kestrune"), std::string::npos) << comment;
  EXPECT_EQ(comment.find("Old comment"), std::string::npos) << comment;

  // The description names the new file; nothing was posted.
  std::string desc = ReadFile(t_.node.dir + "/DESC.TXT");
  ExpectListingOf(desc, "FILE.ZIP", zip);
  EXPECT_EQ(Lines(desc)[0].substr(33), "A converted upload") << desc;
  EXPECT_EQ(ReadFile(t_.node.publicListing), "");
  EXPECT_EQ(ReadFile(t_.node.privateListing), "");
  EXPECT_TRUE(fs::is_empty(t_.node.publicUploadDir));
}

// A conversion that fails leaves the upload of its own type, and it is
// tested and changed as such: never let through untested.
TEST_F(ConversionProcess, FailingZipArchiverKeepsTheArjUpload) {
  // The ZIP entry's archiver exits with 3 and makes nothing.
  t_.SetIni("archiver=zipconv", "archiver=recordargs");
  testing_support::ArchiverPath path;  // the test programs
  ScopedEnv exitCode("RECORDARGS_EXIT", "3");
  EXPECT_EQ(t_.Run({"FILE.ARJ", "UPLOAD", "DESC.TXT"}), 0) << t_.Output();
  EXPECT_EQ(t_.Pass(), "\r\n\r") << t_.OwnLog();
  EXPECT_FALSE(Exists(t_.node.dir + "/FILE.ZIP"));
  EXPECT_NE(t_.OwnLog().find("recordargs returned 3"), std::string::npos) << t_.OwnLog();
  // Changed with the ARJ entry's commands; the description keeps its name.
  const std::string listing = Output("arj l " + upload_, t_.scratch.path());
  EXPECT_NE(listing.find("ADDFILE.TXT"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("OLD.BAK"), std::string::npos) << listing;
  EXPECT_EQ(Lines(ReadFile(t_.node.dir + "/DESC.TXT"))[0].substr(0, 9), "FILE.ARJ ");
}

}  // namespace
