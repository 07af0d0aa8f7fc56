// The archive changes with the sample configuration and the real archivers
// (Info-ZIP through the zipconv adapter, arj), checked afterwards with the
// tools' own listings; stand-in archivers where a command line or an exit
// code matters.
#include "tester/modify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tester/recognize.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_support.h"
#include "tests/support/tester_fixture.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveEntry;
using testing_support::Exists;
using testing_support::Lines;
using testing_support::MakeArchive;
using testing_support::ReadFile;
using testing_support::SampleFiles;
using testing_support::ScopedEnv;
using testing_support::Shell;
using testing_support::WriteFile;

class ModifyTest : public testing_support::TesterFixture {
 protected:
  void SetUp() override {
    TesterFixture::SetUp();
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) ctx_->screen.Set(col, row, dos::Cell{});
    ctx_->state.CurrentFileName = "FILE.ARJ";
  }

  // The output of a shell command (set-up and checks with the real tools).
  std::string Output(const std::string& command) {
    std::string out = scratch_ / "tool-output.txt";
    Shell(command + " >" + out + " 2>&1");
    return ReadFile(out);
  }
  // The archive's comment as the archiver itself shows it.
  std::string ZipComment(const std::string& archive) {
    std::string text = Output("unzip -z " + archive);
    return text.substr(text.find('\n') + 1);  // after "Archive:  NAME"
  }
  std::vector<std::string> ZipNames(const std::string& archive) {
    std::vector<std::string> names = Lines(Output("unzip -Z1 " + archive));
    std::sort(names.begin(), names.end());
    return names;
  }
  // The names in an ARJ archive with their paths ("arj v" lists them as
  // "001) PATH").
  std::vector<std::string> ArjNames(const std::string& archive) {
    std::vector<std::string> names;
    for (const std::string& line : Lines(Output("arj v " + archive))) {
      size_t p = line.find(") ");
      if (line.size() > 4 && p == 3 && std::isdigit(static_cast<unsigned char>(line[0])))
        names.push_back(line.substr(5));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The files (not directories) of a ZIP or ARJ archive, sorted.
  std::vector<std::string> Files(const std::string& type, const std::string& archive) {
    std::vector<std::string> files;
    for (const std::string& n : type == "ZIP" ? ZipNames(archive) : ArjNames(archive))
      if (!n.empty() && n.back() != '/') files.push_back(n);
    return files;
  }
  // The work directory's name (a change keeps its copies beside it).
  std::string Work() { return scratch_ / "WORK001"; }
  // The copy of the upload that a change hands to the archiver.
  std::string Edit(const std::string& name) { return Work() + ".KEEP/EDIT/" + name; }
  // A work directory holding the files (as an extraction leaves them).
  std::string WorkWith(const std::vector<ArchiveEntry>& files) {
    std::string dir = scratch_ / "WORK001";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const ArchiveEntry& f : files) WriteFile(dir + "/" + f.name, f.data);
    return dir;
  }
  ArchiverEntry& Entry(const char* extension) { return ctx_->config.Archivers[Index(extension)]; }
  // The entry's archiver replaced by the recording stand-in.
  void Record(const char* extension, const char* exitCode = "0") {
    SetField(Entry(extension).archiver, "recordargs");
    // The old settings are put back before the new ones are made.
    exit_.reset();
    record_.reset();
    record_ = std::make_unique<ScopedEnv>("RECORDARGS_FILE", (scratch_ / "args.txt").c_str());
    exit_ = std::make_unique<ScopedEnv>("RECORDARGS_EXIT", exitCode);
  }
  std::vector<std::string> Recorded() { return Lines(ReadFile(scratch_ / "args.txt")); }
  // Sends the caller's text to a file standing in for COM1.
  void PlainTextCaller() {
    WriteFile(scratch_ / "com1.txt", "");
    com_ = std::make_unique<ScopedEnv>("KESTRUNE_COM1", (scratch_ / "com1.txt").c_str());
    ctx_->state.RunMode = ModeUploadText;
    ctx_->link.device = true;
    ctx_->link.port = 1;
  }
  std::string CallerText() { return ReadFile(scratch_ / "com1.txt"); }
  // An upload extracted by recognition and then converted, as the pipeline
  // does it.
  ResultCode ExtractAndConvert(std::string& file, int* index) {
    std::string work = WorkWith({});
    ResultCode r = RecognizeAndExtract(*ctx_, file, work, index);
    return r != kResultPass ? r : ConvertToZip(*ctx_, file, work, index);
  }
  // A shell script standing in for an archiver, found on PATH by its name.
  void Script(const std::string& name, const std::string& body) {
    const std::string bin = scratch_ / "bin";
    fs::create_directories(bin);
    WriteFile(bin + "/" + name, "#!/bin/sh\n" + body);
    ASSERT_EQ(Shell("chmod 755 " + bin + "/" + name), 0);
    if (!path_) {
      std::string path = bin + ":" + std::getenv("PATH");
      path_ = std::make_unique<ScopedEnv>("PATH", path.c_str());
    }
  }

  std::unique_ptr<ScopedEnv> record_, exit_, com_, path_;
};

const std::vector<ArchiveEntry> kFiles = {
    {"README.TXT", "Read me.\r\n"},
    {"FILE_ID.DIZ", "A test upload\r\n"},
    {"SUB/INNER.TXT", "Inside a directory.\r\n"},
};

// --- ReplaceComment ---------------------------------------------------------

TEST_F(ModifyTest, CommentIsReplacedOrClearedByTheRealArchivers) {
  WriteFile(tester_ + "/COMMENT.TXT", "Visit the Kestrune BBS\r\n");
  ctx_->config.Comment = true;
  struct Case {
    const char* type;
    const char* commentFile;
    const char* expected;
  } cases[] = {
      {"ZIP", "COMMENT.TXT", "Visit the Kestrune BBS"},
      {"ZIP", "NUL", ""},
      {"ARJ", "COMMENT.TXT", "Visit the Kestrune BBS"},
      {"ARJ", "NUL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.commentFile);
    std::string archive = std::string("FILE.") + c.type;
    MakeArchive(c.type, archive, kFiles);
    // An old comment to be replaced.
    WriteFile(scratch_ / "old.txt", "Old comment\n");
    if (std::string(c.type) == "ZIP")
      ASSERT_EQ(Shell("zip -q " + archive + " -z <" + (scratch_ / "old.txt")), 0);
    else
      ASSERT_EQ(Shell("arj c " + archive + " -z" + (scratch_ / "old.txt") + " >/dev/null"), 0);
    SetField(ctx_->config.CommentFile, c.commentFile);
    for (int col = 1; col <= 80; ++col) ctx_->screen.Set(col, 12, dos::Cell{});

    ASSERT_EQ(ReplaceComment(*ctx_, Index(c.type), Work(), archive), 0) << OwnLog();

    EXPECT_EQ(Row(12), std::string("    Replacing archive comment") + std::string(40, ' ') + " OK");
    if (std::string(c.type) == "ZIP") {
      std::string comment = ZipComment(archive);
      while (!comment.empty() && (comment.back() == '\n' || comment.back() == '\r'))
        comment.pop_back();
      EXPECT_EQ(comment, c.expected);
    } else {
      std::string listing = Output("arj l " + archive);
      EXPECT_EQ(listing.find("Old comment"), std::string::npos) << listing;
      if (*c.expected) {
        EXPECT_NE(listing.find(c.expected), std::string::npos) << listing;
      }
    }
    EXPECT_EQ(Files(c.type, archive),
              (std::vector<std::string>{"FILE_ID.DIZ", "README.TXT", "SUB/INNER.TXT"}));
  }
}

TEST_F(ModifyTest, CommentCommandLineGluesTheCommentFile) {
  ctx_->config.Comment = true;
  MakeArchive("ARJ", "FILE.ARJ", kFiles);
  MakeArchive("ZIP", "FILE.ZIP", kFiles);
  Record("ARJ");
  SetField(Entry("ARJ").archiver, "recordargs \r\n");  // trailing line end and blanks
  SetField(ctx_->config.CommentFile, "COMMENT.TXT");
  WriteFile(tester_ + "/COMMENT.TXT", "x\r\n");
  ASSERT_EQ(ReplaceComment(*ctx_, Index("ARJ"), Work(), "FILE.ARJ"), 0) << OwnLog();
  SetField(ctx_->config.CommentFile, "NUL");
  ASSERT_EQ(ReplaceComment(*ctx_, Index("ARJ"), Work(), scratch_ / "FILE.ARJ"), 0) << OwnLog();
  // The ZIP entry's "-z <" makes the comment file standard input.
  Record("ZIP");
  SetField(ctx_->config.CommentFile, "COMMENT.TXT");
  ASSERT_EQ(ReplaceComment(*ctx_, Index("ZIP"), Work(), "FILE.ZIP"), 0) << OwnLog();
  EXPECT_EQ(Recorded(), (std::vector<std::string>{
                            "c " + Edit("FILE.ARJ") + " -z" + tester_ + "/COMMENT.TXT",
                            "c " + Edit("FILE.ARJ") + " -z/dev/null",
                            "c " + Edit("FILE.ZIP") + " -z",
                        }));
}

TEST_F(ModifyTest, NoCommentStepWithoutCommentSupportOrWhenOff) {
  WriteFile(tester_ + "/COMMENT.TXT", "x\r\n");
  Record("ZIP");
  ctx_->config.Comment = false;
  EXPECT_EQ(ReplaceComment(*ctx_, Index("ZIP"), Work(), "FILE.ZIP"), 0);
  ctx_->config.Comment = true;
  SetField(Entry("ZIP").addcommentcommand, "");
  SetField(Entry("ZIP").addcommentparms, "");
  EXPECT_EQ(ReplaceComment(*ctx_, Index("ZIP"), Work(), "FILE.ZIP"), 0);
  EXPECT_TRUE(Recorded().empty());
  EXPECT_EQ(Row(12), "");
}

TEST_F(ModifyTest, FailedCommentIsLoggedAndTheUploadTestedAsItWas) {
  ctx_->config.Comment = true;
  MakeArchive("ZIP", "FILE.ZIP", kFiles);
  const std::string original = ReadFile(scratch_ / "FILE.ZIP");
  Record("ZIP", "7");
  WriteFile(tester_ + "/COMMENT.TXT", "x\r\n");
  EXPECT_EQ(ReplaceComment(*ctx_, Index("ZIP"), Work(), "FILE.ZIP"), 0);
  EXPECT_NE(OwnLog().find("recordargs returned 7"), std::string::npos) << OwnLog();
  EXPECT_EQ(ReadFile(scratch_ / "FILE.ZIP"), original);
  EXPECT_FALSE(Exists(Work() + ".KEEP"));
  // The line keeps no verdict.
  EXPECT_EQ(Row(12), "    Replacing archive comment");
  // A program that cannot be found comes back as the runner's code.
  SetField(Entry("ZIP").archiver, "no-such-zipper");
  EXPECT_EQ(ReplaceComment(*ctx_, Index("ZIP"), Work(), "FILE.ZIP"), -25);
}

// An archiver that exits with 0 but leaves the upload missing or empty: the
// change is undone and the upload tested as it was uploaded.
TEST_F(ModifyTest, ChangeThatLeavesTheArchiveMissingOrEmptyIsUndone) {
  struct Case {
    const char* what;
    const char* script;  // the archiver; $2 is the archive
  } cases[] = {
      {"removed", "rm -f \"$2\""},
      {"emptied", ": >\"$2\""},
      {"left without files", "zip -q -d \"$2\" '*'"},
      {"broken", "printf 'PK\\005\\006 no archive' >\"$2\""},
  };
  ctx_->config.Comment = ctx_->config.AddFile = true;
  WriteFile(tester_ + "/COMMENT.TXT", "x\r\n");
  WriteFile(tester_ + "/ADDFILE.TXT", "x\r\n");
  SetField(ctx_->config.AddFileFile, "ADDFILE.TXT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script("spoil", std::string(c.script) + "\nexit 0\n");
    SetField(Entry("ZIP").archiver, "spoil");
    MakeArchive("ZIP", "FILE.ZIP", kFiles);
    const std::string original = ReadFile(scratch_ / "FILE.ZIP");
    ClearOwnLog();
    EXPECT_EQ(ReplaceComment(*ctx_, Index("ZIP"), Work(), "FILE.ZIP"), 0);
    EXPECT_EQ(ReadFile(scratch_ / "FILE.ZIP"), original);
    EXPECT_NE(OwnLog().find("left ./FILE.ZIP missing or empty"), std::string::npos) << OwnLog();
    EXPECT_EQ(AddConfiguredFile(*ctx_, Index("ZIP"), WorkWith(kFiles), "FILE.ZIP"), 0);
    EXPECT_EQ(ReadFile(scratch_ / "FILE.ZIP"), original);
    EXPECT_FALSE(Exists(Work() + ".KEEP"));
  }
}

// --- AddConfiguredFile ------------------------------------------------------

// An archiver (unconfined here) that changes its copy but leaves something
// in the upload's own place that cannot be written over: the changed copy
// cannot replace the upload, the upload cannot be put back, so it fails,
// and its copy stays for the sysop.
TEST_F(ModifyTest, UploadThatCannotBePutBackFails) {
  ctx_->config.Comment = true;
  WriteFile(tester_ + "/COMMENT.TXT", "x\r\n");
  Script("spoil", "rm -f FILE.ZIP && mkdir FILE.ZIP\n");
  SetField(Entry("ZIP").archiver, "spoil");
  MakeArchive("ZIP", "FILE.ZIP", kFiles);
  const std::string original = ReadFile(scratch_ / "FILE.ZIP");
  EXPECT_EQ(ReplaceComment(*ctx_, Index("ZIP"), Work(), "FILE.ZIP"), 1);
  EXPECT_NE(Description().find("Kestrune> Upload damaged by an archive change"),
            std::string::npos)
      << Description();
  EXPECT_EQ(ReadFile(Work() + ".KEEP/ARCHIVE"), original);
  EXPECT_NE(OwnLog().find("Cannot put ./FILE.ZIP back"), std::string::npos) << OwnLog();

  // A read-only upload that the failed change left alone needs nothing put
  // back: it is tested as it was.
  fs::remove_all(Work() + ".KEEP");
  fs::remove_all(scratch_ / "FILE.ZIP");
  MakeArchive("ZIP", "FILE.ZIP", kFiles);
  // Made anew, perhaps with other times in it than the first.
  const std::string readOnly = ReadFile(scratch_ / "FILE.ZIP");
  ASSERT_EQ(Shell("chmod 444 " + (scratch_ / "FILE.ZIP")), 0);
  Record("ZIP", "7");
  EXPECT_EQ(ReplaceComment(*ctx_, Index("ZIP"), Work(), "FILE.ZIP"), 0) << OwnLog();
  EXPECT_EQ(ReadFile(scratch_ / "FILE.ZIP"), readOnly);
  EXPECT_FALSE(Exists(Work() + ".KEEP"));
}

TEST_F(ModifyTest, ConfiguredFileIsAddedAtTheTopLevel) {
  WriteFile(tester_ + "/ADDFILE.TXT", "Uploaded to the Kestrune BBS\r\n");
  ctx_->config.AddFile = true;
  SetField(ctx_->config.AddFileFile, "ADDFILE.TXT");
  for (const char* type : {"ZIP", "ARJ"}) {
    SCOPED_TRACE(type);
    std::string archive = std::string("FILE.") + type;
    MakeArchive(type, archive, kFiles);
    std::string work = WorkWith(kFiles);
    for (int col = 1; col <= 80; ++col) ctx_->screen.Set(col, 14, dos::Cell{});

    ASSERT_EQ(AddConfiguredFile(*ctx_, Index(type), work, archive), 0) << OwnLog();

    EXPECT_EQ(Row(14), std::string("    Adding ADDFILE.TXT to archive") + std::string(36, ' ') + " OK");
    EXPECT_EQ(Files(type, archive), (std::vector<std::string>{"ADDFILE.TXT", "FILE_ID.DIZ",
                                                              "README.TXT", "SUB/INNER.TXT"}));
  }
}

TEST_F(ModifyTest, NothingIsAddedWhenPresentMissingOrInsideAnEmbeddedTest) {
  MakeArchive("ZIP", "FILE.ZIP", kFiles);
  ctx_->config.AddFile = true;
  SetField(ctx_->config.AddFileFile, "ADDFILE.TXT");
  Record("ZIP");
  // Missing from the program directory: skipped without a message.
  std::string work = WorkWith(kFiles);
  EXPECT_EQ(AddConfiguredFile(*ctx_, Index("ZIP"), work, "FILE.ZIP"), 0);
  WriteFile(tester_ + "/ADDFILE.TXT", "x\r\n");
  // Already in the top level of the extracted tree (in any case).
  std::vector<ArchiveEntry> with = kFiles;
  with.push_back({"addfile.txt", "theirs\r\n"});
  EXPECT_EQ(AddConfiguredFile(*ctx_, Index("ZIP"), WorkWith(with), "FILE.ZIP"), 0);
  // Embedded archives are not changed.
  ctx_->state.NestingDepth = 1;
  EXPECT_EQ(AddConfiguredFile(*ctx_, Index("ZIP"), work, "FILE.ZIP"), 0);
  ctx_->state.NestingDepth = 0;
  ctx_->config.AddFile = false;
  EXPECT_EQ(AddConfiguredFile(*ctx_, Index("ZIP"), work, "FILE.ZIP"), 0);
  EXPECT_TRUE(Recorded().empty());
  EXPECT_EQ(Row(14), "");
  EXPECT_EQ(OwnLog(), "");
  // Deeper in the tree does not count as present.
  ctx_->config.AddFile = true;
  std::vector<ArchiveEntry> deeper = kFiles;
  deeper.push_back({"SUB/ADDFILE.TXT", "theirs\r\n"});
  EXPECT_EQ(AddConfiguredFile(*ctx_, Index("ZIP"), WorkWith(deeper), "FILE.ZIP"), 0);
  EXPECT_EQ(Recorded(), std::vector<std::string>{"a " + Edit("FILE.ZIP") + " " + tester_ + "/ADDFILE.TXT"});
}

TEST_F(ModifyTest, FailedAddIsLoggedAndTheArchiveKept) {
  ctx_->config.AddFile = true;
  SetField(ctx_->config.AddFileFile, "ADDFILE.TXT");
  WriteFile(tester_ + "/ADDFILE.TXT", "x\r\n");
  MakeArchive("ARJ", "FILE.ARJ", kFiles);
  const std::string original = ReadFile(scratch_ / "FILE.ARJ");
  Record("ARJ", "2");
  EXPECT_EQ(AddConfiguredFile(*ctx_, Index("ARJ"), WorkWith(kFiles), "FILE.ARJ"), 0);
  EXPECT_NE(OwnLog().find("recordargs returned 2"), std::string::npos) << OwnLog();
  EXPECT_EQ(Recorded(), std::vector<std::string>{"a " + Edit("FILE.ARJ") + " -e -y " + tester_ + "/ADDFILE.TXT"});
  EXPECT_EQ(ReadFile(scratch_ / "FILE.ARJ"), original);
}

// --- RemoveListedFiles ------------------------------------------------------

const std::vector<ArchiveEntry> kWithBackups = {
    {"README.TXT", "Read me.\r\n"},
    {"OLD1.BAK", "one\r\n"},
    {"OLD2.BAK", "two\r\n"},
    {"SUB/KEEP.BAK", "stays: not at the top level\r\n"},
};

TEST_F(ModifyTest, ListedFilesAreRemovedByTheRealArchivers) {
  WriteFile(tester_ + "/DELETE.PCB", "; backups go\r\n\r\n*.BAK\r\nNOSUCH.TXT\r\n");
  ctx_->config.DeleteFiles = true;
  for (const char* type : {"ZIP", "ARJ"}) {
    SCOPED_TRACE(type);
    std::string archive = std::string("FILE.") + type;
    MakeArchive(type, archive, kWithBackups);
    std::string work = WorkWith(kWithBackups);
    for (int col = 1; col <= 80; ++col) ctx_->screen.Set(col, 14, dos::Cell{});

    ASSERT_EQ(RemoveListedFiles(*ctx_, Index(type), work, archive), 0) << OwnLog();

    EXPECT_EQ(Row(14), std::string("    Removing *.BAK from archive") + std::string(38, ' ') + " OK");
    EXPECT_EQ(Files(type, archive), (std::vector<std::string>{"README.TXT", "SUB/KEEP.BAK"}));
    // The extracted copies stay for the later tests.
    EXPECT_TRUE(Exists(work + "/OLD1.BAK"));
  }
}

TEST_F(ModifyTest, ZipRemovalMatchesDosNamesAtTheTopLevelWithoutCase) {
  ctx_->config.DeleteFiles = true;
  const std::vector<ArchiveEntry> files = {
      {"README", "no extension\r\n"},      {"README.TXT", "Read me.\r\n"},
      {"old1.bak", "lower case\r\n"},      {"OLD22.BAK", "longer\r\n"},
      {"SUB/OLD3.BAK", "deeper\r\n"},      {"-DASH.BAK", "an option's look\r\n"},
  };
  const struct {
    const char* pattern;
    std::vector<std::string> left;
  } cases[] = {
      {"*.BAK", {"README", "README.TXT", "SUB/OLD3.BAK"}},
      {"README.*", {"-DASH.BAK", "OLD22.BAK", "SUB/OLD3.BAK", "old1.bak"}},
      {"OLD?.BAK", {"-DASH.BAK", "OLD22.BAK", "README", "README.TXT", "SUB/OLD3.BAK"}},
      {"*.*", {"SUB/OLD3.BAK"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    WriteFile(tester_ + "/DELETE.PCB", std::string(c.pattern) + "\r\n");
    // Made from inside the tree: a name may begin with "-".
    std::string work = WorkWith(files);
    fs::remove(scratch_ / "FILE.ZIP");
    ASSERT_EQ(Shell("cd " + work + " && zip -q -r -X ../FILE.ZIP ."), 0);
    ASSERT_EQ(RemoveListedFiles(*ctx_, Index("ZIP"), work, "FILE.ZIP"), 0) << OwnLog();
    EXPECT_EQ(Files("ZIP", "FILE.ZIP"), c.left);
  }
}

// DELETE.PCB never takes the last file out of an archive: a line whose
// matches are all the files left is skipped and logged; the lines before it
// still remove theirs.
TEST_F(ModifyTest, TheLastFileIsNeverRemoved) {
  ctx_->config.DeleteFiles = true;
  const std::vector<ArchiveEntry> flat = {
      {"README.TXT", "Read me.\r\n"}, {"OLD1.BAK", "one\r\n"}, {"OLD2.BAK", "two\r\n"}};
  struct Case {
    const char* list;
    std::vector<ArchiveEntry> files;
    std::vector<std::string> left;
    const char* skipped;  // the name logged as not removed, or nullptr
  } cases[] = {
      {"*.*\r\n", flat, {"OLD1.BAK", "OLD2.BAK", "README.TXT"}, "*.*"},
      {"*.BAK\r\nREADME.TXT\r\n", flat, {"README.TXT"}, "README.TXT"},
      {"*.BAK\r\nOLD1.BAK\r\n", flat, {"README.TXT"}, nullptr},  // removed already
      // A file deeper in the tree keeps the archive from being empty.
      {"*.*\r\n", kWithBackups, {"SUB/KEEP.BAK"}, nullptr},
  };
  for (const char* type : {"ZIP", "ARJ"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(type) + " " + c.list);
      WriteFile(tester_ + "/DELETE.PCB", c.list);
      std::string archive = std::string("FILE.") + type;
      MakeArchive(type, archive, c.files);
      ClearOwnLog();
      ASSERT_EQ(RemoveListedFiles(*ctx_, Index(type), WorkWith(c.files), archive), 0) << OwnLog();
      EXPECT_EQ(Files(type, archive), c.left);
      const std::string log = OwnLog();
      if (c.skipped) {
        EXPECT_NE(log.find(std::string(c.skipped) + " is not removed from ./" + archive +
                           ": it would leave the archive without files"),
                  std::string::npos)
            << log;
      } else {
        EXPECT_EQ(log, "");
      }
    }
  }
}

TEST_F(ModifyTest, OneRemoveCommandPerMatchingListLine) {
  WriteFile(tester_ + "/DELETE.PCB",
            "; a comment line with *.TXT\r\n"
            "\r\n"
            "   \r\n"
            "*.BAK   \r\n"
            "NOSUCH.TXT\r\n"
            "readme.txt\r\n"
            "ABCDEFGH.*   is cut to its first 13 characters\r\n");
  ctx_->config.DeleteFiles = true;
  Record("ZIP");
  std::vector<ArchiveEntry> files = kWithBackups;
  files.push_back({"ABCDEFGH.IJK", "cut to 13 characters\r\n"});
  MakeArchive("ZIP", "FILE.ZIP", files);
  ASSERT_EQ(RemoveListedFiles(*ctx_, Index("ZIP"), WorkWith(files), "FILE.ZIP"), 0);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{
                            "d " + Edit("FILE.ZIP") + " *.BAK",
                            "d " + Edit("FILE.ZIP") + " readme.txt",
                            "d " + Edit("FILE.ZIP") + " ABCDEFGH.*",
                        }));
}

TEST_F(ModifyTest, RemovalStopsAtTheFirstFailureAndNeedsTheList) {
  ctx_->config.DeleteFiles = true;
  std::string work = WorkWith(kWithBackups);
  // No DELETE.PCB.
  fs::remove(tester_ + "/DELETE.PCB");
  EXPECT_EQ(RemoveListedFiles(*ctx_, Index("ZIP"), work, "FILE.ZIP"), -37);
  // Off, or inside an embedded test: the list is not even needed.
  ctx_->state.NestingDepth = 1;
  EXPECT_EQ(RemoveListedFiles(*ctx_, Index("ZIP"), work, "FILE.ZIP"), 0);
  ctx_->state.NestingDepth = 0;
  ctx_->config.DeleteFiles = false;
  EXPECT_EQ(RemoveListedFiles(*ctx_, Index("ZIP"), work, "FILE.ZIP"), 0);
  ctx_->config.DeleteFiles = true;

  // A name that matches nothing: no command and nothing on the screen.
  Record("ZIP");
  WriteFile(tester_ + "/DELETE.PCB", "NOSUCH.TXT\r\n");
  EXPECT_EQ(RemoveListedFiles(*ctx_, Index("ZIP"), work, "FILE.ZIP"), 0);
  EXPECT_TRUE(Recorded().empty());
  EXPECT_EQ(Row(14), "");

  // A failed removal is logged and ends the list; the upload is kept.
  MakeArchive("ZIP", "FILE.ZIP", kWithBackups);
  const std::string original = ReadFile(scratch_ / "FILE.ZIP");
  WriteFile(tester_ + "/DELETE.PCB", "OLD1.BAK\r\nOLD2.BAK\r\n");
  Record("ZIP", "12");
  EXPECT_EQ(RemoveListedFiles(*ctx_, Index("ZIP"), work, "FILE.ZIP"), 0);
  EXPECT_EQ(Recorded(), std::vector<std::string>{"d " + Edit("FILE.ZIP") + " OLD1.BAK"});
  EXPECT_EQ(ReadFile(scratch_ / "FILE.ZIP"), original);
  EXPECT_NE(OwnLog().find("recordargs returned 12"), std::string::npos) << OwnLog();
  EXPECT_EQ(Row(14), "    Removing OLD1.BAK from archive");
}

// --- Embedded archives and the plain-text caller ------------------------------

TEST_F(ModifyTest, DuringAnEmbeddedTestOnlyTheCommentStepRuns) {
  ctx_->config.Comment = ctx_->config.AddFile = ctx_->config.DeleteFiles = true;
  SetField(ctx_->config.CommentFile, "COMMENT.TXT");
  SetField(ctx_->config.AddFileFile, "ADDFILE.TXT");
  WriteFile(tester_ + "/COMMENT.TXT", "x\r\n");
  WriteFile(tester_ + "/ADDFILE.TXT", "x\r\n");
  WriteFile(tester_ + "/DELETE.PCB", "*.BAK\r\n");
  ctx_->state.NestingDepth = 1;
  Record("ZIP");
  std::string work = WorkWith(kWithBackups);
  std::string inner = scratch_ / "WORK001/INNER.ZIP";
  EXPECT_EQ(ReplaceComment(*ctx_, Index("ZIP"), Work() + "/INNER.ZIQ", inner), 0);
  EXPECT_EQ(AddConfiguredFile(*ctx_, Index("ZIP"), work, inner), 0);
  EXPECT_EQ(RemoveListedFiles(*ctx_, Index("ZIP"), work, inner), 0);
  EXPECT_EQ(Recorded(), std::vector<std::string>{"c " + inner + " -z"});
}

TEST_F(ModifyTest, PlainTextCallerReadsEachStep) {
  PlainTextCaller();
  ctx_->config.Comment = ctx_->config.AddFile = ctx_->config.DeleteFiles = true;
  SetField(ctx_->config.CommentFile, "COMMENT.TXT");
  SetField(ctx_->config.AddFileFile, "ADDFILE.TXT");
  WriteFile(tester_ + "/COMMENT.TXT", "x\r\n");
  WriteFile(tester_ + "/ADDFILE.TXT", "x\r\n");
  WriteFile(tester_ + "/DELETE.PCB", "*.BAK\r\n");
  MakeArchive("ZIP", "FILE.ZIP", kWithBackups);
  Record("ZIP");
  std::string work = WorkWith(kWithBackups);
  EXPECT_EQ(ReplaceComment(*ctx_, Index("ZIP"), Work(), "FILE.ZIP"), 0);
  EXPECT_EQ(AddConfiguredFile(*ctx_, Index("ZIP"), work, "FILE.ZIP"), 0);
  EXPECT_EQ(RemoveListedFiles(*ctx_, Index("ZIP"), work, "FILE.ZIP"), 0);
  EXPECT_EQ(CallerText(),
            "\r\nReplacing archive comment\r\nAdding ADDFILE.TXT to archive"
            "\r\nRemoving *.BAK from archive");
}

// --- ConvertArchive ---------------------------------------------------------

TEST_F(ModifyTest, ArjBecomesZipWithTheSameTreeRelativeToTheWorkDirectory) {
  const std::vector<ArchiveEntry> tree = {
      {"README.TXT", "Read me.\r\n"},
      {"FILE_ID.DIZ", "A test upload\r\n"},
      {"SUB/INNER.TXT", "Inside a directory.\r\n"},
      {"SUB/DEEP/LAST.DAT", std::string("\0\1\2binary", 9)},
  };
  MakeArchive("ARJ", "FILE.ARJ", tree);
  std::string work = scratch_ / "WORK001";
  fs::create_directories(work);
  int zipIndex = -1;

  ASSERT_EQ(ConvertArchive(*ctx_, "FILE.ARJ", work, Index("ARJ"), "FILE.ZIP", &zipIndex), 0)
      << OwnLog();

  EXPECT_EQ(zipIndex, Index("ZIP"));
  EXPECT_FALSE(Exists(scratch_ / "FILE.ARJ"));
  ASSERT_TRUE(Exists(scratch_ / "FILE.ZIP"));
  EXPECT_EQ(Row(8), "    Converting FILE.ARJ to ZIP" + std::string(39, ' ') + " OK");
  // The same files, with their directories, named relative to the work
  // directory; and the same contents.
  EXPECT_EQ(Files("ZIP", "FILE.ZIP"), (std::vector<std::string>{"FILE_ID.DIZ", "README.TXT", "SUB/DEEP/LAST.DAT",
                                             "SUB/INNER.TXT"}));
  std::vector<std::string> all = ZipNames("FILE.ZIP");
  EXPECT_NE(std::find(all.begin(), all.end(), "SUB/DEEP/"), all.end());
  ASSERT_EQ(Shell("cd " + scratch_.path() + " && mkdir check && cd check && unzip -qq ../FILE.ZIP"),
            0);
  for (const ArchiveEntry& f : tree) EXPECT_EQ(ReadFile(scratch_ / ("check/" + f.name)), f.data);
}

// A conversion that fails leaves the upload as it was, to be tested as its
// own type: no error that would let it through untested.
TEST_F(ModifyTest, SourceStaysUnlessTheZipArchiverSucceeded) {
  MakeArchive("ARJ", "FILE.ARJ", kFiles);
  std::string work = scratch_ / "WORK001";
  fs::create_directories(work);
  const std::string original = ReadFile(scratch_ / "FILE.ARJ");
  struct Case {
    const char* exitCode;
    bool create;  // the stand-in leaves an empty FILE.ZIP
    const char* logged;
  } cases[] = {
      {"3", false, "recordargs returned 3"},
      // Exit code 0 without an archive, or with an empty one, under the new name.
      {"0", false, "recordargs made no archive holding files under ./FILE.ZIP"},
      {"0", true, "recordargs made no archive holding files under ./FILE.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exitCode) + (c.create ? " empty" : ""));
    Record("ZIP", c.exitCode);
    ScopedEnv create("RECORDARGS_CREATE", c.create ? "FILE.ZIP" : nullptr);
    ClearOwnLog();
    int zipIndex = -1;
    EXPECT_EQ(ConvertArchive(*ctx_, "FILE.ARJ", work, Index("ARJ"), "FILE.ZIP", &zipIndex), 0);
    EXPECT_EQ(zipIndex, -1);
    EXPECT_EQ(ReadFile(scratch_ / "FILE.ARJ"), original);
    EXPECT_FALSE(Exists(scratch_ / "FILE.ZIP"));
    EXPECT_FALSE(Exists(work + ".KEEP"));
    EXPECT_EQ(Row(8), "    Converting FILE.ARJ to ZIP" + std::string(39, ' ') + " FAILED");
    EXPECT_NE(OwnLog().find(c.logged), std::string::npos) << OwnLog();
  }
  // A dearchiver that fails the new extraction: the archiver never runs.
  fs::remove(scratch_ / "args.txt");
  SetField(Entry("ARJ").dearchiver, "exitcode");
  SetField(Entry("ARJ").dearchivecommand, "9");
  int zipIndex = -1;
  EXPECT_EQ(ConvertArchive(*ctx_, "FILE.ARJ", work, Index("ARJ"), "FILE.ZIP", &zipIndex), 0);
  EXPECT_EQ(zipIndex, -1);
  EXPECT_NE(OwnLog().find("exitcode returned 9"), std::string::npos) << OwnLog();
  EXPECT_TRUE(Recorded().empty());
  EXPECT_TRUE(Exists(scratch_ / "FILE.ARJ"));
}

TEST_F(ModifyTest, ConversionUsesTheLastEntriesOfEachTypeWithTheirCommandLines) {
  Configuration& c = ctx_->config;
  ASSERT_LE(c.ArchiverCount + 2, kMaxArchivers);
  // A second ARJ entry and a second ZIP entry at the end of the table.
  ArchiverEntry& arj2 = c.Archivers[c.ArchiverCount++];
  arj2 = Entry("ARJ");
  SetField(arj2.dearchiver, "recordargs");
  SetField(arj2.dearchiveparms, "-second");
  ArchiverEntry& zip2 = c.Archivers[c.ArchiverCount++];
  zip2 = Entry("ZIP");
  // The second ZIP archiver records its arguments and leaves a real ZIP
  // archive, which the ZIP entry's dearchiver must find files in.
  MakeArchive("ZIP", "MADE.ZIP", kFiles);
  Script("zipper", "echo \"$*\" >>" + (scratch_ / "args.txt") + "\ncp " +
                       (scratch_ / "MADE.ZIP") + " \"$2\"\n");
  SetField(zip2.archiver, "zipper");
  SetField(zip2.archivecommand, "-add");
  SetField(zip2.archiveparms, "-rp");
  record_ = std::make_unique<ScopedEnv>("RECORDARGS_FILE", (scratch_ / "args.txt").c_str());
  WriteFile(scratch_ / "FILE.ARJ", "not used by the stand-ins");
  std::string work = scratch_ / "WORK001";
  fs::create_directories(work);
  int zipIndex = -1;
  ASSERT_EQ(ConvertArchive(*ctx_, "FILE.ARJ", work, Index("ARJ"), "NEW.ZIP", &zipIndex), 0)
      << OwnLog();
  EXPECT_EQ(zipIndex, c.ArchiverCount - 1);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{
                            "x ./FILE.ARJ -second " + work + "/",
                            "-add " + work + ".KEEP/NEW/NEW.ZIP -rp " + work + "/*",
                        }));
  EXPECT_FALSE(Exists(scratch_ / "FILE.ARJ"));
}

TEST_F(ModifyTest, PlainTextCallerHearsTheConversionVerdict) {
  PlainTextCaller();
  MakeArchive("ARJ", "FILE.ARJ", kFiles);
  std::string work = scratch_ / "WORK001";
  fs::create_directories(work);
  int zipIndex = -1;
  ASSERT_EQ(ConvertArchive(*ctx_, "FILE.ARJ", work, Index("ARJ"), "FILE.ZIP", &zipIndex), 0)
      << OwnLog();
  EXPECT_EQ(CallerText(), " OK");
}

// --- ConvertToZip -----------------------------------------------------------

TEST_F(ModifyTest, ConversionToZip) {
  ctx_->config.ConvertToZip = true;
  ctx_->state.CurrentFileName = "FILE.ARJ";
  MakeArchive("ARJ", "FILE.ARJ", SampleFiles());
  std::string file = "FILE.ARJ";
  int index = -2;
  ASSERT_EQ(ExtractAndConvert(file, &index), 0) << OwnLog();
  EXPECT_EQ(file, "FILE.ZIP");
  EXPECT_EQ(index, Index("ZIP"));
  EXPECT_EQ(ctx_->state.CurrentFileName, "FILE.ZIP");
  EXPECT_EQ(ctx_->state.PostingMode, PostingModeValue::kConverted);
  EXPECT_TRUE(Exists("FILE.ZIP"));

  // A path with a drive and no separator: the drive is no part of the name.
  ScopedEnv drive("KESTRUNE_DRIVE_D", scratch_.path().c_str());
  MakeArchive("ARJ", "DRIVE.ARJ", SampleFiles());
  file = "D:DRIVE.ARJ";
  ASSERT_EQ(ExtractAndConvert(file, &index), 0) << OwnLog();
  EXPECT_EQ(file, "D:DRIVE.ZIP");
  EXPECT_EQ(ctx_->state.CurrentFileName, "DRIVE.ZIP");
  EXPECT_TRUE(Exists("DRIVE.ZIP"));

  // Never inside an embedded test, and PostingMode only in upload runs.
  ctx_->state.PostingMode = PostingModeValue::kNone;
  ctx_->state.RunMode = ModeTestQuiet;
  MakeArchive("ARJ", "OTHER.ARJ", SampleFiles());
  file = "OTHER.ARJ";
  ASSERT_EQ(ExtractAndConvert(file, &index), 0) << OwnLog();
  EXPECT_EQ(file, "OTHER.ZIP");
  EXPECT_EQ(ctx_->state.PostingMode, PostingModeValue::kNone);
  MakeArchive("ARJ", "INNER.ARJ", SampleFiles());
  ctx_->state.NestingDepth = 1;
  file = "INNER.ARJ";
  EXPECT_EQ(ExtractAndConvert(file, &index), 0);
  EXPECT_EQ(file, "INNER.ARJ");
  EXPECT_FALSE(Exists("INNER.ZIP"));
}

TEST_F(ModifyTest, ConversionChoices) {
  ctx_->config.ConvertToZip = true;
  MakeArchive("ARJ", "FILE.ARJ", SampleFiles());
  MakeArchive("ZIP", "PLAIN.ZIP", SampleFiles());
  ctx_->state.CurrentFileName = "PLAIN.ZIP";

  // A ZIP upload is never converted.
  std::string file = "PLAIN.ZIP";
  int index = -2;
  EXPECT_EQ(ExtractAndConvert(file, &index), 0);
  EXPECT_EQ(file, "PLAIN.ZIP");
  EXPECT_EQ(ctx_->state.PostingMode, PostingModeValue::kNone);

  // A file already under the new name: no conversion, a line in the log.
  ctx_->state.CurrentFileName = "FILE.ARJ";
  WriteFile("FILE.ZIP", "someone else's file");
  file = "FILE.ARJ";
  EXPECT_EQ(ExtractAndConvert(file, &index), 0);
  EXPECT_EQ(file, "FILE.ARJ");
  EXPECT_EQ(index, Index("ARJ"));
  EXPECT_EQ(ReadFile("FILE.ZIP"), "someone else's file");
  EXPECT_NE(OwnLog().find("FILE.ARJ not converted to ZIP: FILE.ZIP already exists"),
            std::string::npos)
      << OwnLog();
  fs::remove("FILE.ZIP");

  // No ZIP entry in the table: no conversion, a line in the log.
  Configuration& c = ctx_->config;
  int zip = Index("ZIP");
  c.Archivers[zip] = c.Archivers[c.ArchiverCount - 1];
  --c.ArchiverCount;
  ClearOwnLog();
  EXPECT_EQ(ExtractAndConvert(file, &index), 0);
  EXPECT_EQ(file, "FILE.ARJ");
  EXPECT_NE(OwnLog().find("FILE.ARJ not converted to ZIP: no ZIP archiver is configured"),
            std::string::npos)
      << OwnLog();
  EXPECT_FALSE(Exists("FILE.ZIP"));
  EXPECT_EQ(ctx_->state.CurrentFileName, "FILE.ARJ");
}

}  // namespace
}  // namespace kestrune
