// Recognition and extraction with the sample configuration and the real
// archivers (Info-ZIP, arj, lhasa through its adapter, 7-Zip through its
// adapter), and with stand-in dearchivers where an exit code matters.
#include "tester/recognize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/dos_file.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_support.h"
#include "tests/support/tester_fixture.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveEntry;
using testing_support::Exists;
using testing_support::MakeArchive;
using testing_support::ReadFile;
using testing_support::SampleFiles;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

TEST(UploadExtension, LastFourCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"FILE.ZIP", "ZIP"},   {"file.zip", "ZIP"},     {"FILE.Z", "Z  "},
      {"FILE.", "   "},      {"FILE", "   "},         {"A.B/FILE", "   "},
      {"X.ZIP", "ZIP"},      {"/up/FILE.7Z", "7Z "},  {"FILE.TAR.GZ", "GZ "},
      {"FILE.ZIPX", "   "},  {"", "   "},             {"..ZIP", "ZIP"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(UploadExtension(path), ext) << path;
}

class RecognizeTest : public testing_support::TesterFixture {
 protected:
  // A fresh, empty work directory.
  std::string WorkDir(const std::string& name = "WORK001") {
    std::string dir = scratch_ / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
  }
  ResultCode Recognize(std::string file, std::string& workDir, int* index = nullptr) {
    int dummy = -2;
    for (int col = 1; col <= 80; ++col) ctx_->screen.Set(col, 8, dos::Cell{});
    return RecognizeAndExtract(*ctx_, file, workDir, index ? index : &dummy);
  }
  // Replaces an archiver entry's dearchiver fields.
  void SetDearchiver(const char* extension, const char* program, const char* command,
                     const char* parms = "") {
    ArchiverEntry& e = ctx_->config.Archivers[Index(extension)];
    SetField(e.dearchiver, program);
    SetField(e.dearchivecommand, command);
    SetField(e.dearchiveparms, parms);
  }
};

TEST_F(RecognizeTest, EachTypeIsExtractedByTheSampleConfiguration) {
  for (const char* type : {"ZIP", "ARJ", "LZH", "7Z"}) {
    SCOPED_TRACE(type);
    std::string upload = std::string("UP") + type + "." + type;
    MakeArchive(type, upload, SampleFiles());
    std::string work = WorkDir();
    int index = -2;
    ASSERT_EQ(Recognize(upload, work, &index), 0) << OwnLog();
    EXPECT_EQ(index, Index(type));
    EXPECT_EQ(work, scratch_ / "WORK001");
    // lhasa writes level-0 names in lower case; DOS names are case-blind.
    bool readme = false, diz = false;
    for (const auto& e : fs::directory_iterator(work)) {
      std::string n = e.path().filename().string();
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      readme |= n == "README.TXT";
      diz |= n == "FILE_ID.DIZ";
    }
    EXPECT_TRUE(readme && diz);
    EXPECT_EQ(Row(8, 32), type);
  }
}

TEST_F(RecognizeTest, EveryEntryRefusesWhatIsNotItsType) {
  // Another archive type, plain text and garbage, each named with the
  // entry's extension: the entry's dearchiver must fail, so the file fails.
  MakeArchive("ZIP", "src.zip", SampleFiles());
  MakeArchive("7Z", "src.7z", SampleFiles());
  std::string garbage;
  for (int i = 0; i < 300; ++i) garbage += static_cast<char>((i * 7919 + 13) & 0xFF);
  const std::pair<std::string, std::string> contents[] = {
      {"zip", ReadFile("src.zip")},
      {"7z", ReadFile("src.7z")},
      {"text", "Just some text, no archive at all.\r\n"},
      {"garbage", garbage},
      {"empty", ""},
  };
  for (const char* type : {"ZIP", "ARJ", "LZH", "RAR", "7Z"}) {
    for (const auto& [what, bytes] : contents) {
      if ((what == "zip" && std::string(type) == "ZIP") ||
          (what == "7z" && std::string(type) == "7Z"))
        continue;
      SCOPED_TRACE(std::string(type) + " given " + what);
      std::string upload = std::string("BAD.") + type;
      WriteFile(upload, bytes);
      std::string work = WorkDir();
      EXPECT_EQ(Recognize(upload, work), 1);
      EXPECT_TRUE(fs::is_empty(work));
    }
  }
}

TEST_F(RecognizeTest, UnknownFormat) {
  WriteFile("FILE.XYZ", "what is this");
  std::string work = WorkDir();
  int index = 5;
  EXPECT_EQ(Recognize("FILE.XYZ", work, &index), 1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(Row(8, 32), " UNKNOWN");
  EXPECT_EQ(Description(),
            "FILE.ZIP       100  01-01-25  A test upload\r\n"
            "                               | Kestrune> Invalid format\r\n");

  ctx_->config.AnyFile = true;
  EXPECT_EQ(Recognize("FILE.XYZ", work, &index), 2);

  // A sysop's test run records nothing.
  ctx_->config.AnyFile = false;
  ctx_->state.RunMode = ModeTestQuiet;
  WriteFile(ctx_->state.DescriptionFile, "x\r\n");
  EXPECT_EQ(Recognize("FILE.XYZ", work, &index), 1);
  EXPECT_EQ(Description(), "x\r\n");
}

TEST_F(RecognizeTest, NonArchiveList) {
  Configuration& c = ctx_->config;
  c.ExtensionCount = 3;
  SetField(c.Extension[0], "G?F");
  SetField(c.Extension[1], "T?T");
  SetField(c.Extension[2], "Z");
  static const unsigned char gif[] = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
      '!', 0xF9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  WriteFile("PIC.GIF", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
  WriteFile("PIC.GOF", "not a picture");
  WriteFile("NOTES.TXT", "notes");
  WriteFile("FILE.Z", "z");
  std::string work = WorkDir();
  EXPECT_EQ(Recognize("NOTES.TXT", work), 2);
  EXPECT_EQ(Row(8, 32), "TXT");
  EXPECT_EQ(Recognize("PIC.GOF", work), 2);  // G?F matches, only GIF goes to the GIF check
  EXPECT_EQ(Recognize("PIC.GIF", work), 3);
  EXPECT_EQ(Row(8, 32).substr(0, 4), "GIF ");
  EXPECT_EQ(Recognize("FILE.Z", work), 2);  // "Z" counts as "Z  "
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(RecognizeTest, SelfExtractingTrials) {
  // An ARJ archive named .EXE: the ZIP entry is tried first and fails, the
  // ARJ entry extracts it.
  MakeArchive("ARJ", "SFX.EXE", SampleFiles());
  ctx_->config.SFX = true;
  std::string work = WorkDir();
  int index = -2;
  EXPECT_EQ(Recognize("SFX.EXE", work, &index), 0);
  EXPECT_EQ(index, Index("ARJ"));
  EXPECT_EQ(Row(8, 32), "ARJ (SFX)");

  // Not during an embedded test.
  ctx_->state.NestingDepth = 1;
  work = WorkDir();
  EXPECT_EQ(Recognize("SFX.EXE", work, &index), 1);
  ctx_->state.NestingDepth = 0;

  // SFX off, no EXE entry, NONSTD off.
  ctx_->config.SFX = false;
  work = WorkDir();
  EXPECT_EQ(Recognize("SFX.EXE", work, &index), 1);
  EXPECT_EQ(Row(8, 32), " UNKNOWN");

  // EXE in the non-archive list comes before any trial.
  ctx_->config.SFX = true;
  ctx_->config.ExtensionCount = 1;
  SetField(ctx_->config.Extension[0], "EXE");
  work = WorkDir();
  EXPECT_EQ(Recognize("SFX.EXE", work, &index), 2);
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(RecognizeTest, ATrialThatFindsAPasswordOrNoSpaceGivesTheReason) {
  // The ZIP entry's adapter knows the file but cannot extract it: no later
  // entry extracts it, so that is the reason, even with AnyFile.
  ctx_->config.SFX = true;
  ctx_->config.AnyFile = true;
  WriteFile("SFX.EXE", "MZ and an archive its adapter cannot open");
  for (const auto& [code, reason] : {std::pair<const char*, const char*>{"40", "Encrypted archive"},
                                     {"41", "Archive too large to test"}}) {
    SCOPED_TRACE(code);
    SetDearchiver("ZIP", "exitcode", code);
    WriteFile(ctx_->state.DescriptionFile, "x\r\n");
    std::string work = WorkDir();
    EXPECT_EQ(Recognize("SFX.EXE", work), 1);
    EXPECT_EQ(Description(),
              std::string("x\r\n                               | Kestrune> ") + reason + "\r\n");
  }
  // Any other failure of a trial is no reason: AnyFile accepts the file.
  SetDearchiver("ZIP", "exitcode", "42");
  std::string work = WorkDir();
  EXPECT_EQ(Recognize("SFX.EXE", work), 2);
}

TEST_F(RecognizeTest, NonStandardExtensionTrials) {
  MakeArchive("7Z", "ODD.XYZ", SampleFiles());
  ctx_->config.NONSTD = true;
  std::string work = WorkDir();
  int index = -2;
  EXPECT_EQ(Recognize("ODD.XYZ", work, &index), 0);
  EXPECT_EQ(index, Index("7Z"));
  EXPECT_TRUE(Exists(work + "/README.TXT"));

  ctx_->state.NestingDepth = 2;
  work = WorkDir();
  EXPECT_EQ(Recognize("ODD.XYZ", work, &index), 1);
  EXPECT_EQ(ctx_->state.NestingDepth, 2);
}

TEST_F(RecognizeTest, FailuresOfTheMatchingDearchiverRejectWithTheirReason) {
  // The stand-in "exitcode" exits with its first argument, the command word;
  // "killself" ends itself with that signal. Nothing a dearchiver of the
  // upload's own type could not extract is let through untested.
  struct Case {
    const char* extension;
    const char* program;
    int code;
    const char* reason;
    const char* logged;  // nullptr: nothing in the own log
  };
  const Case cases[] = {
      // The resource failures of three dearchivers.
      {"ZIP", "exitcode", 50, "Archive too large to test", "exitcode returned 50 (disk full)"},
      {"ZIP", "exitcode", 4, "Archive too large to test", "exitcode returned 4 (out of memory)"},
      {"ZIP", "exitcode", 8, "Archive too large to test", "exitcode returned 8 (out of memory)"},
      {"RAR", "exitcode", 8, "Archive too large to test", "exitcode returned 8 (out of memory)"},
      {"RAR", "exitcode", 5, "Archive too large to test", "exitcode returned 5 (disk full)"},
      {"ARJ", "exitcode", 5, "Archive too large to test",
       "exitcode returned 5 (write errordisk full)"},
      {"ARJ", "exitcode", 8, "Archive too large to test", "exitcode returned 8 (out of memory)"},
      // The adapters' codes, for any entry.
      {"LZH", "exitcode", 41, "Archive too large to test", "exitcode returned 41 (disk full)"},
      {"7Z", "exitcode", 40, "Encrypted archive", nullptr},
      {"ZIP", "exitcode", 40, "Encrypted archive", nullptr},
      {"RAR", "exitcode", 42, "Damaged archive", nullptr},
      // Damaged or not of its type.
      {"ZIP", "exitcode", 3, "Invalid format", nullptr},
      {"ZIP", "exitcode", 9, "Invalid format", nullptr},
      {"RAR", "exitcode", 4, "Invalid format", nullptr},
      {"ARJ", "exitcode", 50, "Invalid format", nullptr},
      {"LZH", "exitcode", 8, "Invalid format", nullptr},
      {"7Z", "exitcode", 255, "Invalid format", nullptr},
      // A crashed dearchiver.
      {"ZIP", "killself", 11, "Archive could not be tested",
       "killself returned 267 (ended by signal 11)"},
      {"7Z", "killself", 9, "Archive could not be tested",
       "killself returned 265 (ended by signal 9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " " + c.program + " " + std::to_string(c.code));
    ClearOwnLog();
    WriteFile(ctx_->state.DescriptionFile, "x\r\n");
    SetDearchiver(c.extension, c.program, std::to_string(c.code).c_str());
    std::string upload = std::string("FILE.") + c.extension;
    WriteFile(upload, "data");
    std::string work = WorkDir();
    EXPECT_EQ(Recognize(upload, work), 1);
    EXPECT_EQ(Description(),
              std::string("x\r\n                               | Kestrune> ") + c.reason + "\r\n");
    if (c.logged) {
      EXPECT_NE(OwnLog().find(c.logged), std::string::npos) << OwnLog();
    } else {
      EXPECT_EQ(OwnLog(), "");
    }
  }
}

TEST_F(RecognizeTest, ADearchiverThatCannotBeRunIsAFailedExternalProgram) {
  // Not executable: the executor cannot start it (a fault of the
  // installation, not of the upload).
  std::string script = tester_ + "/noexec";
  WriteFile(script, "#!/no/such/interpreter\n");
  fs::permissions(script, fs::perms::owner_all);
  std::string path = tester_ + ":" + std::getenv("PATH");
  ScopedEnv onPath("PATH", path.c_str());
  SetDearchiver("ZIP", "noexec", "x");
  WriteFile("FILE.ZIP", "data");
  std::string work = WorkDir();
  EXPECT_EQ(Recognize("FILE.ZIP", work), -35);
  EXPECT_NE(OwnLog().find("noexec returned "), std::string::npos) << OwnLog();
}

TEST_F(RecognizeTest, MissingDearchiverIsAnInternalError) {
  SetDearchiver("ZIP", "no-such-unzip", "-o");
  MakeArchive("ZIP", "FILE.ZIP", SampleFiles());
  std::string work = WorkDir();
  EXPECT_EQ(Recognize("FILE.ZIP", work), -25);
  EXPECT_NE(OwnLog().find("Cannot find no-such-unzip in path"), std::string::npos) << OwnLog();
}

TEST_F(RecognizeTest, UploadNamesNeverBecomeOptions) {
  // recordargs records its arguments; the file and the work directory
  // always begin with a directory.
  std::string record = scratch_ / "args.txt";
  ScopedEnv file("RECORDARGS_FILE", record.c_str());
  SetDearchiver("ZIP", "recordargs", "x", "-d");
  WriteFile("-rf.zip", "data");
  std::string work = "WORK001";
  fs::create_directories(work);
  EXPECT_EQ(Recognize("-rf.zip", work), 0);
  EXPECT_EQ(ReadFile(record), "x ./-rf.zip -d ./WORK001/\n");
}

// The upload's path and the work directory are one argument each: a blank,
// a tab or an angle bracket in them neither splits nor redirects the
// dearchiver's command line.
TEST_F(RecognizeTest, PathsWithBlanksAndAngleBracketsAreOneArgument) {
  MakeArchive("ZIP", "src.zip", SampleFiles());
  for (const char* name : {"A B.ZIP", "A>B.ZIP", "A<B.ZIP", "A\tB.ZIP"}) {
    SCOPED_TRACE(name);
    WriteFile(name, ReadFile("src.zip"));
    std::string work = WorkDir(std::string("WORK ") + name + " 001");
    int index = -2;
    EXPECT_EQ(Recognize(name, work, &index), 0) << OwnLog();
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(Exists(work + "/README.TXT"));
    EXPECT_FALSE(Exists("B.ZIP"));
    EXPECT_FALSE(Exists("B.ZIP -d"));
  }
  EXPECT_EQ(OwnLog(), "");
}

TEST_F(RecognizeTest, RamDiskRetry) {
  // A dearchiver that fails on the RAM disk only.
  std::string script = tester_ + "/ramfail";
  WriteFile(script,
            "#!/bin/sh\n"
            "case \"$4\" in *KESTW*) exit 50 ;; esac\n"
            "exec unzip -o -qq \"$2\" -d \"$4\"\n");
  fs::permissions(script, fs::perms::owner_all);
  std::string path = tester_ + ":" + std::getenv("PATH");
  ScopedEnv onPath("PATH", path.c_str());
  SetDearchiver("ZIP", "ramfail", "x", "y");
  std::string ram = scratch_ / "ram";
  fs::create_directories(ram);
  ScopedEnv drive("KESTRUNE_DRIVE_R", ram.c_str());
  ctx_->config.RAMDisk = 'R';
  MakeArchive("ZIP", "FILE.ZIP", SampleFiles());

  std::string work = ram + "/KESTW001";
  fs::create_directories(work);
  WriteFile(work + "/LEFTOVER", "x");
  int index = -2;
  EXPECT_EQ(Recognize("FILE.ZIP", work, &index), 0) << OwnLog();
  EXPECT_EQ(work, tester_ + "/WORK001");
  EXPECT_TRUE(Exists(work + "/README.TXT"));
  EXPECT_FALSE(Exists(ram + "/KESTW001"));  // the failed directory is not left behind
  EXPECT_EQ(OwnLog(), "");

  // Already under DataPath: no retry, the exit code decides.
  fs::remove_all(work);
  fs::create_directories(work);
  SetDearchiver("ZIP", "exitcode", "3");
  EXPECT_EQ(Recognize("FILE.ZIP", work, &index), 1);
  EXPECT_EQ(work, tester_ + "/WORK001");

  // A blank RAM disk letter is no RAM disk.
  ctx_->config.RAMDisk = ' ';
  std::string other = WorkDir("ELSEWHERE");
  EXPECT_EQ(Recognize("FILE.ZIP", other, &index), 1);
  EXPECT_EQ(other, scratch_ / "ELSEWHERE");
}

TEST_F(RecognizeTest, ConversionToZip) {
  ctx_->config.ConvertToZip = true;
  ctx_->state.CurrentFileName = "FILE.ARJ";
  MakeArchive("ARJ", "FILE.ARJ", SampleFiles());
  std::string work = WorkDir();
  std::string file = "FILE.ARJ";
  int index = -2;
  ASSERT_EQ(RecognizeAndExtract(*ctx_, file, work, &index), 0) << OwnLog();
  EXPECT_EQ(file, "FILE.ZIP");
  EXPECT_EQ(index, Index("ZIP"));
  EXPECT_EQ(ctx_->state.CurrentFileName, "FILE.ZIP");
  EXPECT_EQ(ctx_->state.PostingMode, PostingModeValue::kConverted);
  EXPECT_TRUE(Exists("FILE.ZIP"));

  // A path with a drive and no separator: the drive is no part of the name.
  ScopedEnv drive("KESTRUNE_DRIVE_D", scratch_.path().c_str());
  MakeArchive("ARJ", "DRIVE.ARJ", SampleFiles());
  file = "D:DRIVE.ARJ";
  work = WorkDir();
  ASSERT_EQ(RecognizeAndExtract(*ctx_, file, work, &index), 0) << OwnLog();
  EXPECT_EQ(file, "D:DRIVE.ZIP");
  EXPECT_EQ(ctx_->state.CurrentFileName, "DRIVE.ZIP");
  EXPECT_TRUE(Exists("DRIVE.ZIP"));

  // Never inside an embedded test, and PostingMode only in upload runs.
  ctx_->state.PostingMode = PostingModeValue::kNone;
  ctx_->state.RunMode = ModeTestQuiet;
  MakeArchive("ARJ", "OTHER.ARJ", SampleFiles());
  file = "OTHER.ARJ";
  work = WorkDir();
  ASSERT_EQ(RecognizeAndExtract(*ctx_, file, work, &index), 0) << OwnLog();
  EXPECT_EQ(file, "OTHER.ZIP");
  EXPECT_EQ(ctx_->state.PostingMode, PostingModeValue::kNone);
  MakeArchive("ARJ", "INNER.ARJ", SampleFiles());
  ctx_->state.NestingDepth = 1;
  file = "INNER.ARJ";
  work = WorkDir();
  EXPECT_EQ(RecognizeAndExtract(*ctx_, file, work, &index), 0);
  EXPECT_EQ(file, "INNER.ARJ");
  EXPECT_FALSE(Exists("INNER.ZIP"));
}

TEST_F(RecognizeTest, ConversionChoices) {
  ctx_->config.ConvertToZip = true;
  MakeArchive("ARJ", "FILE.ARJ", SampleFiles());
  MakeArchive("ZIP", "PLAIN.ZIP", SampleFiles());
  ctx_->state.CurrentFileName = "PLAIN.ZIP";

  // A ZIP upload is never converted.
  std::string work = WorkDir();
  std::string file = "PLAIN.ZIP";
  int index = -2;
  EXPECT_EQ(RecognizeAndExtract(*ctx_, file, work, &index), 0);
  EXPECT_EQ(file, "PLAIN.ZIP");
  EXPECT_EQ(ctx_->state.PostingMode, PostingModeValue::kNone);

  // A file already under the new name: no conversion, a line in the log.
  ctx_->state.CurrentFileName = "FILE.ARJ";
  WriteFile("FILE.ZIP", "someone else's file");
  work = WorkDir();
  file = "FILE.ARJ";
  EXPECT_EQ(RecognizeAndExtract(*ctx_, file, work, &index), 0);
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
  work = WorkDir();
  EXPECT_EQ(RecognizeAndExtract(*ctx_, file, work, &index), 0);
  EXPECT_EQ(file, "FILE.ARJ");
  EXPECT_NE(OwnLog().find("FILE.ARJ not converted to ZIP: no ZIP archiver is configured"),
            std::string::npos)
      << OwnLog();
  EXPECT_FALSE(Exists("FILE.ZIP"));
  EXPECT_EQ(ctx_->state.CurrentFileName, "FILE.ARJ");
}

}  // namespace
}  // namespace kestrune
