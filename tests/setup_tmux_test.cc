// SETUP run as a sysop runs it: in a terminal (a tmux pane of 80 by 25),
// keys typed into it, the screen read back from the pane, and the saved
// configuration read back with LoadConfiguration.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/configuration.h"
#include "shared/profile.h"
#include "tests/support/setup_pane.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

using testing_support::Capture;
using testing_support::MakeExecutable;
using testing_support::Quote;
using testing_support::SetupPane;

kestrune::Configuration Load(const std::string& path) {
  kestrune::Configuration c = kestrune::EmptyConfiguration();
  EXPECT_EQ(kestrune::LoadConfiguration(path, c), 0) << ReadFile(path);
  return c;
}

// The column at which `text` was written on `row` in a terminal's output:
// after the first positioning on the row, the visible characters before it
// are counted (escape sequences take no column).
int ColumnOnRow(const std::string& output, int row, const std::string& text) {
  const size_t at = output.find(text);
  if (at == std::string::npos) return 0;
  const std::string prefix = "\x1b[" + std::to_string(row) + ";";
  const size_t start = output.rfind(prefix, at);
  if (start == std::string::npos) return 0;
  size_t i = start + prefix.size();
  int column = 0;
  while (i < output.size() && output[i] >= '0' && output[i] <= '9') column = column * 10 + (output[i++] - '0');
  ++i;  // the 'H'
  while (i < at) {
    if (output[i] == '\x1b') {
      ++i;
      if (i < at && output[i] == '[') ++i;
      while (i < at && !((output[i] >= '@' && output[i] <= '~'))) ++i;
      ++i;
    } else {
      if ((static_cast<unsigned char>(output[i]) & 0xC0) != 0x80) ++column;
      ++i;
    }
  }
  return column;
}

// The pane tests need tmux; without it they are skipped, not failed.
class SetupInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Capture("tmux -V 2>/dev/null").rfind("tmux", 0) != 0) GTEST_SKIP() << "tmux is not installed";
  }
};

void ExpectCookedTerminal(SetupPane& pane) {
  const std::string mode = pane.TerminalMode();
  EXPECT_NE(mode.find("icanon"), std::string::npos) << mode;
  EXPECT_EQ(mode.find("-icanon"), std::string::npos) << mode;
  EXPECT_EQ(mode.find("-echo "), std::string::npos) << mode;
  EXPECT_EQ(mode.find("-icrnl"), std::string::npos) << mode;
}

TEST_F(SetupInTerminal, ScansShowsTheMenusAndSavesOnEsc) {
  SetupPane pane;
  pane.Tool("unzip");
  pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
  pane.Tool("zip");
  pane.Tool("arj");
  pane.Tool("kestrune-arj");
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  // The scan's notice went to the terminal at (28, 12) before the menu.
  EXPECT_EQ(ColumnOnRow(pane.Output(), 12, "Scanning your system...."), 28) << pane.Output().substr(0, 400);
  EXPECT_TRUE(pane.Shows(29, 7, " Archive Support "));
  EXPECT_TRUE(pane.Shows(29, 17, " Archive Modifying "));
  EXPECT_TRUE(pane.Shows(1, 24, "Menu Page"));
  EXPECT_TRUE(pane.Shows(70, 24, " Esc  Exit"));

  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(26, 1, "Kestrune Setup: Archive Menu")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(29, 7, "1) ZIP"));
  EXPECT_TRUE(pane.Shows(29, 8, "2) ARJ"));
  EXPECT_TRUE(pane.Shows(29, 9, "         "));

  pane.Keys("Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  ExpectCookedTerminal(pane);
  const std::string screen = pane.Dump();
  EXPECT_NE(screen.find("Kestrune SETUP 3.10\nConfiguration saved."), std::string::npos) << screen;

  const kestrune::Configuration c = Load(pane.Tester() + "/KESTRUNE.INI");
  ASSERT_EQ(c.ArchiverCount, 2);
  EXPECT_STREQ(c.Archivers[0].extension, "ZIP");  // the saved lists read back in their order
  EXPECT_STREQ(c.Archivers[1].extension, "ARJ");
  EXPECT_STREQ(c.Archivers[0].dearchiver, "kestrune-zip");
  EXPECT_STREQ(c.DataPath, (std::filesystem::canonical(pane.Tester()).string() + "/WORK").c_str());
}

// The build tree holds the adapters beside the programs, as an install
// does: the SETUP built there finds the adapter it fills in.
TEST_F(SetupInTerminal, TheBuiltSetupFindsTheAdaptersBesideIt) {
  SetupPane pane;
  pane.Tool("unzip");
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(29, 7, "1) ZIP")) << pane.Dump();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(25, 1, "Kestrune Setup: Archive Support")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(40, 6, "kestrune-zip")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(10, 17, testing_support::BinaryDir() + "/adapters/kestrune-zip found")) << pane.Dump();
}

TEST_F(SetupInTerminal, TypingArjOverZipFillsTheArjEntry) {
  SetupPane pane;
  pane.Tool("unzip");
  pane.Tool("arj");
  // The adapters, which an installation keeps beside SETUP.
  pane.Tool("kestrune-zip");
  pane.Tool("kestrune-arj");
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(29, 7, "1) ZIP")) << pane.Dump();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(25, 1, "Kestrune Setup: Archive Support")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(40, 6, "kestrune-zip"));
  EXPECT_TRUE(pane.Shows(10, 17, pane.Bin() + "/kestrune-zip found"));
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(40, 4, "ZIP (Info-ZIP)      ")) << pane.Dump();  // left, shown plain
  pane.Literal("arj");
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(40, 6, "__kestrune-arj")) << pane.Dump();  // being edited
  EXPECT_TRUE(pane.Shows(40, 4, "ARJ "));
  EXPECT_TRUE(pane.Shows(40, 8, "x "));
  EXPECT_TRUE(pane.Shows(40, 12, "-y -i "));
  EXPECT_TRUE(pane.Shows(40, 15, "-y -p "));
  EXPECT_TRUE(pane.Shows(10, 17, pane.Bin() + "/kestrune-arj found"));
  // Two ARJ entries now: named when the page is left, and again before the
  // save; each time Y goes on.
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(30, 4, " Before Leaving the Page ")) << pane.Dump();
  EXPECT_NE(pane.Dump().find("Archiver 2 has the extension ARJ of archiver 1"), std::string::npos) << pane.Dump();
  pane.Literal("y");
  ASSERT_TRUE(pane.WaitFor(26, 1, "Kestrune Setup: Archive Menu")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(29, 7, "1) arj"));
  pane.Keys("Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(30, 4, " Before Saving ")) << pane.Dump();
  EXPECT_NE(pane.Dump().find("Archiver 2 has the extension ARJ of archiver 1"), std::string::npos) << pane.Dump();
  pane.Literal("y");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  const kestrune::Configuration c = Load(pane.Tester() + "/KESTRUNE.INI");
  // The second (the scanned one) is left out.
  ASSERT_EQ(c.ArchiverCount, 1);
  EXPECT_STREQ(c.Archivers[0].dearchiver, "kestrune-arj");
  EXPECT_NE(pane.Dump().find("Archiver 2 (ARJ) was not saved"), std::string::npos) << pane.Dump();
}

TEST_F(SetupInTerminal, TheNonArchivePageTidiesItsSlots) {
  SetupPane pane;
  pane.Tool("unzip");  // no problem to show before the save
  pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  pane.Keys("Down Enter");
  ASSERT_TRUE(pane.WaitFor(23, 1, "Kestrune Setup: Non-Archive Support")) << pane.Dump();
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(24, 8, "___")) << pane.Dump();
  pane.Literal("GIF");
  pane.Keys("Tab Tab Tab");
  pane.Literal("TXT");
  pane.Keys("Tab Tab Tab Tab");
  pane.Literal("EXE");
  ASSERT_TRUE(pane.WaitFor(24, 16, "EXE")) << pane.Dump();
  pane.Keys("PgDn");
  ASSERT_TRUE(pane.WaitFor(22, 1, "Kestrune Setup: Recognition Criteria")) << pane.Dump();
  pane.Keys("PgUp");
  ASSERT_TRUE(pane.WaitFor(23, 1, "Kestrune Setup: Non-Archive Support")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(10, 8, "Extension 1 : GIF"));
  EXPECT_TRUE(pane.Shows(10, 9, "Extension 2 : TXT"));
  EXPECT_TRUE(pane.Shows(10, 10, "Extension 3 : EXE"));
  EXPECT_TRUE(pane.Shows(10, 11, "Extension 4 : ___"));
  EXPECT_TRUE(pane.Shows(10, 16, "Extension 9 : ___"));
  pane.Keys("Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForEnd());
  const kestrune::Configuration c = Load(pane.Tester() + "/KESTRUNE.INI");
  EXPECT_EQ(c.ExtensionCount, 3);
  EXPECT_STREQ(c.Extension[0], "GIF");
  EXPECT_STREQ(c.Extension[2], "EXE");
}

TEST_F(SetupInTerminal, F2OpensTheListFileInTheEditorAndTheScreenComesBack) {
  ScratchDir marks;
  const std::string editor = marks / "fake-editor";
  MakeExecutable(editor, "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf 'EDITOR RUNNING\\n'\necho \"$@\" > " + Quote(marks / "edited") +
                             "\nsleep 0.3\nexit 0\n");
  SetupPane pane("xterm", {"VISUAL=" + editor});
  pane.Tool("unzip");  // no problem to show before the save
  pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  pane.Keys("Down Down Enter");
  ASSERT_TRUE(pane.WaitFor(22, 1, "Kestrune Setup: Recognition Criteria")) << pane.Dump();
  pane.Keys("Tab Tab Tab");
  ASSERT_TRUE(pane.WaitFor(35, 13, "Press [F2] to edit TRASHCAN.PCB")) << pane.Dump();
  const std::vector<std::string> before = pane.Screen();
  pane.Keys("F2");
  ASSERT_TRUE(pane.WaitUntil([&] { return testing_support::Exists(marks / "edited"); })) << pane.Dump();
  EXPECT_EQ(ReadFile(marks / "edited"), "TRASHCAN.PCB\n");
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Screen() == before; })) << pane.Dump();
  EXPECT_NE(pane.Output().find("EDITOR RUNNING"), std::string::npos);
  // Editing goes on in the same field.
  pane.Literal("y");
  pane.Keys("Tab");
  pane.Keys("Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForEnd());
  ExpectCookedTerminal(pane);
  EXPECT_TRUE(Load(pane.Tester() + "/KESTRUNE.INI").Trash);
}

// The same keys in the forms of both terminals: xterm's (tmux's key names)
// and the linux console's (fed as raw bytes).
TEST_F(SetupInTerminal, KeysOfBothTerminalForms) {
  struct Form {
    const char* term;
    bool raw;
  };
  for (const Form form : {Form{"xterm", false}, Form{"linux", true}}) {
    SCOPED_TRACE(form.term);
    SetupPane pane(form.term);
    pane.Tool("unzip");  // no problem to show before the save
    pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
    ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
    auto key = [&](const char* name, const char* linux_bytes) {
      if (form.raw) pane.Hex(linux_bytes);
      else pane.Keys(name);
    };
    key("Down", "\x1b[B");
    key("Down", "\x1b[B");
    key("Enter", "\r");
    ASSERT_TRUE(pane.WaitFor(22, 1, "Kestrune Setup: Recognition Criteria")) << pane.Dump();
    key("F1", "\x1b[[A");
    ASSERT_TRUE(pane.WaitFor(13, 7, "Specifying (Y)es to check for non-standard archive")) << pane.Dump();
    key("Space", " ");
    ASSERT_TRUE(pane.WaitFor(10, 6, "Check non-std archive extensions ...")) << pane.Dump();
    key("PgDn", "\x1b[6~");
    ASSERT_TRUE(pane.WaitFor(26, 1, "Kestrune Setup: Description 1")) << pane.Dump();
    key("End", "\x1b[4~");
    ASSERT_TRUE(pane.WaitFor(24, 1, "Kestrune Setup: Archive Modifying")) << pane.Dump();
    key("PgUp", "\x1b[5~");
    ASSERT_TRUE(pane.WaitFor(24, 1, "Kestrune Setup: Privileged Users")) << pane.Dump();
    key("M-w", "\x1bw");
    ASSERT_TRUE(pane.WaitFor(25, 1, "Kestrune Setup: Archive Support")) << pane.Dump();
    key("Escape", "\x1b");
    ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
    key("Escape", "\x1b");
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
    EXPECT_EQ(pane.Status(), 0);
    ExpectCookedTerminal(pane);
  }
}

TEST_F(SetupInTerminal, ThreeSettingsOnThreePagesAreSavedAndReadBack) {
  SetupPane pane;
  pane.Tool("unzip");  // no problem to show before the save
  pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  // Recognition Criteria: allow unrecognized uploads.
  pane.Keys("Down Down Enter");
  ASSERT_TRUE(pane.WaitFor(22, 1, "Kestrune Setup: Recognition Criteria")) << pane.Dump();
  pane.Keys("Tab");
  pane.Literal("Y");
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(50, 8, "Y")) << pane.Dump();
  // Supplemental Tests, three pages on: the maximum age.
  pane.Keys("PgDn PgDn PgDn");
  ASSERT_TRUE(pane.WaitFor(23, 1, "Kestrune Setup: Supplemental Tests")) << pane.Dump();
  pane.Literal("24");
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(50, 4, "24")) << pane.Dump();
  // PCBoard Mail: the sysop's name.
  pane.Keys("PgDn PgDn PgDn");
  ASSERT_TRUE(pane.WaitFor(26, 1, "Kestrune Setup: PCBoard Mail")) << pane.Dump();
  pane.Keys("Tab Tab");
  pane.Literal("Jane Sysop");
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(50, 10, "Jane Sysop")) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  EXPECT_TRUE(pane.Shows(29, 9, " Recognition Criteria "));
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  ExpectCookedTerminal(pane);
  const kestrune::Configuration c = Load(pane.Tester() + "/KESTRUNE.INI");
  EXPECT_TRUE(c.AnyFile);
  EXPECT_EQ(c.AgeLimit, 24);
  EXPECT_STREQ(c.SysopName, "Jane Sysop");
  EXPECT_TRUE(c.SFX);  // untouched settings keep their defaults
  EXPECT_EQ(c.DIZLength, 12);
}

TEST_F(SetupInTerminal, ASignalLeavesTheTerminalAsItWas) {
  SetupPane pane;
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  const pid_t pid = pane.SetupPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 128 + SIGTERM);
  ExpectCookedTerminal(pane);
  EXPECT_FALSE(testing_support::Exists(pane.Tester() + "/KESTRUNE.INI"));  // nothing saved
}

TEST_F(SetupInTerminal, PcbtestBatIsRecreatedOnY) {
  SetupPane pane;
  pane.Tool("unzip");  // no problem to show before the save
  pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
  WriteFile(pane.Tester() + "/PCBTEST.BAT", "@echo off\r\nother-tester %1 %2 %3\r\n");
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(25, 7, " Invalid PCBTEST.BAT Detected ")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(12, 10, "has not been modified to run Kestrune"));
  pane.Literal("Y");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  // The tester beside SETUP's own program.
  const std::string tester =
      std::filesystem::canonical(std::filesystem::path(testing_support::SetupPath()).parent_path()).string();
  EXPECT_EQ(ReadFile(pane.Tester() + "/PCBTEST.BAT"),
            "@ECHO OFF\r\nIF EXIST PCBPASS.TXT DEL PCBPASS.TXT\r\nTYPE " + tester + "/UNTESTED.TXT> PCBFAIL.TXT\r\n" +
                tester + "/kestrune %1 %2 %3\r\n\r\nREM Batch file created by Kestrune SETUP 3.10\r\n");
  EXPECT_EQ(ReadFile(pane.Tester() + "/PCBTEST.OLD"), "@echo off\r\nother-tester %1 %2 %3\r\n");
}

// A tester directory too deep for the record's work directory no longer
// ends SETUP with error -1: the work directory becomes the relative WORK.
TEST_F(SetupInTerminal, ADeepDirectoryStartsWithTheRelativeWorkDirectory) {
  SetupPane pane;
  pane.Tool("unzip");
  pane.Tool("kestrune-zip");  // its adapter, as the tester directory holds it
  std::string deep = pane.dir().path();
  while (deep.size() < 60) deep += "/deeper";
  std::filesystem::create_directories(deep);
  WriteFile(deep + "/KESTRUNE.SCR", "screen");
  pane.RunIn(deep);
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  ExpectCookedTerminal(pane);
  EXPECT_STREQ(Load(deep + "/KESTRUNE.INI").DataPath, "WORK");
}

// Without a terminal SETUP does not start: one line on standard error, a
// non-zero status, and no file changed or made (neither the configuration
// nor PCBTEST.BAT), also where the start-up would have stopped with -1.
// A file as a sysop writes it by hand, with CR LF line ends.
std::string Dos(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Values longer than the fields that show them come back whole after the
// sysop passed through every field; a value longer than the tester keeps is
// named on the first screen; typing past a field's limit rings the bell and
// keeps what was typed.
TEST_F(SetupInTerminal, LongValuesAreKeptWholeAndALimitRefusesWithTheBell) {
  SetupPane pane;
  pane.Tool("arj-adapter");
  pane.Tool("clamscan");
  const std::string adapter = pane.Bin() + "/arj-adapter";  // longer than its 14 cells
  const std::string parms = "-r -i --no-summary -d /opt/kestrune/EICAR.NDB";  // 45 characters
  const std::string sysop(40, 'S');  // the record keeps 31
  const std::string ini = pane.Tester() + "/KESTRUNE.INI";
  WriteFile(ini, Dos({"[Kestrune]", "Version=Kestrune 3.1", "SysopName=" + sysop, "Virus=clamscan", "Archiver=ARJ",
                      "[clamscan]", "Parms=" + parms, "Level=1", "[ARJ]", "name=ARJ", "extension=ARJ",
                      "dearchiver=" + adapter, "dearchivecommand=x", "dearchiveparms=-y -i -jyc -hm1 --overwrite"}));
  pane.Start();
  ASSERT_TRUE(pane.WaitFor(31, 4, " Before You Edit ")) << pane.Dump();
  EXPECT_NE(pane.Dump().find("[Kestrune] SysopName holds 40 characters; 31 are kept."), std::string::npos)
      << pane.Dump();
  pane.Keys("Space");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  // Through every field of the ARJ page and of the scanner row.
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(29, 7, "1) ARJ")) << pane.Dump();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(25, 1, "Kestrune Setup: Archive Support")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(10, 17, adapter + " found")) << pane.Dump();
  pane.Keys("Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab");
  // The name holds 19 characters: six more are refused, each with the bell.
  const auto bells = [&pane] {
    const std::string out = pane.Output();
    return static_cast<size_t>(std::count(out.begin(), out.end(), '\a'));
  };
  const size_t bells_before = bells();
  pane.Literal("Archiver Joined Robustly");  // 24 characters
  pane.Keys("Tab");
  ASSERT_TRUE(pane.WaitFor(40, 4, "Archiver Joined Rob ")) << pane.Dump();
  ASSERT_TRUE(pane.WaitUntil([&] { return bells() >= bells_before + 5; })) << bells() << " " << bells_before;
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(29, 7, "1) ARJ")) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  for (int i = 0; i < 6; ++i) pane.Keys("Down");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(26, 1, "Kestrune Setup: Virus Testing")) << pane.Dump();
  pane.Keys("Tab Tab Tab Escape");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  const kestrune::Configuration c = Load(ini);
  ASSERT_EQ(c.ArchiverCount, 1);
  EXPECT_STREQ(c.Archivers[0].name, "Archiver Joined Rob");
  EXPECT_EQ(c.Archivers[0].dearchiver, adapter);
  EXPECT_STREQ(c.Archivers[0].dearchiveparms, "-y -i -jyc -hm1 --overwrite");
  ASSERT_EQ(c.VirusCount, 1);
  EXPECT_EQ(c.Parms[0], parms);
}

// Ctrl-C anywhere asks F10's question once the field and the page are left
// (so what was typed counts as a change): Y saves, N leaves unsaved, any
// other key goes back to the page. Without a change it leaves at once.
TEST_F(SetupInTerminal, CtrlCAsksWhetherToSave) {
  struct Case {
    const char* answer;  // after the first question was sent back with x
    bool saved;
  };
  for (const Case c : {Case{"y", true}, Case{"n", false}}) {
    SCOPED_TRACE(c.answer);
    SetupPane pane;
    pane.Tool("unzip");  // no problem to show before the save
    pane.Tool("kestrune-zip");
    const std::string ini = pane.Tester() + "/KESTRUNE.INI";
    const std::string old = Dos({"[Kestrune]", "Version=Kestrune 3.1", "SysopName=Old Name", "MailUser=No"});
    WriteFile(ini, old);
    ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
    for (int i = 0; i < 8; ++i) pane.Keys("Down");
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitFor(26, 1, "Kestrune Setup: PCBoard Mail")) << pane.Dump();
    pane.Keys("Tab Tab");
    pane.Literal("Jane");  // still in its field
    pane.Keys("C-c");
    ASSERT_TRUE(pane.WaitFor(15, 12, "Save changes? (Y/N)")) << pane.Dump();
    pane.Literal("x");
    ASSERT_TRUE(pane.WaitFor(26, 1, "Kestrune Setup: PCBoard Mail")) << pane.Dump();
    EXPECT_TRUE(pane.Shows(50, 10, "Jane ")) << pane.Dump();
    pane.Keys("C-c");
    ASSERT_TRUE(pane.WaitFor(15, 12, "Save changes? (Y/N)")) << pane.Dump();
    pane.Literal(c.answer);
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
    EXPECT_EQ(pane.Status(), 0);
    ExpectCookedTerminal(pane);
    if (c.saved) {
      EXPECT_STREQ(Load(ini).SysopName, "Jane");
    } else {
      EXPECT_EQ(ReadFile(ini), old);
    }
  }
  SetupPane pane;
  ASSERT_TRUE(pane.StartAtMainMenu()) << pane.Dump();
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  EXPECT_FALSE(testing_support::Exists(pane.Tester() + "/KESTRUNE.INI"));
}

// A read-only configuration is named before anything is edited; a RAM disk
// letter without its drive variable is named when its page is left.
TEST_F(SetupInTerminal, WhatCannotBeSavedOrUsedIsNamedBeforeItIsLost) {
  SetupPane pane;
  const std::string ini = pane.Tester() + "/KESTRUNE.INI";
  const std::string old = Dos({"[Kestrune]", "Version=Kestrune 3.1", "SysopName=Old Name"});
  WriteFile(ini, old);
  ASSERT_EQ(chmod(ini.c_str(), 0444), 0);
  pane.Start();
  ASSERT_TRUE(pane.WaitFor(31, 4, " Before You Edit ")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(5, 6, "KESTRUNE.INI is read-only: no save can replace it.")) << pane.Dump();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  for (int i = 0; i < 7; ++i) pane.Keys("Down");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor(23, 1, "Kestrune Setup: Internal Operations")) << pane.Dump();
  pane.Keys("Tab Tab");
  pane.Literal("r");
  pane.Keys("PgDn");
  ASSERT_TRUE(pane.WaitFor(30, 4, " Before Leaving the Page ")) << pane.Dump();
  EXPECT_TRUE(pane.Shows(5, 6, "The RAM disk R: has no KESTRUNE_DRIVE_R: every upload is rejected."))
      << pane.Dump();
  pane.Keys("Escape");  // back to the page, to mend it
  ASSERT_TRUE(pane.WaitFor(23, 1, "Kestrune Setup: Internal Operations")) << pane.Dump();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(30, 4, " Before Leaving the Page ")) << pane.Dump();
  pane.Literal("y");
  ASSERT_TRUE(pane.AtMainMenu()) << pane.Dump();
  pane.Keys("F10");
  ASSERT_TRUE(pane.WaitFor(15, 12, "Save changes? (Y/N)")) << pane.Dump();
  pane.Literal("n");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Dump();
  EXPECT_EQ(pane.Status(), 0);
  EXPECT_EQ(ReadFile(ini), old);
}

TEST(SetupWithoutTerminal, ItDoesNotStartAndChangesNothing) {
  struct Case {
    const char* name;
    const char* input;
    bool deep;
  };
  for (const Case& c : {Case{"no file, ended input", "< /dev/null", false}, Case{"keys from a pipe", "<<< y", false},
                        Case{"too deep a directory", "< /dev/null", true}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir, logs;
    std::string where = dir.path();
    if (c.deep)
      while (where.size() < 60) where += "/deeper";
    std::filesystem::create_directories(where);
    WriteFile(where + "/KESTRUNE.INI", "[Kestrune]\r\nVersion=Kestrune 3.1\r\n");
    WriteFile(where + "/PCBTEST.BAT", "other-tester %1 %2 %3\r\n");
    const std::string out =
        Capture("cd " + Quote(where) + " && PATH=/nonexistent /bin/bash -c " +
                Quote(Quote(testing_support::SetupPath()) + " MY.INI " + c.input + " 2>" + Quote(logs / "err")) +
                "; echo status=$?");
    EXPECT_EQ(out, "status=2\n");
    const std::string err = ReadFile(logs / "err");
    EXPECT_NE(err.find("not a terminal"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(testing_support::Exists(where + "/MY.INI"));
    EXPECT_EQ(ReadFile(where + "/KESTRUNE.INI"), "[Kestrune]\r\nVersion=Kestrune 3.1\r\n");
    EXPECT_EQ(ReadFile(where + "/PCBTEST.BAT"), "other-tester %1 %2 %3\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(where), std::filesystem::directory_iterator()), 2);
  }
}

}  // namespace
