// The per-file pipeline, with the sample configuration and the real
// archivers.
#include "tester/pipeline.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/clock.h"
#include "tester/result_code.h"
#include "tester/work_directory.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_support.h"
#include "tests/support/tester_fixture.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveEntry;
using testing_support::Exists;
using testing_support::MakeArchive;
using testing_support::Picture;
using testing_support::ReadFile;
using testing_support::SampleFiles;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WriteFile;

class TestFileTest : public testing_support::TesterFixture {
 protected:
  ResultCode Test(std::string file) {
    std::string work = FormWorkDirectory(*ctx_);
    ctx_->state.CurrentFileName = file;
    lastWork_ = work;
    return TestFile(*ctx_, file, work);
  }
  // The steps the run's record names for the last upload, with their
  // outcomes ("recognition=0 keywords=0 ...").
  std::string Steps() const {
    std::string steps;
    for (const CheckRecord& check : ctx_->record.checks)
      steps += (steps.empty() ? "" : " ") + check.name + "=" + std::to_string(check.code);
    return steps;
  }
  std::string lastWork_;
};

// The steps of an extracted archive before the embedded archives, all passed.
const std::string kFirstSteps =
    "recognition=0 keywords=0 comment=0 added file=0 removed files=0 ";

TEST_F(TestFileTest, AnArchivePassesAndLeavesNoWorkDirectory) {
  std::string work = tester_ + "/WORK001";
  // A leftover of an interrupted run, nested and read-only.
  WriteFile(work + "/old/deeper/x.txt", "x");
  chmod((work + "/old/deeper/x.txt").c_str(), 0444);
  for (const char* type : {"ZIP", "ARJ", "LZH", "7Z"}) {
    SCOPED_TRACE(type);
    std::string upload = std::string("GOOD.") + type;
    MakeArchive(type, upload, SampleFiles());
    EXPECT_EQ(Test(upload), 0) << OwnLog();
    EXPECT_EQ(lastWork_, work);
    EXPECT_FALSE(Exists(work));
    std::string label = "Verify " + upload + " type:";
    EXPECT_EQ(Row(8, 5).substr(0, label.size()), label);
    EXPECT_EQ(Row(8, 70), " OK");
  }
}

TEST_F(TestFileTest, NonArchives) {
  ctx_->config.ExtensionCount = 1;
  SetField(ctx_->config.Extension[0], "TXT");
  WriteFile("NOTES.TXT", "notes");
  EXPECT_EQ(Test("NOTES.TXT"), 2);
  EXPECT_EQ(Row(8, 70), " OK");
  EXPECT_FALSE(Exists(lastWork_));

  // Unrecognised without AnyFile: the copy stays until the next run.
  WriteFile("FILE.XYZ", "unknown");
  EXPECT_EQ(Test("FILE.XYZ"), 1);
  EXPECT_EQ(Row(8, 70), " FAILED");
  EXPECT_EQ(ReadFile(lastWork_ + "/FILE.XYZ"), "unknown");
  EXPECT_NE(Description().find("| Kestrune> Invalid format\r\n"), std::string::npos);
  // Given with a drive and no separator, the copy still has the file's name.
  ScopedEnv drive("KESTRUNE_DRIVE_D", scratch_.path().c_str());
  EXPECT_EQ(Test("D:FILE.XYZ"), 1);
  EXPECT_EQ(ReadFile(lastWork_ + "/FILE.XYZ"), "unknown");
  EXPECT_FALSE(Exists(lastWork_ + "/D:FILE.XYZ"));

  // The same in an ATTACH run passes as a non-archive.
  ctx_->state.AttachRun = true;
  ctx_->state.RunMode = ModeTestQuiet;
  EXPECT_EQ(Test("FILE.XYZ"), 2);
  EXPECT_FALSE(Exists(lastWork_));
}

TEST_F(TestFileTest, InternalErrorsLeaveNoWorkDirectory) {
  SetField(ctx_->config.Archivers[Index("ZIP")].dearchiver, "no-such-unzip");
  MakeArchive("ZIP", "FILE.ZIP", SampleFiles());
  EXPECT_EQ(Test("FILE.ZIP"), kErrorCannotExecute);
  EXPECT_FALSE(Exists(lastWork_));

  // A work directory that cannot be made.
  SetField(ctx_->config.DataPath, "/proc/no/such/place/WORK");
  std::string file = "FILE.ZIP", work = FormWorkDirectory(*ctx_);
  EXPECT_EQ(TestFile(*ctx_, file, work), kErrorMakeWorkDirectory);
}

// A leftover work directory that cannot be removed (here a mount point
// inside it) leaves no empty directory to test in: the upload is not
// tested, and the code for that rejects it, never the error path's pass.
TEST_F(TestFileTest, AWorkDirectoryThatCannotBeEmptiedRejectsTheUpload) {
  const std::string work = FormWorkDirectory(*ctx_);
  const std::string stuck = work + "/STUCK";
  fs::create_directories(stuck);
  if (geteuid() != 0 || mount("tmpfs", stuck.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{stuck};
  MakeArchive("ZIP", "FILE.ZIP", SampleFiles());
  WriteFile("NOTES.TXT", "notes");
  ctx_->config.AnyFile = true;
  for (const char* upload : {"FILE.ZIP", "NOTES.TXT"}) {
    SCOPED_TRACE(upload);
    const ResultCode r = Test(upload);
    EXPECT_EQ(r, kErrorMakeWorkDirectory);
    EXPECT_EQ(ResultCodeClass(r), ResultClass::kUntested);
  }
}

TEST_F(TestFileTest, AttachLetsAFailingEmbeddedArchiveThrough) {
  std::vector<ArchiveEntry> files = SampleFiles();
  files.push_back({"BROKEN.ZIP", "this is no zip file"});
  MakeArchive("ZIP", "OUTER.ZIP", files);
  EXPECT_EQ(Test("OUTER.ZIP"), 1);
  EXPECT_FALSE(Exists(lastWork_));
  ctx_->state.AttachRun = true;
  ctx_->state.RunMode = ModeTestQuiet;
  EXPECT_EQ(Test("OUTER.ZIP"), 0);
  EXPECT_FALSE(Exists(lastWork_));
  EXPECT_EQ(ctx_->state.NestingDepth, 0);
}

// The run's record, which board mode's report reads, names each step that
// ran with its outcome, in order; the sequence ends at a failure (for the
// failures an ATTACH run forgives see AttachStillScansWhatItLetsThrough).
TEST_F(TestFileTest, TheRecordNamesEachStepThatRan) {
  std::vector<ArchiveEntry> files = SampleFiles();
  files.push_back({"BROKEN.ZIP", "this is no zip file"});
  MakeArchive("ZIP", "OUTER.ZIP", files);
  MakeArchive("ZIP", "GOOD.ZIP", SampleFiles());
  WriteFile("NOTES.TXT", "notes");
  ctx_->config.ExtensionCount = 1;
  SetField(ctx_->config.Extension[0], "TXT");
  struct Case {
    const char* upload;
    ResultCode tested;
    std::string steps;
  };
  const Case cases[] = {
      {"GOOD.ZIP", kResultPass,
       kFirstSteps + "embedded archives=0 description=0 viruses=0 trashcan=0 duplicates=0"},
      {"OUTER.ZIP", kResultFail, kFirstSteps + "embedded archives=1"},
      {"NOTES.TXT", kResultNonArchive, "recognition=2 viruses=0 duplicates=0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.upload);
    EXPECT_EQ(Test(k.upload), k.tested) << OwnLog();
    EXPECT_EQ(Steps(), k.steps);
    EXPECT_EQ(ctx_->record.upload, k.upload);
    EXPECT_EQ(ctx_->record.testedCode, k.tested);
  }
}

// An attachment's embedded archives and age do not fail it, but the checks
// after them still run: a virus in the attachment, or one that the nested
// test of an embedded archive found, fails it as any other run.
TEST_F(TestFileTest, AttachStillScansWhatItLetsThrough) {
  const std::string scanner = tester_ + "/findvir";
  WriteFile(scanner, "#!/bin/sh\n[ -e \"$1/VIRUS.TXT\" ] && exit 1\nexit 0\n");
  chmod(scanner.c_str(), 0755);
  const std::string path = tester_ + ":" + std::getenv("PATH");
  ScopedEnv onPath("PATH", path.c_str());
  Configuration& c = ctx_->config;
  c.VirusCount = 1;
  SetField(c.Virus[0], "findvir");
  c.Level[0] = 1;
  ctx_->state.AttachRun = true;
  ctx_->state.RunMode = ModeTestQuiet;

  // The embedded archive carries the virus.
  MakeArchive("ZIP", scratch_ / "INNER.ZIP", {{"VIRUS.TXT", "flagged"}});
  std::vector<ArchiveEntry> carrier = SampleFiles();
  carrier.push_back({"INNER.ZIP", ReadFile(scratch_ / "INNER.ZIP")});
  MakeArchive("ZIP", "CARRIER.ZIP", carrier);
  ctx_->state.FailureReason.clear();
  EXPECT_EQ(Test("CARRIER.ZIP"), 1);
  EXPECT_NE(ctx_->state.FailureReason.find("failed virus scanning"), std::string::npos);
  EXPECT_EQ(Steps(), kFirstSteps + "embedded archives=1");
  EXPECT_EQ(ctx_->state.NestingDepth, 0);

  // A broken embedded archive and too old a content: let through, but the
  // attachment itself is still scanned.
  dos::LocalTime future;
  future.year = 2100;
  dos::SetClockForTesting(future);
  c.AgeLimit = 1;
  c.DatePercent = 100;
  for (bool infected : {false, true}) {
    SCOPED_TRACE(infected);
    std::vector<ArchiveEntry> files = SampleFiles();
    files.push_back({"BROKEN.ZIP", "this is no zip file"});
    if (infected) files.push_back({"VIRUS.TXT", "flagged"});
    fs::remove("OLD.ZIP");
    MakeArchive("ZIP", "OLD.ZIP", files);
    ctx_->state.FailureReason.clear();
    EXPECT_EQ(Test("OLD.ZIP"), infected ? 1 : 0) << OwnLog();
    EXPECT_EQ(Steps(), kFirstSteps + "embedded archives=0 description=1 " +
                           (infected ? "viruses=1" : "viruses=0 trashcan=0 duplicates=0"));
    EXPECT_FALSE(Exists(lastWork_));
  }
  dos::ResetClock();
}

// An archive may restore files and directories without the owner's access:
// before any test the owner gets read access to every entry (search access
// to directories), so that a scanner that is not root reads them all. The
// scanner here fails on any entry its owner cannot read; a link to a file
// outside keeps what it points at as it was.
TEST_F(TestFileTest, EverythingExtractedIsReadableBeforeTheTests) {
  const std::string scanner = tester_ + "/findshut";
  WriteFile(scanner,
            "#!/bin/sh\n[ -n \"$(find \"$1\" ! -type l ! -perm -u+r -o -type d ! -perm -u+x)\" ] "
            "&& exit 1\nexit 0\n");
  chmod(scanner.c_str(), 0755);
  const std::string path = tester_ + ":" + std::getenv("PATH");
  ScopedEnv onPath("PATH", path.c_str());
  Configuration& c = ctx_->config;
  c.VirusCount = 1;
  SetField(c.Virus[0], "findshut");
  c.Level[0] = 1;

  const std::string outside = scratch_ / "outside.txt";
  WriteFile(outside, "outside");
  chmod(outside.c_str(), 0);
  ScratchDir src;
  WriteFile(src / "README.TXT", "readme");
  WriteFile(src / "SHUT/INSIDE.TXT", "inside");
  WriteFile(src / "SHUT/DEEPER/LOCKED.TXT", "locked");
  fs::create_symlink(outside, src / "LINK");
  chmod((src / "README.TXT").c_str(), 0);
  chmod((src / "SHUT/DEEPER/LOCKED.TXT").c_str(), 0200);
  chmod((src / "SHUT/DEEPER").c_str(), 0300);
  chmod((src / "SHUT").c_str(), 0600);
  ASSERT_EQ(testing_support::Shell("cd " + src.path() + " && zip -q -r -X --symlinks " +
                                   scratch_ / "SHUT.ZIP" + " README.TXT SHUT LINK"),
            0);
  EXPECT_EQ(Test("SHUT.ZIP"), 0) << OwnLog();
  EXPECT_FALSE(Exists(lastWork_));
  struct stat st;
  ASSERT_EQ(stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0u);
}

// The age test and the statistics judge the files as the caller sent them:
// the comment that the tester puts into an archive inside the upload (a
// change of that archive's extracted copy, before the statistics step) does
// not make an old upload look new.
TEST_F(TestFileTest, TheAgeTestJudgesTheFilesAsTheyCame) {
  WriteFile(tester_ + "/COMMENT.TXT", "A new comment\r\n");
  Configuration& c = ctx_->config;
  c.Comment = true;
  SetField(c.CommentFile, "COMMENT.TXT");
  c.AgeLimit = 12;
  c.DatePercent = 20;  // one recent file of five would be enough
  ScratchDir src;
  MakeArchive("ZIP", src / "INNER.ZIP", SampleFiles());
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) WriteFile(src / name, name);
  ASSERT_EQ(testing_support::Shell("cd " + src.path() +
                                   " && touch -d 1995-06-01 A.TXT B.TXT C.TXT D.TXT INNER.ZIP"
                                   " && zip -q -X " + scratch_ / "OLD.ZIP" +
                                   " A.TXT B.TXT C.TXT D.TXT INNER.ZIP"),
            0);
  EXPECT_EQ(Test("OLD.ZIP"), 1) << OwnLog();
  EXPECT_NE(Description().find("Kestrune> Archive too old!"), std::string::npos) << Description();
  EXPECT_FALSE(Exists(lastWork_));
}

TEST_F(TestFileTest, AFailedKeywordCheckEndsTheSequence) {
  // Keywords come first: no comment replacement, no scan after them.
  WriteFile(tester_ + "/KEYWORDS.PCB", "\"forbidden\"\r\n");
  WriteFile(ctx_->state.DescriptionFile, "FILE.ZIP       100  01-01-25  A forbidden upload\r\n");
  WriteFile(tester_ + "/COMMENT.TXT", "A new comment\r\n");
  Configuration& c = ctx_->config;
  c.KeyWords = true;
  c.Comment = true;
  SetField(c.CommentFile, "COMMENT.TXT");
  c.VirusCount = 1;
  SetField(c.Virus[0], "recordargs");
  c.Level[0] = 1;
  std::string record = records_ + "/scanned.txt";
  ScopedEnv recordFile("RECORDARGS_FILE", record.c_str());
  MakeArchive("ZIP", "FILE.ZIP", SampleFiles());
  const std::string archive = ReadFile("FILE.ZIP");
  EXPECT_EQ(Test("FILE.ZIP"), 1);
  EXPECT_EQ(ReadFile("FILE.ZIP"), archive);
  EXPECT_FALSE(Exists(record));
  EXPECT_FALSE(Exists(lastWork_));
  EXPECT_NE(Description().find("Kestrune> \"forbidden\" found in description"), std::string::npos)
      << Description();

  // Without the keyword the scanner runs on the work directory and the
  // upload file.
  WriteFile(ctx_->state.DescriptionFile, "FILE.ZIP       100  01-01-25  An upload\r\n");
  c.Comment = false;
  EXPECT_EQ(Test("FILE.ZIP"), 0) << OwnLog();
  EXPECT_NE(ReadFile(record).find(lastWork_ + " ./FILE.ZIP "), std::string::npos)
      << ReadFile(record);
  // The work tree is the test's: its temporary directory goes with it, and
  // programs run afterwards are not held to it.
  EXPECT_FALSE(Exists(lastWork_ + ".TMP"));
  EXPECT_TRUE(ctx_->state.WorkTree.empty());
  EXPECT_EQ(ctx_->state.ChildTempDirectory, "");
}

TEST_F(TestFileTest, HostileZipChangesNothingOutside) {
  // Decoys beside the upload and in the tester directory.
  WriteFile(scratch_ / "outside/secret.txt", "secret");
  WriteFile(scratch_ / "outside/dir/inner.txt", "inner");
  const std::string outsideBefore = Picture(scratch_ / "outside");
  const std::string testerBefore = Picture(tester_);
  std::set<std::string> topBefore;
  for (const auto& e : fs::directory_iterator(scratch_.path())) topBefore.insert(e.path().string());

  std::string abs = scratch_ / "outside/abs.txt";
  std::vector<ArchiveEntry> entries = {
      {"FILE_ID.DIZ", "hostile\r\n"},
      {"link_file", scratch_ / "outside/secret.txt", true},
      {"link_dir", scratch_ / "outside", true},
      {"link_dir/planted.txt", "planted"},
      {"link_file", "overwritten through the link"},
      {"../dotdot.txt", "escaped"},
      {"../../dotdot2.txt", "escaped"},
      {abs, "absolute"},
      {"sub/../../up.txt", "escaped"},
  };
  WriteFile("HOSTILE.ZIP", testing_support::ZipBytes(entries));
  topBefore.insert(scratch_ / "HOSTILE.ZIP");
  ResultCode r = Test("HOSTILE.ZIP");
  EXPECT_TRUE(r == 0 || r == 1) << r;
  if (r == 1) {
    // A failed file: its copy alone stays in the work directory.
    EXPECT_EQ(Picture(lastWork_), lastWork_ + "/HOSTILE.ZIP = " + ReadFile("HOSTILE.ZIP") + "\n");
    EXPECT_EQ(RemoveTree(lastWork_), 0);
  }
  EXPECT_FALSE(Exists(lastWork_));
  EXPECT_EQ(Picture(scratch_ / "outside"), outsideBefore);
  EXPECT_EQ(Picture(tester_), testerBefore);
  std::set<std::string> topAfter;
  for (const auto& e : fs::directory_iterator(scratch_.path())) topAfter.insert(e.path().string());
  EXPECT_EQ(topAfter, topBefore);
  EXPECT_FALSE(Exists(scratch_.path() + "/../dotdot.txt"));
  EXPECT_FALSE(Exists(scratch_.path() + "/../../dotdot2.txt"));
}

}  // namespace
}  // namespace kestrune
