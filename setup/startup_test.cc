// SETUP's start-up: the clean record, the default work directory, the list
// editor, the scanners, the old-files dialog and the configuration loaded
// over the defaults.
#include "setup/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/dos_path.h"

#include "setup/scanner_table.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

using kestrune::Configuration;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

class StartUpTest : public SetupTest {
 protected:
  SetupError Run(std::vector<const char*> args = {"kestrune-setup"}) {
    return StartUp(ctx, static_cast<int>(args.size()), args.data());
  }
};

// Dirt goes into slots after the first while every count stays 0. A clearing that stopped at the
// counts, or touched only slot 0, would therefore fail here.
TEST_F(StartUpTest, ClearsTheWorkingRecord) {
  Configuration c = kestrune::EmptyConfiguration();
  std::strcpy(c.Archivers[4].dearchiver, "x");
  std::strcpy(c.Virus[2], "y");
  c.Level[2] = 7;
  std::strcpy(c.Plugins[1], "z");
  ClearWorkingRecord(c);
  for (int i = 0; i < 10; ++i) {
    // EmptyConfiguration leaves an empty string here, so the three blanks can only come from
    // ClearWorkingRecord.
    EXPECT_STREQ(c.Extension[i], "   ");
    EXPECT_STREQ(c.Plugins[i], "");
    EXPECT_STREQ(c.Archivers[i].dearchiver, "");
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(c.Virus[i], "");
    EXPECT_STREQ(c.Parms[i], "");
    EXPECT_EQ(c.Level[i], 0);
  }
}

TEST_F(StartUpTest, TheDefaultWorkDirectoryLiesBesideSetup) {
  EXPECT_EQ(MakeDefaultWorkDir(), dos::CurrentDirectory() + "/WORK");
  // Under a mapped drive it takes its DOS form.
  std::filesystem::create_directories(Path("BBS/KESTRUNE"));
  ScopedEnv drive("KESTRUNE_DRIVE_C", Dir().c_str());
  {
    // The change of directory ends with this block. The check after it runs in the scratch
    // directory itself, which is the root of the mapped drive.
    testing_support::ScopedCwd in(Path("BBS/KESTRUNE"));
    EXPECT_EQ(MakeDefaultWorkDir(), "C:\\BBS\\KESTRUNE\\WORK");
  }
  EXPECT_EQ(MakeDefaultWorkDir(), "C:\\WORK");  // the root: one backslash
}

// A directory whose default work directory is `length` characters long.
std::string DirectoryFor(const std::string& base, size_t length) {
  // The base and its slash must be shorter than the wanted length, otherwise the loop adds nothing
  // and the result misses it. The callers assert the final length for that reason.
  std::string dir = base + "/";
  const size_t want = length - 5;  // "/WORK"
  while (dir.size() < want) {
    const size_t room = want - dir.size();
    // A full step adds 20 characters: 19 letters and a slash. Room of 47 shrinks to 27, then 7,
    // and seven letters finish the path. Room of exactly 20 goes to the last component, so a
    // filled path ends in a letter and not in a slash that the current directory would drop.
    if (room > 20) {
      dir += std::string(19, 'd') + "/";
    } else {
      dir += std::string(room, 'e');
    }
  }
  std::filesystem::create_directories(dir);
  return dir;
}

// A deep tester directory does not stop SETUP: the work directory that does
// not fit the record becomes the relative WORK, in the tester's directory.
TEST_F(StartUpTest, ADefaultWorkDirectoryOf58CharactersBecomesTheRelativeWork) {
  WriteFile(Path("long.ini"), "[Kestrune]\r\nVersion=Kestrune 3.1\r\nSysopName=LOADED\r\n");
  const std::string ini = Path("long.ini");
  {
    testing_support::ScopedCwd in(DirectoryFor(Dir(), 57));
    ASSERT_EQ(MakeDefaultWorkDir().size(), 57u);
    EXPECT_EQ(Run({"kestrune-setup", ini.c_str()}), SetupError::kNone);
    EXPECT_STREQ(ctx.config.SysopName, "LOADED");
  }
  {
    testing_support::ScopedCwd in(DirectoryFor(Dir(), 58));
    ASSERT_EQ(MakeDefaultWorkDir().size(), 58u);
    ctx.config = kestrune::EmptyConfiguration();
    EXPECT_EQ(Run({"kestrune-setup", ini.c_str()}), SetupError::kNone);
    EXPECT_EQ(ctx.errorCode, SetupError::kNone);
    EXPECT_STREQ(ctx.config.SysopName, "LOADED");
    EXPECT_EQ(ctx.DefaultWorkDir, "WORK");
    EXPECT_STREQ(ctx.config.DataPath, "WORK");
    // A drive mapped above it gives the short DOS form, which is accepted.
    ScopedEnv drive("KESTRUNE_DRIVE_D", Dir().c_str());
    EXPECT_EQ(Run({"kestrune-setup", ini.c_str()}), SetupError::kNone);
    EXPECT_EQ(ctx.DefaultWorkDir.substr(0, 3), "D:\\");
    EXPECT_STREQ(ctx.config.DataPath, ctx.DefaultWorkDir.c_str());
  }
}

// The editors are installed from the least to the most preferred (vi, nano, editor), so each later
// find must displace an earlier one that is still on the path.
TEST_F(StartUpTest, TheListEditorComesFromVisualEditorOrThePath) {
  EXPECT_FALSE(FindListEditor().Available());
  WriteFile(Path("vi"), "#!/bin/sh\n");  // in the current directory only: not on PATH
  chmod(Path("vi").c_str(), 0755);
  EXPECT_FALSE(FindListEditor().Available());
  Tool("vi");
  const std::string nano = Tool("nano");
  EXPECT_EQ(FindListEditor().program, nano);
  const std::string editor = Tool("editor");
  EXPECT_EQ(FindListEditor().program, editor);
  {
    ScopedEnv e("EDITOR", "myeditor");
    EXPECT_EQ(FindListEditor().program, "myeditor");
    // EDITOR is still set here, which shows that VISUAL goes first. The blanks around the value
    // and between program and arguments are dropped, but those inside the arguments stay.
    ScopedEnv v("VISUAL", "  code  --wait -n ");
    const ListEditor found = FindListEditor();
    EXPECT_EQ(found.program, "code");
    EXPECT_EQ(found.arguments, "--wait -n");
    EXPECT_FALSE(found.qbasic);
    // An empty VISUAL counts as not set, and the search moves on to EDITOR.
    ScopedEnv empty("VISUAL", "");
    EXPECT_EQ(FindListEditor().program, "myeditor");
  }
}

// The tools are stand-ins on PATH; a clamdscan stand-in answers the ping as
// the real client does (0: clamd answers, 2: it does not) and records its
// arguments, so that the probe is seen to be the ping and nothing else.
TEST_F(StartUpTest, AtMostOneScannerIsSetUpTheDosOnesFirstClamdWhenItAnswers) {
  const std::string answers = "#!/bin/sh\necho \"$@\" >>\"$0.args\"\nexit 0\n";
  const std::string down = "#!/bin/sh\necho \"$@\" >>\"$0.args\"\nexit 2\n";
  // A client that never returns (a daemon that accepts and never answers):
  // the probe's time limit ends it and clamscan serves.
  const std::string hangs = "#!/bin/sh\necho \"$@\" >>\"$0.args\"\nexec /bin/sleep 60\n";
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> tools;
    const char* file;
    const char* parms;
    int level;
    bool pinged;  // clamdscan was asked --ping 1
  };
  const std::string plain = "#!/bin/sh\n";
  const Case cases[] = {
      {"DOS first", {{"F-PROT.EXE", plain}, {"SCAN.EXE", plain}, {"clamdscan", answers}, {"clamscan", plain}},
       "F-PROT.EXE", "/NOMEM /NOBOOT /NOBREAK", 3, false},
      {"SCAN", {{"SCAN.EXE", plain}, {"clamdscan", answers}, {"clamscan", plain}},
       "SCAN.EXE", "/NOBREAK /NOMEM /SUB", 13, false},
      {"clamd answers", {{"clamdscan", answers}, {"clamscan", plain}},
       "clamdscan", "--fdpass -i --no-summary", 1, true},
      {"clamd down", {{"clamdscan", down}, {"clamscan", plain}}, "clamscan", "-r -i --no-summary", 1, true},
      {"clamd down, no clamscan", {{"clamdscan", down}}, "", "", 0, true},
      {"clamd hangs", {{"clamdscan", hangs}, {"clamscan", plain}}, "clamscan", "-r -i --no-summary", 1, true},
      {"clamscan alone", {{"clamscan", plain}}, "clamscan", "-r -i --no-summary", 1, false},
      {"nothing", {}, "", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ScratchDir bin;
    for (const auto& [name, script] : c.tools) {
      WriteFile(bin / name, script);
      chmod((bin / name).c_str(), 0755);
    }
    ScopedEnv path("PATH", bin.path().c_str());
    Configuration config = kestrune::EmptyConfiguration();
    kestrune::Executor executor;
    ScanScanners(config, executor);
    EXPECT_EQ(config.VirusCount, c.file[0] ? 1 : 0);
    EXPECT_STREQ(config.Virus[0], c.file);
    EXPECT_STREQ(config.Parms[0], c.parms);
    EXPECT_EQ(config.Level[0], c.level);
    EXPECT_STREQ(config.Virus[1], "");
    EXPECT_EQ(testing_support::ReadFile(bin / "clamdscan.args"), c.pinged ? "--ping 1\n" : "");
  }
}

TEST_F(StartUpTest, WithoutAFileEveryDefaultStands) {
  EXPECT_EQ(Run(), SetupError::kNone);
  const Configuration& c = ctx.config;
  EXPECT_EQ(ctx.configFile, "KESTRUNE.INI");
  EXPECT_EQ(TextAt(console, 28, 12, 24), "Scanning your system....");
  EXPECT_FALSE(console.CursorVisible());
  EXPECT_STREQ(c.CommentFile, "NUL");
  EXPECT_STREQ(c.AddFileFile, "KESTRUNE.ADD");
  EXPECT_STREQ(c.SCRFile, "KESTRUNE.SCR");
  EXPECT_STREQ(c.SysopName, "SYSOP");
  EXPECT_STREQ(c.DataPath, (dos::CurrentDirectory() + "/WORK").c_str());
  EXPECT_EQ(c.DIZLength, 12);
  EXPECT_EQ(c.DatePercent, 1);
  EXPECT_EQ(c.AgeLimit, 0);
  EXPECT_EQ(c.RAMDisk, 0);
  EXPECT_EQ(c.ArchiverCount, 1);
  EXPECT_EQ(c.VirusCount, 0);
  EXPECT_EQ(c.ExtensionCount, 0);
  EXPECT_EQ(c.PluginsCount, 0);
  const bool yes[] = {c.SFX, c.GIFRes, c.MailVirus, c.RemoveBlanks, c.NoZeroDIZ, c.KeyWords, c.NONSTD,
                      c.StripANSI, c.StripAT, c.StripPipe, c.Caller, c.CallerAll, c.PrivNoDupe};
  for (bool b : yes) EXPECT_TRUE(b);
  const bool no[] = {c.Comment, c.NumFiles, c.Date, c.AddFile, c.MailError, c.MailUser, c.FailNoDIZ,
                     c.NoOutput, c.NonGraphics, c.Trash, c.OldDate, c.AnyFile, c.DeleteFiles,
                     c.ConvertToZip, c.StripHigh, c.Privilege};
  for (bool b : no) EXPECT_FALSE(b);
  EXPECT_EQ(ctx.state.CurrentPage, 0);
  EXPECT_EQ(ctx.state.CurrentField, 1);
  EXPECT_EQ(ctx.state.MenuSelection, 1);
  EXPECT_FALSE(ctx.state.archiveMenu);
}

TEST_F(StartUpTest, TheFileNamedOnTheCommandLineIsLoadedOverTheDefaults) {
  Tool("clamscan");
  WriteFile(Path("OTHER.INI"),
            "[Kestrune]\r\nVersion=Kestrune 3.1\r\nSFX=No\r\nExtension=GIF\r\nArchiver=ARJ\r\n"
            "[ARJ]\r\nname=My ARJ\r\nextension=ARJ\r\n");
  EXPECT_EQ(Run({"kestrune-setup", "OTHER.INI", "ignored"}), SetupError::kNone);
  EXPECT_EQ(ctx.configFile, "OTHER.INI");
  EXPECT_FALSE(ctx.config.SFX);
  EXPECT_TRUE(ctx.config.GIFRes);  // not in the file: the default
  EXPECT_EQ(ctx.config.ExtensionCount, 1);
  EXPECT_EQ(ctx.config.ArchiverCount, 1);
  EXPECT_STREQ(ctx.config.Archivers[0].name, "My ARJ");
  EXPECT_EQ(ctx.config.VirusCount, 0);  // the file has no scanner: none
}

// Without its Version line the file is still the sysop's: what SETUP can
// read of it is kept (and named on the first screen as not loaded whole).
TEST_F(StartUpTest, AFileWithoutItsVersionLineKeepsItsReadableValues) {
  WriteFile(Path("KESTRUNE.INI"), "[Kestrune]\r\nSFX=No\r\nDIZLength=10\r\nExtension=GIF\r\n");
  EXPECT_EQ(Run(), SetupError::kNone);
  EXPECT_FALSE(ctx.config.SFX);
  EXPECT_EQ(ctx.config.DIZLength, 10);
  ASSERT_EQ(ctx.config.ExtensionCount, 1);
  EXPECT_STREQ(ctx.config.Extension[0], "GIF");
  EXPECT_NE(ctx.loadProblem.find("Version"), std::string::npos);
}

TEST_F(StartUpTest, OldKscFilesAreDeletedOnlyOnY) {
  for (int answer : {int{'n'}, kKeyEnter, int{'y'}, int{'Y'}}) {
    SCOPED_TRACE(answer);
    WriteFile(Path("ONE.KSC"), "x");
    WriteFile(Path("two.ksc"), "x");
    WriteFile(Path("KEEP.TXT"), "x");
    keys.script.Key(answer);
    keys.screens.clear();
    EXPECT_EQ(Run(), SetupError::kNone);
    const bool deleted = answer == 'y' || answer == 'Y';
    EXPECT_EQ(testing_support::Exists(Path("ONE.KSC")), !deleted);
    EXPECT_EQ(testing_support::Exists(Path("two.ksc")), !deleted);
    EXPECT_TRUE(testing_support::Exists(Path("KEEP.TXT")));
    ASSERT_EQ(keys.screens.size(), 1u);
    const Screen& s = keys.screens[0];
    EXPECT_EQ(TextAt(s, 25, 7, 33), " Old Kestrune KSC files detected ");
    EXPECT_EQ(TextAt(s, 8, 9, 61), "Kestrune no longer uses KSC files as in versions 1.x and 2.x.");
    EXPECT_EQ(TextAt(s, 8, 13, 17), "Delete old KSCs ?");
    EXPECT_EQ(TextAt(console, 28, 12, 24), "Scanning your system....");
  }
  // Without KSC files there is no question.
  keys.screens.clear();
  EXPECT_EQ(Run(), SetupError::kNone);
  EXPECT_TRUE(keys.screens.empty());
}

TEST_F(StartUpTest, AReadOnlyKscFileIsSkipped) {
  WriteFile(Path("A.KSC"), "x");
  WriteFile(Path("B.KSC"), "x");
  chmod(Path("A.KSC").c_str(), 0444);
  keys.script.Key('Y');
  EXPECT_EQ(Run(), SetupError::kNone);
  EXPECT_TRUE(testing_support::Exists(Path("A.KSC")));
  EXPECT_FALSE(testing_support::Exists(Path("B.KSC")));
}

}  // namespace
}  // namespace setup
