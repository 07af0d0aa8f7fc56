// The built tester run as the host runs it, for the checks made on an
// upload's contents: the description import, the statistics and the age
// test, the GIF check, the trashcan and keyword lists, the virus scanner
// (the real clamscan with the shipped EICAR.NDB), the duplicate checker, and
// uploads that a fault in a test or a change must never let through.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/installed_tester.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::InstalledTester;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::Shell;
using testing_support::WriteFile;

const std::string kPrefix = "                               | ";

struct File {
  std::string name, data, date;  // date: YYYY-MM-DD (noon)
};

// A ZIP upload made with Info-ZIP from files with the given dates.
void MakeZip(const std::string& path, const std::vector<File>& files) {
  testing_support::ScratchDir src;
  std::string names;
  for (const File& f : files) {
    WriteFile(src / f.name, f.data);
    ASSERT_EQ(Shell("touch -d '" + f.date + " 12:00' " + src / f.name), 0);
    names += " " + f.name;
  }
  ASSERT_EQ(Shell("cd " + src.path() + " && zip -q -X " + path + names), 0);
}

std::string FromDos(const std::string& raw) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

struct Upload {
  explicit Upload(const std::string& name = "UPLOAD.ZIP") : file(name) {
    // The host's head: name in 13 columns, size in 8, two blanks, the date.
    head = name;
    head.resize(13, ' ');
    head += "    1234  03-07-95";
    desc = t.node.dir + "/DESC.TXT";
    WriteFile(desc, head + "  A caller's description\r\n");
  }
  int Run(const char* mode = "UPLOAD") { return t.Run({file, mode, "DESC.TXT"}); }
  std::string Description() const { return FromDos(ReadFile(desc)); }
  InstalledTester t;
  std::string file, head, desc;
};

const std::string kEicar = testing_support::Eicar();

TEST(ChecksProcess, DescriptionIsImportedFilteredAndCounted) {
  ScopedEnv today("KESTRUNE_TODAY", "1995-03-07");
  Upload u;
  MakeZip(u.t.node.dir + "/UPLOAD.ZIP",
          {{"FILE_ID.DIZ", "\x1b[1;33mSuper @X1Ftool|07 1.0\r\n\r\nFor everyone\r\n", "1995-03-01"},
           {"TOOL.EXE", "MZ tool", "1995-03-07"},
           {"OLD.TXT", "old notes", "1992-11-30"}});
  EXPECT_EQ(u.Run(), 0) << u.t.Output();
  EXPECT_EQ(u.t.Pass(), "\r\n\r") << u.t.Output() << u.t.OwnLog();
  // Blank lines dropped, codes removed, then the statistics line.
  EXPECT_EQ(u.Description(), u.head + "  Super tool 1.0\n" +
                                 kPrefix + "For everyone\n" + kPrefix +
                                 "Files: 3  New: 3-7-1995  \n");
  EXPECT_NE(u.t.Output().find("Description replaced with FILE_ID.DIZ"), std::string::npos)
      << u.t.Output();
}

TEST(ChecksProcess, TestRunLeavesTheDescriptionAlone) {
  Upload u;
  MakeZip(u.t.node.dir + "/UPLOAD.ZIP", {{"DESC.SDI", "From the SDI\r\n", "1999-01-01"}});
  const std::string before = ReadFile(u.desc);
  EXPECT_EQ(u.Run("TEST"), 0) << u.t.Output();
  EXPECT_EQ(ReadFile(u.desc), before);
}

TEST(ChecksProcess, OldArchiveFailsTheAgeTest) {
  ScopedEnv today("KESTRUNE_TODAY", "1995-03-07");
  Upload u;
  u.t.SetIni("AgeLimit=", "AgeLimit=12");
  u.t.SetIni("DatePercent=", "DatePercent=50");
  MakeZip(u.t.node.dir + "/UPLOAD.ZIP",
          {{"A.TXT", "a", "1990-01-01"}, {"B.TXT", "b", "1993-06-01"}, {"C.TXT", "c", "1995-01-01"}});
  EXPECT_EQ(u.Run(), 1) << u.t.Output();
  EXPECT_EQ(u.t.Fail(), "\r\n\r");
  const std::string description = u.Description();
  EXPECT_NE(description.find(kPrefix + "Files: 3  New: 1-1-1995  \n"), std::string::npos)
      << description;
  EXPECT_NE(description.find(kPrefix + "Kestrune> Archive too old!\n"), std::string::npos);
  EXPECT_NE(u.t.Output().find("Check date (after 3-7-1994):  33%"), std::string::npos)
      << u.t.Output();
}

TEST(ChecksProcess, VirusIsFoundByClamscan) {
  Upload u;
  MakeZip(u.t.node.dir + "/UPLOAD.ZIP",
          {{"FILE_ID.DIZ", "A harmless test file\r\n", "2020-01-01"},
           {"EICAR.COM", kEicar, "2020-01-01"}});
  const size_t mails = u.t.Mail().size();
  EXPECT_EQ(u.Run(), 1) << u.t.Output();
  EXPECT_EQ(u.t.Fail(),
            "\r\n\r\r\nYour upload failed virus scanning!  Though this does not positively mean\r\n"
            "it contains a virus, it is likely.  Please check your file and your\r\n"
            "system carefully.  The sysop will examine your upload further.\r\n");
  EXPECT_NE(u.Description().find(kPrefix + "Kestrune> POSSIBLE VIRUS INFECTION!!\n"),
            std::string::npos);
  // The sysop's virus mail, then the uploader's notice.
  auto mail = u.t.Mail();
  ASSERT_EQ(mail.size(), mails + 2);
  EXPECT_EQ(mail[mails].to, "SYSOP");
  EXPECT_EQ(mail[mails].body.substr(0, 38), "UPLOAD.ZIP did not pass virus testing.");
  EXPECT_NE(u.t.CallerLog().find("Kestrune> POSSIBLE VIRUS INFECTION!!"), std::string::npos);
  // The upload itself is left where it was.
  EXPECT_TRUE(testing_support::Exists(u.t.node.dir + "/UPLOAD.ZIP"));
}

// A small file system of its own (tmpfs) with few inodes, unmounted at the
// end; only where the test may mount (root).
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const char* options) : dir_(dir) {
    std::filesystem::create_directories(dir);
    mounted_ = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// Contents that could not be tested are never let through, with a virus or
// without: each fault ends with PCBFAIL.TXT, a reason in the description
// file and PCBFAIL.TXT, and the cause in the own log.
TEST(ChecksProcess, UploadsThatCouldNotBeTestedAreRejected) {
  struct UploadKind {
    const char* what;
    std::vector<File> files;
  } uploads[] = {
      {"EICAR", {{"EICAR.COM", kEicar, "2020-01-01"}, {"README.TXT", "text", "2020-01-01"}}},
      {"clean", {{"README.TXT", "text", "2020-01-01"}}},
  };
  struct Fault {
    const char* what;
    // Sets the fault up; false when it cannot be made here (the reason in
    // *skip).
    std::function<bool(Upload&, std::unique_ptr<SmallDisk>&, std::string* skip)> make;
    std::string reason;  // in the description file and PCBFAIL.TXT
    std::string logged;  // in KESTRUNE.LOG
  };
  const std::vector<Fault> faults = {
      {"clamscan without its database (exit 2)",
       [](Upload& u, auto&, std::string*) {
         u.t.SetIni("Parms=", "Parms=-r -i -d ../kestrune/NOSUCH.NDB");
         return true;
       },
       "Kestrune> Upload could not be tested", "clamscan returned 2"},
      {"a full work disk",
       [](Upload& u, std::unique_ptr<SmallDisk>& disk, std::string* skip) {
         // Room for the lock file beside the work directory, none for the
         // work directory itself.
         const std::string dir = u.t.scratch / "workdisk";
         disk = std::make_unique<SmallDisk>(dir, "size=64k,nr_inodes=2");
         if (!disk->mounted()) {
           *skip = "mounting a small tmpfs needs root";
           return false;
         }
         u.t.SetIni("DataPath=", "DataPath=" + dir + "/WORK");
         return true;
       },
       "Kestrune> Upload could not be tested", "(Cannot make work directory)"},
  };
  std::string skipped;
  for (const Fault& f : faults) {
    for (const UploadKind& k : uploads) {
      SCOPED_TRACE(std::string(f.what) + ", " + k.what);
      Upload u;
      MakeZip(u.t.node.dir + "/UPLOAD.ZIP", k.files);
      std::unique_ptr<SmallDisk> disk;
      std::string skip;
      if (!f.make(u, disk, &skip)) {
        if (!skip.empty() && skipped.find(skip) == std::string::npos) skipped += skip + "; ";
        continue;
      }
      EXPECT_EQ(u.Run(), 1) << u.t.Output() << u.t.OwnLog();
      EXPECT_FALSE(testing_support::Exists(u.t.node.dir + "/PCBPASS.TXT")) << u.t.Pass();
      EXPECT_EQ(u.t.Fail().substr(0, 3), "\r\n\r");
      const std::string line = kPrefix + f.reason + "\n";
      const std::string description = u.Description();
      EXPECT_TRUE(description.size() >= line.size() &&
                  description.compare(description.size() - line.size(), line.size(), line) == 0)
          << description;
      EXPECT_EQ(u.t.Fail(), "\r\n\r" + f.reason);
      EXPECT_NE(u.t.OwnLog().find(f.logged), std::string::npos) << u.t.OwnLog();
      EXPECT_NE(u.t.CallerLog().find(f.reason), std::string::npos) << u.t.CallerLog();
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "not tried: " << skipped;
}

// A non-archive whose copy does not fit the work disk was never scanned: it
// is rejected, not let through as an internal error.
TEST(ChecksProcess, ANonArchiveThatDoesNotFitTheWorkDiskIsRejected) {
  Upload u("PICTURE.GIF");
  const std::string picture = u.t.node.dir + "/PICTURE.GIF";
  ASSERT_EQ(Shell("convert -size 640x480 plasma: -colors 256 GIF87:" + picture), 0);
  ASSERT_GT(std::filesystem::file_size(picture), 64u * 1024);
  const std::string dir = u.t.scratch / "workdisk";
  SmallDisk disk(dir, "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  u.t.SetIni("DataPath=", "DataPath=" + dir + "/WORK");
  EXPECT_EQ(u.Run(), 1) << u.t.Output() << u.t.OwnLog();
  EXPECT_FALSE(testing_support::Exists(u.t.node.dir + "/PCBPASS.TXT")) << u.t.Pass();
  EXPECT_EQ(u.t.Fail(), "\r\n\rKestrune> Upload could not be tested");
  EXPECT_NE(u.t.OwnLog().find("(Cannot open file to test)"), std::string::npos) << u.t.OwnLog();
  const std::string line = kPrefix + "Kestrune> Upload could not be tested\n";
  const std::string description = u.Description();
  EXPECT_TRUE(description.size() >= line.size() &&
              description.compare(description.size() - line.size(), line.size(), line) == 0)
      << description;
}

// An upload the tester cannot read is never let through: the dearchiver
// cannot open an archive, the GIF check cannot open a picture.
TEST(ChecksProcess, UploadsThatCannotBeReadAreRejected) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  struct Case {
    const char* upload;
    std::string reason;
  } cases[] = {
      {"UPLOAD.ZIP", "Kestrune> Invalid format"},
      {"PICTURE.GIF", "Kestrune> Upload could not be tested"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upload);
    Upload u(c.upload);
    const std::string path = u.t.node.dir + "/" + c.upload;
    if (std::string(c.upload).ends_with(".ZIP"))
      MakeZip(path, {{"EICAR.COM", kEicar, "2020-01-01"}});
    else
      WriteFile(path, std::string("GIF87a\x40\x01\xc8\x00\xf3\x00\x00", 13) +
                          std::string(48, '\0') + ",;");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(u.Run(), 1) << u.t.Output() << u.t.OwnLog();
    EXPECT_FALSE(testing_support::Exists(u.t.node.dir + "/PCBPASS.TXT")) << u.t.Pass();
    const std::string line = kPrefix + c.reason + "\n";
    const std::string description = u.Description();
    EXPECT_TRUE(description.size() >= line.size() &&
                description.compare(description.size() - line.size(), line.size(), line) == 0)
        << description;
  }
}

TEST(ChecksProcess, Pictures) {
  // The sample minimums are 320 by 200 with 16 colours.
  struct Case {
    std::string make, size;
    int status;
  } cases[] = {
      {"convert -size 640x480 plasma: -colors 256 GIF87:", "640x480", 0},
      {"convert -size 100x80 plasma: -colors 256 GIF:", "100x80", 1},
  };
  for (const Case& c : cases) {
    Upload u("PICTURE.GIF");
    const std::string picture = u.t.node.dir + "/PICTURE.GIF";
    ASSERT_EQ(Shell(c.make + picture), 0);
    const int colours = 1 << ((ReadFile(picture).at(10) & 7) + 1);
    std::string line = kPrefix + "[" + c.size + "x" + std::to_string(colours) + "]\n";
    if (c.status) line += kPrefix + "Kestrune> GIF resolution too low\n";
    EXPECT_EQ(u.Run(), c.status) << u.t.Output();
    EXPECT_EQ(u.Description(), u.head + "  A caller's description\n" + line);
  }
}

TEST(ChecksProcess, ListsRejectUploads) {
  struct Case {
    std::string list, text, reason;
  } cases[] = {
      {"TRASHCAN.PCB", "; unwanted\r\nUPLOAD.ZIP  a repost\r\n",
       "Kestrune> TRASHCAN.PCB rejected filename!"},
      {"KEYWORDS.PCB", "Forbidden: \"caller's\"\r\n", "Kestrune> \"caller's\" found in description"},
  };
  for (const Case& c : cases) {
    Upload u;
    WriteFile(u.t.tester + "/" + c.list, c.text);
    MakeZip(u.t.node.dir + "/UPLOAD.ZIP", {{"README.TXT", "text", "2020-01-01"}});
    EXPECT_EQ(u.Run(), 1) << u.t.Output();
    const std::string description = u.Description();
    EXPECT_EQ(description.substr(description.size() - c.reason.size() - 1), c.reason + "\n")
        << description;
  }
}

TEST(ChecksProcess, DuplicateChecker) {
  struct Case {
    const char* result;  // nullptr: Dubrask writes no result file
    int status;
    std::string verdict;
  } cases[] = {
      {"Passed", 0, "\r\n\r"},
      {"Failed", 1,
       "\r\n\r\r\nYour upload contained too many files which are already on this BBS.\r\n"
       "The upload will be held for further evaluation by the sysop.\r\n"},
      // No verdict from the checker: the upload was not tested.
      {nullptr, 1, "\r\n\rKestrune> Upload could not be tested"},
  };
  for (const Case& c : cases) {
    Upload u;
    u.t.SetIni("Plugins=", "Plugins=Dubrask");
    std::filesystem::copy_file(testing_support::TestProgram("fakedubrask"),
                               u.t.tester + "/DUBRASK.EXE");
    chmod((u.t.tester + "/DUBRASK.EXE").c_str(), 0755);
    ScopedEnv result("FAKEDUBRASK_RESULT", c.result);
    ScopedEnv exitF("FAKEDUBRASK_EXIT_F", "1");
    // A verdict of an earlier upload must not count.
    WriteFile(u.t.node.dir + "/DUBRASK.RES", "Passed\r\n");
    MakeZip(u.t.node.dir + "/UPLOAD.ZIP", {{"README.TXT", "text", "2020-01-01"}});
    EXPECT_EQ(u.Run(), c.status) << u.t.Output();
    EXPECT_EQ(c.status ? u.t.Fail() : u.t.Pass(), c.verdict);
    if (!c.result) {
      EXPECT_NE(u.t.OwnLog().find("Dubrask left no DUBRASK.RES"), std::string::npos);
    }
    // "-f" with the upload, then "-d" with the work directory (each told on
    // the checker's screen, which is in the output).
    const std::string calls = u.t.Output();
    const size_t f = calls.find("fakedubrask: -fUPLOAD.ZIP\n");
    EXPECT_NE(f, std::string::npos) << calls;
    EXPECT_NE(calls.find("fakedubrask: -d", f), std::string::npos) << calls;
  }
}

// Uploads that must be rejected, each for its own reason: a test that could
// not read them, a change that could not be made, or a list in another place
// must never let them through (several carry the EICAR test file).
TEST(ChecksProcess, UploadsThatMustBeRejected) {
  const std::string virus = "Kestrune> POSSIBLE VIRUS INFECTION!!";
  struct Case {
    const char* what;
    std::string upload;
    std::function<void(Upload&)> prepare;
    std::string reason;
    std::function<void(Upload&)> after;  // further checks, or nullptr
  };
  const std::vector<Case> cases = {
      {"a GIF of 8 bytes", "PICTURE.GIF",
       [](Upload& u) { WriteFile(u.t.node.dir + "/PICTURE.GIF", std::string("GIF87a\x01\x02")); },
       "Kestrune> GIF did not pass integrity tests", nullptr},
      {"a forbidden word only in the archive's FILE_ID.DIZ", "UPLOAD.ZIP",
       [](Upload& u) {
         WriteFile(u.t.tester + "/KEYWORDS.PCB", "\"warez\"\r\n");
         MakeZip(u.t.node.dir + "/UPLOAD.ZIP",
                 {{"FILE_ID.DIZ", "Fresh 0-day WAREZ\r\n", "2020-01-01"},
                  {"README.TXT", "text", "2020-01-01"}});
       },
       "Kestrune> \"warez\" found in description",
       [](Upload& u) {
         // The archive's description never reached the listing.
         EXPECT_EQ(u.Description().find("WAREZ"), std::string::npos) << u.Description();
         EXPECT_EQ(u.Description().rfind(u.head + "  A caller's description\n", 0), 0u);
       }},
      {"a trashcan name that only the uploaded name matches", "UPLOAD.ARJ",
       [](Upload& u) {
         u.t.SetIni("ConvertToZip=", "ConvertToZip=Yes");
         WriteFile(u.t.tester + "/TRASHCAN.PCB", "UPLOAD.ARJ  posted too often\r\n");
         testing_support::MakeArchive("ARJ", u.t.node.dir + "/UPLOAD.ARJ",
                                      {{"README.TXT", "text"}});
       },
       "Kestrune> TRASHCAN.PCB rejected filename!",
       [](Upload& u) {
         // It was converted all the same.
         EXPECT_TRUE(testing_support::Exists(u.t.node.dir + "/UPLOAD.ZIP")) << u.t.OwnLog();
       }},
      {"DELETE.PCB listing every file of the archive", "UPLOAD.ZIP",
       [](Upload& u) {
         u.t.SetIni("DeleteFiles=", "DeleteFiles=Yes");
         WriteFile(u.t.tester + "/DELETE.PCB", "*.*\r\n");
         MakeZip(u.t.node.dir + "/UPLOAD.ZIP",
                 {{"EICAR.COM", kEicar, "2020-01-01"}, {"README.TXT", "text", "2020-01-01"}});
       },
       virus,
       [](Upload& u) {
         // Nothing was removed: the upload is there as it came.
         EXPECT_EQ(Shell("unzip -l " + u.t.node.dir + "/UPLOAD.ZIP | grep -q EICAR.COM"), 0);
         EXPECT_NE(u.t.OwnLog().find("it would leave the archive without files"),
                   std::string::npos)
             << u.t.OwnLog();
       }},
      {"a comment change that fails", "UPLOAD.ARJ",
       [](Upload& u) {
         u.t.SetIni("Comment=", "Comment=Yes");
         u.t.SetIni("CommentFile=", "CommentFile=NOSUCH.TXT");
         testing_support::MakeArchive("ARJ", u.t.node.dir + "/UPLOAD.ARJ",
                                      {{"EICAR.COM", kEicar}, {"README.TXT", "text"}});
       },
       virus,
       [](Upload& u) {
         EXPECT_NE(u.t.OwnLog().find("arj returned"), std::string::npos) << u.t.OwnLog();
       }},
      {"privileged callers with no list anywhere", "UPLOAD.ZIP",
       [](Upload& u) {
         u.t.SetIni("Privilege=", "Privilege=Yes");
         std::filesystem::remove(u.t.tester + "/PRIVILEG.PCB");
         MakeZip(u.t.node.dir + "/UPLOAD.ZIP", {{"EICAR.COM", kEicar, "2020-01-01"}});
       },
       virus, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Upload u(c.upload);
    c.prepare(u);
    EXPECT_EQ(u.Run(), 1) << u.t.Output() << u.t.OwnLog();
    EXPECT_FALSE(testing_support::Exists(u.t.node.dir + "/PCBPASS.TXT")) << u.t.Pass();
    EXPECT_EQ(u.t.Fail().substr(0, 3), "\r\n\r");
    const std::string description = u.Description();
    const std::string line = kPrefix + c.reason + "\n";
    EXPECT_TRUE(description.size() >= line.size() &&
                description.compare(description.size() - line.size(), line.size(), line) == 0)
        << description;
    if (c.after) c.after(u);
  }
}

// With StripANSI nothing of a terminal's control codes reaches the listing:
// no escape sequence of any kind and no control character.
TEST(ChecksProcess, ImportedDescriptionHoldsNoControlCodes) {
  Upload u;
  MakeZip(u.t.node.dir + "/UPLOAD.ZIP",
          {{"FILE_ID.DIZ",
            "\x1b" "EFake\x1b[2J line\r\nBell\x07 and \x1b]0;title\x07tab\there\r\n"
            "Over\rwrite\x1b" "c\x1b\r\n",
            "2020-01-01"}});
  EXPECT_EQ(u.Run(), 0) << u.t.Output();
  const std::string description = u.Description();
  EXPECT_EQ(description, u.head + "  Fake line\n" + kPrefix + "Bell and tabhere\n" + kPrefix +
                             "Overwrite\n" + kPrefix + "Files: 1  New: 1-1-2020  \n");
  for (char ch : ReadFile(u.desc))
    if (ch != '\r' && ch != '\n') EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << description;
}

}  // namespace
