// SETUP in a real terminal (a tmux pane) never loses what the sysop
// configured: each case writes a configuration file, drives SETUP as a sysop
// would, and compares the file on disk before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/configuration.h"
#include "shared/profile.h"
#include "tests/support/setup_pane.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::SetupPane;
using testing_support::WriteFile;

kestrune::Configuration Load(const std::string& path) {
  kestrune::Configuration c = kestrune::EmptyConfiguration();
  EXPECT_EQ(kestrune::LoadConfiguration(path, c), 0) << ReadFile(path);
  return c;
}

// A file as SETUP writes it, with CR LF line ends.
std::string Dos(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class KeepsInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // From the main menu to page `page` (2 to 11) through its menu item.
  static bool ToPage(SetupPane& pane, int page, const std::string& title) {
    for (int i = 1; i < page; ++i) pane.Keys("Down");
    pane.Keys("Enter");
    return pane.WaitFor(40 - static_cast<int>(title.size()) / 2, 1, title);
  }
  static std::string Ini(SetupPane& pane) { return pane.Tester() + "/KESTRUNE.INI"; }
  // Esc in the main menu; the problems shown before the save (programs not
  // found here), if any, are answered with Y.
  static void EscSaves(SetupPane& pane) {
    pane.Keys("Escape");
    ASSERT_TRUE(pane.WaitUntil([&] { return pane.Ended() || pane.Shows(30, 4, " Before Saving "); })) << pane.Dump();
    if (pane.Shows(30, 4, " Before Saving ")) pane.Literal("y");
  }
  // Starts SETUP and leaves it at once with Esc in the main menu (a save).
  static void SaveUnchanged(SetupPane& pane, const std::string& args = "") {
    ASSERT_TRUE(pane.StartAtMainMenu(args)) << pane.Dump();
    EscSaves(pane);
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
    EXPECT_EQ(pane.Status(), 0) << pane.Dump();
  }
};

// Item: a scanner whose program is not on SETUP's PATH is kept.
TEST_F(KeepsInTerminal, AScannerNotOnThePathIsKeptAndMarked) {
  SetupPane pane;
  WriteFile(Ini(pane), Dos({"[Kestrune]", "Version=Kestrune 3.1", "Virus=/opt/av/bin/clamscan",
                            "[/opt/av/bin/clamscan]", "Parms=-r --no-summary -d /opt/av/db", "Level=1"}));
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  ASSERT_TRUE(ToPage(pane, 7, "Kestrune Setup: Virus Testing")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(20, 9, "(not found)")) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(30, 4, " Before Leaving the Page ")) << pane.Dump();
  pane.Literal("y");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  // Before the save, the scanner is named among the problems.
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(30, 4, " Before Saving ")) << pane.Dump();
  EXPECT_NE(pane.Dump().find("Scanner 1: /opt/av/bin/clamscan is not found."), std::string::npos) << pane.Dump();
  pane.Literal("y");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  EXPECT_NE(pane.Dump().find("/opt/av/bin/clamscan) is not found"), std::string::npos) << pane.Dump();
  const kestrune::Configuration c = Load(Ini(pane));
  ASSERT_EQ(c.VirusCount, 1);
  EXPECT_STREQ(c.Virus[0], "/opt/av/bin/clamscan");
  EXPECT_STREQ(c.Parms[0], "-r --no-summary -d /opt/av/db");
  EXPECT_EQ(c.Level[0], 1);
}

// Item: repeated keys keep their order through a save.
TEST_F(KeepsInTerminal, ASaveKeepsTheOrderOfRepeatedKeys) {
  SetupPane first;
  WriteFile(Ini(first),
            Dos({"[Kestrune]", "Version=Kestrune 3.1", "Archiver=ARJ", "Archiver=ZIP", "Archiver=LZH",
                 "Extension=TXT", "Extension=GIF", "Plugins=Two", "Plugins=One", "[ARJ]", "name=ARJ",
                 "extension=ARJ", "dearchiver=arj", "[ZIP]", "name=ZIP", "extension=ZIP", "dearchiver=unzip",
                 "[LZH]", "name=LHA", "extension=LZH", "dearchiver=lha"}));
  SaveUnchanged(first);
  const std::string once = ReadFile(Ini(first));
  const kestrune::Configuration c = Load(Ini(first));
  ASSERT_EQ(c.ArchiverCount, 3);
  EXPECT_EQ(std::string(c.Archivers[0].extension) + c.Archivers[1].extension + c.Archivers[2].extension, "ARJZIPLZH");
  EXPECT_STREQ(c.Archivers[0].dearchiver, "arj");
  ASSERT_EQ(c.ExtensionCount, 2);
  EXPECT_EQ(std::string(c.Extension[0]) + c.Extension[1], "TXTGIF");
  ASSERT_EQ(c.PluginsCount, 2);
  EXPECT_EQ(std::string(c.Plugins[0]) + c.Plugins[1], "TwoOne");

  // Saved once more without a change: the file stays as it is, byte for byte.
  SetupPane second;
  second.RunIn(first.Tester());
  SaveUnchanged(second);
  EXPECT_EQ(ReadFile(Ini(first)), once);
}

// Item: a file SETUP cannot load is named on the first screen and replaced
// only on the sysop's yes; every save keeps the file it replaces as .BAK.
TEST_F(KeepsInTerminal, AFileSetupCannotLoadIsReplacedOnlyOnYes) {
  const std::string old = Dos({"[Kestrune]", "Version=Kestrune 2.0", "SysopName=From Version Two"});
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    SetupPane pane;
    pane.Tool("unzip");
    pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
    WriteFile(Ini(pane), old);
    pane.Start();
    ASSERT_TRUE(pane.WaitFor(25, 7, " Configuration File Not Loaded ")) << pane.Dump();
    EXPECT_TRUE(pane.Shows(8, 9, "KESTRUNE.INI")) << pane.Dump();
    EXPECT_TRUE(pane.Shows(8, 10, "is of another version (Kestrune 2.0")) << pane.Dump();
    pane.Keys("Space");
    ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
    pane.Keys("Escape");
    ASSERT_TRUE(pane.WaitFor(25, 7, " Replace Configuration File? ")) << pane.Dump();
    pane.Literal(answer);
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
    EXPECT_EQ(pane.Status(), 0);
    if (answer[0] == 'n') {
      EXPECT_EQ(ReadFile(Ini(pane)), old);
      EXPECT_FALSE(testing_support::Exists(pane.Tester() + "/KESTRUNE.BAK"));
      EXPECT_NE(pane.Dump().find("Configuration not saved.\nKESTRUNE.INI was left as it was."), std::string::npos)
          << pane.Dump();
    } else {
      EXPECT_EQ(ReadFile(pane.Tester() + "/KESTRUNE.BAK"), old);
      EXPECT_STREQ(Load(Ini(pane)).Version, "Kestrune 3.1");
      EXPECT_STREQ(Load(Ini(pane)).SysopName, "From Version Two");  // what SETUP could read stays
    }
  }
}

// Item: a KESTRUNE.INI that is a symbolic link is saved through the link.
TEST_F(KeepsInTerminal, ALinkedConfigurationIsSavedThroughTheLink) {
  SetupPane pane;
  const std::string shared = pane.dir() / "etc/kestrune.ini";
  const std::string old = Dos({"[Kestrune]", "Version=Kestrune 3.1", "SysopName=Linked Sysop"});
  WriteFile(shared, old);
  ASSERT_EQ(symlink("../etc/kestrune.ini", Ini(pane).c_str()), 0);
  SaveUnchanged(pane);
  EXPECT_TRUE(std::filesystem::is_symlink(Ini(pane)));
  EXPECT_EQ(std::filesystem::read_symlink(Ini(pane)).string(), "../etc/kestrune.ini");
  EXPECT_STREQ(Load(shared).SysopName, "Linked Sysop");
  EXPECT_NE(ReadFile(shared), old);  // written anew in SETUP's form
  EXPECT_EQ(ReadFile(pane.Tester() + "/KESTRUNE.BAK"), old);
}

// Item: in a terminal, but with standard input from elsewhere, SETUP does
// not start; -h is --help, never a file name.
TEST_F(KeepsInTerminal, WithoutATerminalOnItsInputNothingStartsAndMinusHIsHelp) {
  {
    SetupPane pane;
    const std::string old = Dos({"[Kestrune]", "Version=Kestrune 3.1"});
    WriteFile(Ini(pane), old);
    pane.Start("< /dev/null");
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
    EXPECT_EQ(pane.Status(), 2);
    EXPECT_TRUE(pane.Shows(1, 1, "kestrune-setup: standard input is not a terminal")) << pane.Dump();
    EXPECT_EQ(ReadFile(Ini(pane)), old);
    EXPECT_FALSE(testing_support::Exists(pane.Tester() + "/KESTRUNE.BAK"));
  }
  SetupPane pane;
  pane.Start("-h");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  EXPECT_NE(pane.Dump().find("configuration file could not be written."), std::string::npos) << pane.Dump();
  EXPECT_FALSE(testing_support::Exists(pane.Tester() + "/-h"));
  EXPECT_FALSE(testing_support::Exists(Ini(pane)));
}

// Item: 7-Zip installed as 7zz is found like 7z, and no DOS program name is
// filled in on Linux: a fresh configuration, then RAR typed as the extension
// of an added archiver with no RAR.EXE on the path.
TEST_F(KeepsInTerminal, SevenZzIsFoundAndNoDosNameIsFilledIn) {
  SetupPane pane;
  pane.WithoutAdapters();
  pane.Tool("7zz");
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(29, 7, "1) 7Z")) << pane.Dump();
  pane.Keys("M-i");
  ASSERT_TRUE(pane.WaitFor(29, 8, "2) ")) << pane.Dump();
  pane.Keys("Down Enter");
  ASSERT_TRUE(pane.WaitFor(25, 1, "Kestrune Setup: Archive Support")) << pane.Dump();
  pane.Keys("Tab");
  pane.Literal("RAR");
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(40, 6, "__kestrune-rar")) << pane.Dump();  // being edited
  EXPECT_TRUE(pane.Shows(10, 17, "kestrune-rar not found!")) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(30, 4, " Before Leaving the Page ")) << pane.Dump();
  pane.Literal("y");
  ASSERT_TRUE(pane.WaitFor(26, 1, "Kestrune Setup: Archive Menu")) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  EscSaves(pane);
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  const std::string saved = ReadFile(Ini(pane));
  EXPECT_EQ(saved.find(".EXE"), std::string::npos) << saved;
  const kestrune::Configuration c = Load(Ini(pane));
  ASSERT_EQ(c.ArchiverCount, 2);
  EXPECT_STREQ(c.Archivers[0].extension, "7Z");
  EXPECT_STREQ(c.Archivers[1].extension, "RAR");
  EXPECT_STREQ(c.Archivers[1].dearchiver, "kestrune-rar");
}

// Item: the batch file check. SETUP is installed in a directory of its own
// beside the tester and started in the node's directory, which holds
// PCBTEST.BAT: a shell script that already starts the tester is left alone;
// one that does not is recreated as a shell script with the tester's path
// from SETUP's directory; with no tester there nothing is offered.
TEST_F(KeepsInTerminal, TheBatchFileCheckTakesTheTesterBesideSetup) {
  struct Case {
    const char* name;
    bool testerInstalled;
    std::string batch;  // with @TESTER@ for the tester's path
    bool asked;
    std::string after;
  };
  const std::string made =
      "#!/bin/sh\n# Batch file created by Kestrune SETUP 3.10\n"
      "# A tester that cannot start leaves the upload rejected.\nrm -f PCBPASS.TXT\n"
      "printf 'Kestrune> Upload could not be tested\\r\\n' > PCBFAIL.TXT\nexec @TESTER@ \"$@\"\n";
  const std::vector<Case> cases = {
      {"shell script with exec", true, "#!/bin/sh\nexec @TESTER@ \"$@\"\n", false, ""},
      {"DOS lines with CALL", true, "@ECHO OFF\r\nCALL @TESTER@ %1 %2 %3\r\n", false, ""},
      {"shell script for another tester", true, "#!/bin/sh\nexec /opt/other/tester \"$@\"\n", true, made},
      {"no tester beside SETUP", false, "#!/bin/sh\nexec /opt/other/tester \"$@\"\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupPane pane;
    pane.Tool("unzip");
    pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
    const std::string install = pane.dir() / "opt/kestrune";
    std::filesystem::create_directories(install);
    std::filesystem::copy_file(testing_support::SetupPath(), install + "/kestrune-setup");
    std::filesystem::permissions(install + "/kestrune-setup", std::filesystem::perms(0755));
    if (c.testerInstalled) testing_support::MakeExecutable(install + "/kestrune", "#!/bin/sh\nexit 0\n");
    const std::string tester = std::filesystem::canonical(install).string() + "/kestrune";
    auto with_tester = [&](std::string text) {
      for (size_t at; (at = text.find("@TESTER@")) != std::string::npos;) text.replace(at, 8, tester);
      return text;
    };
    const std::string node = pane.dir() / "node";
    std::filesystem::create_directories(node);
    const std::string before = with_tester(c.batch);
    WriteFile(node + "/PCBTEST.BAT", before);
    WriteFile(node + "/KESTRUNE.SCR", "screen");
    pane.RunIn(node);
    pane.Program(install + "/kestrune-setup");
    ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
    pane.Keys("Escape");
    if (c.asked) {
      ASSERT_TRUE(pane.WaitFor(25, 7, " Invalid PCBTEST.BAT Detected ")) << pane.Dump();
      pane.Literal("y");
    }
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
    EXPECT_EQ(pane.Status(), 0);
    EXPECT_EQ(ReadFile(node + "/PCBTEST.BAT"), c.after.empty() ? before : with_tester(c.after));
    if (!c.testerInstalled) {
      std::string screen = pane.Dump();  // the closing line is wrapped at blanks
      std::replace(screen.begin(), screen.end(), '\n', ' ');
      EXPECT_NE(screen.find("there is no tester at"), std::string::npos) << pane.Dump();
    }
    if (c.asked) {
      EXPECT_EQ(ReadFile(node + "/PCBTEST.OLD"), before);
      // The recreated script runs: the fake tester exits 0.
      chmod((node + "/PCBTEST.BAT").c_str(), 0755);
      EXPECT_EQ(testing_support::Shell(testing_support::Quote(node + "/PCBTEST.BAT") + " A UPLOAD B"), 0);
    }
  }
}

// Item: F10 in the main menu leaves without saving, asking "Save changes?"
// when a setting was changed; Esc still saves.
TEST_F(KeepsInTerminal, F10LeavesWithoutSavingAndEscStillSaves) {
  struct Case {
    const char* name;
    bool change;          // type a new sysop name first
    const char* answer;   // to "Save changes?" ("" when not asked)
    bool saved;
  };
  const std::string old = Dos({"[Kestrune]", "Version=Kestrune 3.1", "SysopName=Old Name"});
  for (const Case& c : {Case{"nothing changed", false, "", false}, Case{"changed, N", true, "n", false},
                        Case{"changed, Y", true, "y", true}}) {
    SCOPED_TRACE(c.name);
    SetupPane pane;
    pane.Tool("unzip");
    pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
    WriteFile(Ini(pane), old);
    ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
    EXPECT_TRUE(pane.Shows(50, 24, " F10  Quit unsaved")) << pane.Dump();
    if (c.change) {
      ASSERT_TRUE(ToPage(pane, 9, "Kestrune Setup: PCBoard Mail")) << pane.Dump();
      pane.Keys("Tab Tab");
      pane.Literal("New Name");
      pane.Keys("Tab Escape");
      ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
    }
    pane.Keys("F10");
    if (*c.answer) {
      ASSERT_TRUE(pane.WaitFor(15, 12, "Save changes? (Y/N)")) << pane.Dump();
      pane.Literal(c.answer);
    }
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
    EXPECT_EQ(pane.Status(), 0);
    if (c.saved) {
      EXPECT_STREQ(Load(Ini(pane)).SysopName, "New Name");
      EXPECT_EQ(ReadFile(pane.Tester() + "/KESTRUNE.BAK"), old);
    } else {
      EXPECT_EQ(ReadFile(Ini(pane)), old);
      EXPECT_FALSE(testing_support::Exists(pane.Tester() + "/KESTRUNE.BAK"));
      EXPECT_NE(pane.Dump().find("Configuration not saved.\nNothing was written"), std::string::npos) << pane.Dump();
    }
  }
}

// Item: the problems come before the save, with a chance to go back: a
// duplicate archiver extension, an archiver not found, a screen and a
// comment file that do not exist. Going back writes nothing; mended, the
// save goes through without a question.
TEST_F(KeepsInTerminal, ProblemsAreShownBeforeTheSaveWithAChanceToGoBack) {
  SetupPane pane;
  pane.Tool("unzip");
  pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
  pane.Tool("zip");
  const std::string old = Dos({"[Kestrune]", "Version=Kestrune 3.1", "SCRFile=GONE.SCR", "Comment=Yes",
                               "CommentFile=GONE.CMT", "Archiver=ZIP", "Archiver=zip", "[ZIP]", "name=ZIP",
                               "extension=ZIP", "dearchiver=unzip", "archiver=zip", "[zip]", "name=Other", "extension=zip",
                               "dearchiver=nowhere"});
  WriteFile(Ini(pane), old);
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(30, 4, " Before Saving ")) << pane.Dump();
  const std::string shown = pane.Dump();
  for (const char* problem : {"Archiver 2 has the extension ZIP of archiver 1: it would not be saved.",
                              "The screen file GONE.SCR does not exist.", "The comment file GONE.CMT does not exist."})
    EXPECT_NE(shown.find(problem), std::string::npos) << problem << "\n" << shown;
  pane.Keys("Escape");  // back to the menu
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  EXPECT_EQ(ReadFile(Ini(pane)), old);
  // Mended: the second archiver goes, the files are made.
  WriteFile(pane.Tester() + "/GONE.SCR", "screen");
  WriteFile(pane.Tester() + "/GONE.CMT", "comment");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(29, 8, "2) ZIP")) << pane.Dump();  // [zip] is read as the section [ZIP]
  pane.Keys("Down M-d y");  // Alt-D asks first
  ASSERT_TRUE(pane.WaitFor(29, 8, "         ")) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  const kestrune::Configuration c = Load(Ini(pane));
  EXPECT_EQ(c.ArchiverCount, 1);
  EXPECT_STREQ(c.SCRFile, "GONE.SCR");
  EXPECT_EQ(ReadFile(pane.Tester() + "/KESTRUNE.BAK"), old);
}

// Item: the problems of a page come when the sysop leaves it, with a chance
// to stay: a scanner not found on the Virus Checking page, a dearchiver not
// found on the Archive Support page. Staying keeps the page and its field;
// mended, the page is left without a question.
TEST_F(KeepsInTerminal, LeavingAPageShowsItsProblemsWithAChanceToStay) {
  SetupPane pane;
  pane.WithoutAdapters();
  pane.Tool("unzip");  // the ZIP entry's adapter, kestrune-zip, is not there
  const std::string old = Dos({"[Kestrune]", "Version=Kestrune 3.1", "Virus=avscan", "[avscan]",
                               "Parms=-r", "Level=1"});
  WriteFile(Ini(pane), old);
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  ASSERT_TRUE(ToPage(pane, 7, "Kestrune Setup: Virus Testing")) << pane.Dump();
  pane.Keys("PageDown");
  ASSERT_TRUE(pane.WaitFor(30, 4, " Before Leaving the Page ")) << pane.Dump();
  std::string shown = pane.Dump();
  EXPECT_NE(shown.find("Scanner 1: avscan is not found."), std::string::npos) << shown;
  // Only this page's problems: the archiver belongs to page 1.
  EXPECT_EQ(shown.find("kestrune-zip"), std::string::npos) << shown;
  pane.Keys("Escape");  // stay
  ASSERT_TRUE(pane.WaitUntil([&] { return !pane.Shows(30, 4, " Before Leaving the Page "); })) << pane.Dump();
  EXPECT_TRUE(pane.Shows(20, 9, "(not found)")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(26, 1, "Kestrune Setup: Virus Testing")) << pane.Dump();
  EXPECT_EQ(ReadFile(Ini(pane)), old);
  // Mended: the scanner is installed; the page is left without a question.
  pane.Tool("avscan");
  pane.Keys("PageDown");
  ASSERT_TRUE(pane.WaitFor(23, 1, "Kestrune Setup: Internal Operations")) << pane.Dump();
  // Page 1 names its dearchiver on the way out; Y leaves all the same.
  for (int page = 9; page <= 11; ++page) {
    pane.Keys("PageDown");
    ASSERT_TRUE(pane.WaitFor(1, 24, "Page " + std::to_string(page) + " of 11")) << pane.Dump();
  }
  pane.Keys("PageDown");
  ASSERT_TRUE(pane.WaitFor(25, 1, "Kestrune Setup: Archive Support")) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(30, 4, " Before Leaving the Page ")) << pane.Dump();
  shown = pane.Dump();
  EXPECT_NE(shown.find("the dearchiver kestrune-zip is not found."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("avscan"), std::string::npos) << shown;
  pane.Literal("y");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  EscSaves(pane);
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  const kestrune::Configuration c = Load(Ini(pane));
  EXPECT_STREQ(c.Virus[0], "avscan");
  EXPECT_STREQ(c.Parms[0], "-r");
}

// Item: fields. A yes/no field ignores a letter other than Y or N; a blank
// comment file name becomes NUL.
TEST_F(KeepsInTerminal, YesNoFieldsIgnoreOtherLettersAndABlankCommentFileIsNul) {
  SetupPane pane;
  pane.Tool("unzip");
  pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
  WriteFile(Ini(pane), Dos({"[Kestrune]", "Version=Kestrune 3.1", "SFX=Yes", "Comment=Yes", "CommentFile=MY.CMT"}));
  WriteFile(pane.Tester() + "/MY.CMT", "comment");
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  ASSERT_TRUE(ToPage(pane, 3, "Kestrune Setup: Recognition Criteria")) << pane.Dump();
  pane.Keys("Tab Tab");
  pane.Literal("x");
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(50, 10, "Y")) << pane.Dump();
  pane.Keys("End");
  ASSERT_TRUE(pane.WaitFor(24, 1, "Kestrune Setup: Archive Modifying")) << pane.Dump();
  pane.Keys("Tab Tab Tab Tab");
  pane.Literal("   ");
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(50, 16, "_________NUL")) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  EscSaves(pane);  // comments are changed with zipconv, which is not here
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  const kestrune::Configuration c = Load(Ini(pane));
  EXPECT_TRUE(c.SFX);
  EXPECT_STREQ(c.CommentFile, "NUL");
}

// Item: help texts say what the tester reads: quoted keywords, the ?
// wildcard of the trashcan, where PRIVILEG.PCB is read.
TEST_F(KeepsInTerminal, HelpTextsSayWhatTheTesterReads) {
  SetupPane pane;
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  ASSERT_TRUE(ToPage(pane, 6, "Kestrune Setup: Supplemental Tests")) << pane.Dump();
  pane.Keys("Up");  // to the keyword field
  pane.Keys("F1");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Dump().find("as \"word\"") != std::string::npos; })) << pane.Dump();
  pane.Keys("Escape");
  pane.Keys("PgUp PgUp PgUp");
  ASSERT_TRUE(pane.WaitFor(22, 1, "Kestrune Setup: Recognition Criteria")) << pane.Dump();
  pane.Keys("Up F1");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Dump().find("a ? stands for any one character") != std::string::npos; }))
      << pane.Dump();
  pane.Keys("Escape");
  pane.Keys("End PgUp");
  ASSERT_TRUE(pane.WaitFor(24, 1, "Kestrune Setup: Privileged Users")) << pane.Dump();
  pane.Keys("F1");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Dump().find("read from the node's directory") != std::string::npos; }))
      << pane.Dump();
}

// Item: long values. Parms holds 39 characters in 30 cells, SysopName 31 in
// 20: passing through keeps them whole, and typing goes on past the cells
// shown up to the record's width.
TEST_F(KeepsInTerminal, LongValuesScrollSidewaysAndAreNeverCut) {
  SetupPane pane;
  pane.Tool("unzip");
  pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
  pane.Tool("clamscan");
  const std::string parms = "-r --no-summary -d /opt/av/db/main";  // 34 characters
  const std::string sysop = "Johanna Quartermain-Sysopsen";       // 28 characters
  // Paths of PATH_MAX characters.
  std::string deepest;
  while (deepest.size() < 16 * 255) deepest += "/" + std::string(254, 'd');
  deepest += "/" + std::string(10, 'e') + "/WORK";
  const std::string report = deepest.substr(0, deepest.size() - 5) + "/R.JS";
  WriteFile(Ini(pane), Dos({"[Kestrune]", "Version=Kestrune 3.1", "SysopName=" + sysop, "DataPath=" + deepest,
                            "Report=" + report, "Quarantine=" + deepest, "Virus=clamscan", "[clamscan]",
                            "Parms=" + parms, "Level=1"}));
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  ASSERT_TRUE(ToPage(pane, 7, "Kestrune Setup: Virus Testing")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(32, 9, parms.substr(0, 30))) << pane.Dump();
  pane.Keys("Tab");  // to the parameters
  for (int i = 0; i < 34; ++i) pane.Keys("Right");
  pane.Literal("X");
  ASSERT_TRUE(pane.WaitFor(32, 9, parms.substr(6) + "X_")) << pane.Dump();  // scrolled to the edit position
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(32, 9, parms.substr(0, 30))) << pane.Dump();
  pane.Keys("PgDn");
  ASSERT_TRUE(pane.WaitFor(23, 1, "Kestrune Setup: Internal Operations")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(40, 15, deepest.substr(0, 30))) << pane.Dump();
  pane.Keys("Tab Tab Tab Tab");  // through the data path without a change
  pane.Keys("PgDn");
  ASSERT_TRUE(pane.WaitFor(26, 1, "Kestrune Setup: PCBoard Mail")) << pane.Dump();
  pane.Keys("Tab Tab Tab");  // through the sysop's name without a change
  pane.Keys("Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  const kestrune::Configuration c = Load(Ini(pane));
  EXPECT_STREQ(c.Parms[0], (parms + "X").c_str());
  EXPECT_STREQ(c.SysopName, sysop.c_str());
  EXPECT_EQ(std::string(c.DataPath), deepest);
  EXPECT_EQ(std::string(c.Report), report);
  EXPECT_EQ(std::string(c.Quarantine), deepest);
}

// Item: terminal. Ctrl-L draws the screen anew after something else wrote
// over the terminal.
TEST_F(KeepsInTerminal, CtrlLDrawsTheScreenAnew) {
  SetupPane pane;
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  WriteFile(pane.Tty(), "\x1b[2J\x1b[1;1Hsomething else wrote here");
  ASSERT_TRUE(pane.WaitFor(1, 1, "something else wrote here")) << pane.Dump();
  EXPECT_FALSE(pane.Shows(29, 7, " Archive Support "));
  pane.Keys("C-l");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  EXPECT_TRUE(pane.Shows(29, 7, " Archive Support ")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(1, 24, "Menu Page")) << pane.Dump();
  pane.Keys("F10");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_FALSE(testing_support::Exists(Ini(pane)));
}

// Item: terminal. A window smaller than 80 by 25 shows one line that asks
// for 80 by 25, and SETUP waits: a key typed meanwhile does nothing. Grown
// again, the whole screen is drawn anew.
TEST_F(KeepsInTerminal, ASmallWindowShowsOneLineAndTheScreenComesBack) {
  SetupPane pane;
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  const struct {
    int columns, rows;
  } small[] = {{60, 20}, {80, 24}, {79, 25}};
  for (const auto& size : small) {
    SCOPED_TRACE(std::to_string(size.columns) + " by " + std::to_string(size.rows));
    pane.Resize(size.columns, size.rows);
    const std::string line = "The terminal must be at least 80 by 25 (it is " + std::to_string(size.columns) +
                             " by " + std::to_string(size.rows) + ").";
    ASSERT_TRUE(pane.WaitFor(1, 1, line)) << pane.Dump();
    const std::vector<std::string> rows = pane.Screen();
    for (size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r].find_first_not_of(' '), std::string::npos) << r;
    pane.Keys("F10");  // would leave without saving: dropped while nothing is shown
    pane.Resize(80, 25);
    ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
    EXPECT_TRUE(pane.Shows(29, 7, " Archive Support ")) << pane.Dump();
    EXPECT_TRUE(pane.Shows(1, 24, "Menu Page")) << pane.Dump();
    EXPECT_FALSE(pane.Ended());
  }
  // A larger window keeps the screen.
  pane.Resize(100, 30);
  pane.Keys("C-l");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  pane.Keys("F10");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  EXPECT_FALSE(testing_support::Exists(Ini(pane)));
}

// Item: terminal. Without a UTF-8 locale the frames and the backdrop are
// drawn with the terminal's line-drawing characters (or plain ASCII), never
// as blanks.
TEST_F(KeepsInTerminal, WithoutUtf8TheFramesAreDrawnNotBlank) {
  SetupPane pane("xterm", {"LANG=C", "LC_ALL=", "LC_CTYPE="});
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  ASSERT_TRUE(ToPage(pane, 7, "Kestrune Setup: Virus Testing")) << pane.Dump();
  // tmux shows a cell drawn in the special graphics set by its letter
  // (l k m j corners, q x edges, a the shade); a terminal draws the lines.
  const struct {
    int column, row;
    std::vector<std::string> drawn;
  } cells[] = {
      {1, 2, {"a", "#"}},  // the backdrop's shade
      {3, 6, {"l", "+"}},  // the box's corners and edges
      {77, 6, {"k", "+"}},
      {3, 20, {"m", "+"}},
      {77, 20, {"j", "+"}},
      {40, 6, {"q", "-"}},
      {3, 12, {"x", "|"}},
  };
  for (const auto& cell : cells) {
    const std::string shown = pane.At(cell.column, cell.row, 1);
    EXPECT_NE(std::find(cell.drawn.begin(), cell.drawn.end(), shown), cell.drawn.end())
        << cell.column << "," << cell.row << ": \"" << shown << "\"\n" << pane.Dump();
  }
  // The letters are line drawing: the set is chosen before them and chosen
  // back after them, and no CP437 byte reaches the terminal.
  const std::string output = pane.Output();
  EXPECT_NE(output.find("\x1b(0"), std::string::npos) << output.size();
  EXPECT_NE(output.find("\x1b(B"), std::string::npos);
  EXPECT_EQ(output.find_first_of("\xB0\xB3\xC4\xC9\xCD\xDA"), std::string::npos);
  EXPECT_TRUE(pane.Shows(5, 7, "Virus Scanner File")) << pane.Dump();
  pane.Keys("F10");
  pane.WaitForEnd();
}

}  // namespace

// Item: two SETUPs open on one file both save. The second one finds the
// first one's save on disk and asks: reloaded, both changes stand;
// overwritten, its own settings; N, the first one's file as it was.
TEST_F(KeepsInTerminal, TwoSetupsOnOneFileNeverLoseASaveWithoutAWord) {
  struct Case {
    const char* answer;
    const char* sysop;  // as the tester then reads it
    bool mailVirus;
  };
  const std::string old = Dos({"[Kestrune]", "Version=Kestrune 3.1", "NodeNote=kept", "MailVirus=Yes",
                               "SysopName=Old Name"});
  for (const Case& c : {Case{"r", "New Name", false}, Case{"o", "Old Name", false}, Case{"n", "New Name", true}}) {
    SCOPED_TRACE(c.answer);
    SetupPane first;
    first.Tool("unzip");
    first.Tool("kestrune-zip");
    WriteFile(Ini(first), old);
    SetupPane second;
    second.Tool("unzip");
    second.Tool("kestrune-zip");
    second.RunIn(first.Tester());
    first.Start();
    second.Start();
    ASSERT_TRUE(first.AtMainMenu()) << first.Dump();
    ASSERT_TRUE(second.AtMainMenu()) << second.Dump();
    // The first one changes the sysop's name and saves.
    ASSERT_TRUE(ToPage(first, 9, "Kestrune Setup: PCBoard Mail")) << first.Dump();
    first.Keys("Tab Tab");
    first.Literal("New Name");
    first.Keys("Tab Escape");
    ASSERT_TRUE(first.AtMainMenu()) << first.Dump();
    EscSaves(first);
    ASSERT_TRUE(first.WaitForEnd()) << first.Dump();
    ASSERT_EQ(first.Status(), 0) << first.Dump();
    const std::string saved = ReadFile(Ini(first));
    ASSERT_STREQ(Load(Ini(first)).SysopName, "New Name");
    // The second one, loaded before that save, turns off the virus mail.
    ASSERT_TRUE(ToPage(second, 9, "Kestrune Setup: PCBoard Mail")) << second.Dump();
    second.Literal("n");
    second.Keys("Tab Escape");
    ASSERT_TRUE(second.AtMainMenu()) << second.Dump();
    second.Keys("Escape");
    ASSERT_TRUE(second.WaitUntil([&] {
      return second.Shows(30, 4, " Before Saving ") || second.Shows(25, 7, " Configuration File Changed ");
    })) << second.Dump();
    if (second.Shows(30, 4, " Before Saving ")) second.Literal("y");
    ASSERT_TRUE(second.WaitFor(25, 7, " Configuration File Changed ")) << second.Dump();
    EXPECT_TRUE(second.Shows(8, 10, "was changed by another program after SETUP loaded it.")) << second.Dump();
    second.Literal(c.answer);
    ASSERT_TRUE(second.WaitForEnd()) << second.Dump();
    EXPECT_EQ(second.Status(), 0) << second.Dump();
    const kestrune::Configuration now = Load(Ini(first));
    EXPECT_STREQ(now.SysopName, c.sysop);
    EXPECT_EQ(now.MailVirus, c.mailVirus);
    EXPECT_NE(ReadFile(Ini(first)).find("NodeNote=kept\r\n"), std::string::npos);
    if (c.answer[0] == 'n') {
      EXPECT_EQ(ReadFile(Ini(first)), saved);
    }
  }
}

// Item: a conference's file has a backup of its own, and a file named on
// the command line that does not exist is made only on the sysop's yes.
TEST_F(KeepsInTerminal, AConferenceFileHasItsOwnBackupAndAMissingOneIsMadeOnlyOnYes) {
  SetupPane pane;
  pane.Tool("unzip");
  pane.Tool("kestrune-zip");
  const std::string main = Dos({"[Kestrune]", "Version=Kestrune 3.1", "SysopName=Main"});
  const std::string mainBackup = "the backup of KESTRUNE.INI\r\n";
  const std::string conference = Dos({"[Kestrune]", "Version=Kestrune 3.1", "SysopName=Conference 5"});
  WriteFile(Ini(pane), main);
  WriteFile(pane.Tester() + "/KESTRUNE.BAK", mainBackup);
  WriteFile(pane.Tester() + "/KESTRUNE.005", conference);
  SaveUnchanged(pane, "KESTRUNE.005");
  EXPECT_EQ(ReadFile(pane.Tester() + "/KESTRUNE.005.BAK"), conference);
  EXPECT_EQ(ReadFile(pane.Tester() + "/KESTRUNE.BAK"), mainBackup);
  EXPECT_EQ(ReadFile(Ini(pane)), main);
  EXPECT_STREQ(Load(pane.Tester() + "/KESTRUNE.005").SysopName, "Conference 5");

  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    SetupPane run;
    run.Tool("unzip");
    run.Tool("kestrune-zip");
    run.RunIn(pane.Tester());
    const std::string missing = pane.Tester() + "/KESTRUNE.007";
    run.Start("KESTRUNE.007");
    ASSERT_TRUE(run.WaitFor(25, 7, " Configuration File Not Found ")) << run.Dump();
    EXPECT_TRUE(run.Shows(8, 9, "KESTRUNE.007")) << run.Dump();
    run.Literal(answer);
    ASSERT_TRUE(run.AtMainMenu()) << run.Dump();
    EscSaves(run);
    ASSERT_TRUE(run.WaitForEnd()) << run.Dump();
    EXPECT_EQ(run.Status(), 0) << run.Dump();
    if (answer[0] == 'n') {
      EXPECT_FALSE(testing_support::Exists(missing));
      EXPECT_NE(run.Dump().find("Configuration not saved."), std::string::npos) << run.Dump();
    } else {
      EXPECT_STREQ(Load(missing).Version, "Kestrune 3.1");
    }
  }
  EXPECT_EQ(ReadFile(Ini(pane)), main);
}

// The tables of a record (scanners, archivers, the lists) as the tester
// reads them, one line each.
std::string Tables(const kestrune::Configuration& c) {
  std::string text;
  for (const kestrune::ConfigKey& key : kestrune::ConfigKeys()) {
    if (key.section == kestrune::KeySection::kMain && key.kind != kestrune::KeyKind::kList) continue;
    const int slots = key.section == kestrune::KeySection::kScanner    ? c.VirusCount
                      : key.section == kestrune::KeySection::kArchiver ? c.ArchiverCount
                                                                       : key.slots;
    for (int i = 0; i < slots; ++i) text += std::string(key.key) + "=" + kestrune::SavedValue(key, c, i) + "\n";
  }
  return text;
}

// Items: the sysop reorders the Archiver lines, keeps keys and sections of
// his own ([ZIPOLD], one after [Kestrune]) and leaves with Esc: the tester
// reads the same settings before and after, and the sysop's lines are
// still there (the main section gains the settings it lacked).
TEST_F(KeepsInTerminal, AReorderedFileWithKeysOfItsOwnReadsTheSameAfterASave) {
  SetupPane pane;
  pane.Tool("unzip");
  pane.Tool("7zz");
  const std::vector<std::string> section7z = {
      "[7Z]", "name=7-Zip", "extension=7Z", "dearchiver=kestrune-7z", "archiver=", "dearchivecommand=7z",
      "archivecommand=", "addcommentcommand=", "deletefilecommand=", "dearchiveparms=", "archiveparms=",
      "addcommentparms=", "deletefileparms="};
  std::vector<std::string> lines = {"; my own notes", "[Kestrune]", "Version=Kestrune 3.1", "NodeNote=node 3",
                                    "Archiver=7Z", "Archiver=ZIP", "Extension=GIF", "[Local]", "mine=1",
                                    "[ZIPOLD]", "name=Old ZIP", "dearchiver=oldzip"};
  lines.insert(lines.end(), section7z.begin(), section7z.end());
  for (const char* line : {"[ZIP]", "name=ZIP", "extension=ZIP", "maxsize=2000", "dearchiver=kestrune-zip",
                           "archiver=zipconv", "dearchivecommand=x", "archivecommand=a", "addcommentcommand=c",
                           "deletefilecommand=d", "dearchiveparms=", "archiveparms=", "addcommentparms=-z <",
                           "deletefileparms="})
    lines.emplace_back(line);
  WriteFile(Ini(pane), Dos(lines));
  const std::string before = Tables(Load(Ini(pane)));
  SaveUnchanged(pane);
  EXPECT_EQ(Tables(Load(Ini(pane))), before);
  // Read as DOS text, the file holds the same lines, with the settings the
  // file lacked after the section's own (DataPath and the like).
  const std::string after = ReadFile(Ini(pane));
  size_t at = 0;
  for (const std::string& line : lines) {
    at = after.find(line + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << after;
  }
  EXPECT_LT(after.find("DataPath="), after.find("[Local]")) << after;
}
