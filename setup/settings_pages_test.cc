// Pages 3 to 11: yes/no rules, list files, numbers, the data path, the
// screen file, the scanners and the moving rules.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "setup/pages.h"
#include "setup/screen_primitives.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

// Drives whole pages with scripted keys. A test queues its keys first, ending in Esc, then calls
// Run and looks at the record, the console and the screens kept at each key read. The context
// lives through the whole test, so a second Run starts from what the first one stored, and
// keys.screens goes on growing until a test clears it.
class SettingsPagesTest : public SetupTest {
 protected:
  // The files the pages name are there, so that leaving a page raises no
  // problem.
  SettingsPagesTest() {
    for (const char* name : {"KESTRUNE.SCR", "BBSAD.TXT"}) testing_support::WriteFile(Path(name), "text");
  }
  // Makes a fresh page object each time, so only ctx carries anything from one run to the next.
  // The keys must be queued before the call, since the page reads them while it runs.
  void Run(int page) {
    ctx.state.CurrentPage = page;
    std::unique_ptr<Page> p = MakePage(page);
    RunPage(ctx, *p);
  }
};

TEST_F(SettingsPagesTest, ABlankMeansYesOnlyOnTheInternalOperationsPage) {
  // Both settings start opposite to what the blank should store, so a page that stored nothing
  // would fail.
  ctx.config.SFX = true;
  ctx.config.NoOutput = false;
  // Page 3, field 3 (SFX): a blank gives No.
  keys.script.Key(kKeyTab).Key(kKeyTab).Text(" ").Key(kKeyEsc);
  Run(3);
  EXPECT_FALSE(ctx.config.SFX);
  // Page 8, field 1 (NoOutput): a blank gives Yes, an emptied cell too.
  keys.script.Text(" ").Key(kKeyEsc);
  Run(8);
  EXPECT_TRUE(ctx.config.NoOutput);
  // Set back to No, so that the Yes found below can only come from the emptied cell and not from
  // the run before.
  ctx.config.NoOutput = false;
  keys.script.Key(kKeyBackspace).Key(kKeyEsc);
  Run(8);
  EXPECT_TRUE(ctx.config.NoOutput);
  keys.script.Text("n").Key(kKeyEsc);
  Run(8);
  EXPECT_FALSE(ctx.config.NoOutput);
  // The second argument is what comes back when the text is no answer: "x" gives false with false
  // and true with true. "y" and "N" decide for themselves, whatever the second argument and in
  // either case.
  EXPECT_TRUE(YesNoValue("y", false));
  EXPECT_FALSE(YesNoValue("x", false));
  EXPECT_TRUE(YesNoValue("x", true));
  EXPECT_FALSE(YesNoValue("N", true));
}

// Answers Y to all the fields of a page and then n to all of them. Whatever a flag held at first,
// one of the two passes has to change it, so a field that is not stored shows up.
TEST_F(SettingsPagesTest, EveryYesNoFieldOfASimplePageIsStored) {
  struct Case {
    int page;
    std::vector<bool kestrune::Configuration::*> flags;
  };
  using C = kestrune::Configuration;
  const Case cases[] = {
      {3, {&C::NONSTD, &C::AnyFile, &C::SFX, &C::Trash}},
      {5, {&C::StripAT, &C::StripPipe, &C::StripANSI, &C::StripHigh}},
      {10, {&C::Privilege, &C::PrivNoDupe}},
  };
  for (const Case& c : cases) {
    for (const char* answer : {"Y", "n"}) {
      // Takes one answer and one Tab per flag, so the flags listed must be as many as the fields
      // to be answered from field 1 on.
      for (size_t i = 0; i < c.flags.size(); ++i) keys.script.Text(answer).Key(kKeyTab);
      keys.script.Key(kKeyEsc);
      Run(c.page);
      for (auto flag : c.flags) EXPECT_EQ(ctx.config.*flag, answer[0] == 'Y') << c.page;
    }
  }
}

TEST_F(SettingsPagesTest, TheDescriptionPageHasItsNumberField) {
  // Five Tabs lead from field 1 to field 6, the length. The Tab after the "7" leaves the field, so
  // the screen kept at Esc shows the number as it looks when it is not being edited.
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Text("7").Key(kKeyTab).Key(kKeyEsc);
  ctx.config.DIZLength = 12;
  Run(4);
  EXPECT_EQ(ctx.config.DIZLength, 7);
  EXPECT_EQ(TextAt(keys.screens.back(), 50, 14, 2), " 7");  // "%2d"
  EXPECT_EQ(TextAt(keys.screens[0], 10, 4, 36), "Fail uploads without FILE_ID.DIZ ...");
  EXPECT_EQ(TextAt(keys.screens[0], 10, 18, 36), "Reject 0-length DIZ uploads ........");
}

TEST_F(SettingsPagesTest, ListFileHintsAndF2OnlyWithAnEditor) {
  // No editor: no hint, F2 does nothing.
  ctx.config.Trash = true;
  // Three Tabs lead to field 4, the Trash field, whose hint would stand below it on row 13.
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Extended(kScanF2).Key(kKeyEsc);
  Run(3);
  EXPECT_EQ(TextAt(keys.screens.back(), 35, 13, 31), std::string(31, ' '));
  // F2 without an editor must not count as an answer either: the setting stays Yes.
  EXPECT_TRUE(ctx.config.Trash);

  // With an editor: the hint under the field while it is edited, F2 runs
  // the editor on the list file and the page comes back as it was.
  const std::string editor = Tool("fake-editor", "#!/bin/sh\necho \"$@\" >> edited\nexit 0\n");
  // The script adds its arguments as a line to "edited" in the current directory, so that file
  // shows the command line the page built.
  ctx.editor.program = editor;
  keys.screens.clear();
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Extended(kScanF2).Key(kKeyEsc);
  Run(3);
  EXPECT_EQ(testing_support::ReadFile(Path("edited")), "TRASHCAN.PCB\n");
  // F2 is read as two codes and Esc as one, so the last three screens belong to F2's first code,
  // its second code and Esc. The check also keeps the index below from wrapping round under zero.
  ASSERT_GE(keys.screens.size(), 3u);
  const Screen& before = keys.screens[keys.screens.size() - 3];  // F2's first code
  const Screen& after = keys.screens.back();                      // the same field again
  EXPECT_EQ(TextAt(before, 35, 13, 31), "Press [F2] to edit TRASHCAN.PCB");
  EXPECT_EQ(after, before);
  EXPECT_EQ(console.At(35, 13).attr, Attr(kWhite, kBlue));  // wiped when left
  EXPECT_EQ(TextAt(console, 35, 13, 31), std::string(31, ' '));
  // The Esc was read in field 4 again: coming back from the editor does not move to another field.
  EXPECT_EQ(keys.fields.back(), 4);

  // The other three list files; the privileged list keeps its hint's spelling.
  struct Case {
    int page;
    int tabs;
    int hintRow;
    const char* hint;
    const char* file;
  };
  // The tabs lead to the field that has the list: field 6 on page 6, and field 1, with no Tab at
  // all, on pages 10 and 11.
  const Case cases[] = {{6, 5, 11, "Press [F2] to edit KEYWORDS.PCB", "KEYWORDS.PCB"},
                        {10, 0, 7, "[F2] PRIVILEG.PCB; a node's copy wins", "PRIVILEG.PCB"},
                        {11, 0, 7, "Press [F2] to edit DELETE.PCB", "DELETE.PCB"}};
  for (const Case& c : cases) {
    // The script appends, so the line of the case before has to go first.
    std::remove(Path("edited").c_str());
    keys.screens.clear();
    for (int i = 0; i < c.tabs; ++i) keys.script.Key(kKeyTab);
    keys.script.Extended(kScanF2).Key(kKeyEsc);
    Run(c.page);
    EXPECT_EQ(testing_support::ReadFile(Path("edited")), std::string(c.file) + "\n");
    // The last screen is the one at Esc, when the field is still being edited and its hint still
    // shown.
    EXPECT_EQ(TextAt(keys.screens.back(), 35, c.hintRow, std::string(c.hint).size()), c.hint);
  }

  // Editor arguments come before the file; QBASIC wants "/editor" in front.
  ctx.editor.arguments = "-w";
  ctx.editor.qbasic = true;
  std::remove(Path("edited").c_str());
  keys.script.Extended(kScanF2).Key(kKeyEsc);
  Run(11);
  EXPECT_EQ(testing_support::ReadFile(Path("edited")), "-w /editor DELETE.PCB\n");
}

// Unused cells on the left are filled with "_", and a zero is shown as an empty field: 5 gives
// "_5" and 0 gives "__".
TEST_F(SettingsPagesTest, SupplementalTestsShowsNumbersRightAligned) {
  ctx.config.AgeLimit = 5;
  ctx.config.DatePercent = 50;
  ctx.config.GIFXRes = 320;
  ctx.config.GIFYRes = 0;
  ctx.config.GIFZRes = 16;
  keys.script.Key(kKeyEsc);
  Run(6);
  const Screen& s = keys.screens[0];
  EXPECT_EQ(TextAt(s, 50, 4, 2), "_5");  // being edited
  EXPECT_EQ(TextAt(s, 50, 6, 2), "50");
  // One row holds three numbers: four cells for 320, an "x", four for the zero, an "x" and three
  // for 16, thirteen characters from column 50.
  EXPECT_EQ(TextAt(s, 50, 8, 13), "_320x____x_16");
  // Column 54 is the first "x" between the numbers: 50 plus the four cells of the first one.
  EXPECT_EQ(console.At(54, 8).attr, Attr(kLightGrey, kBlue));
  ctx.config.AgeLimit = 12;
  // The Tab moves on to field 2, so the age is now checked as a field that is not being edited.
  keys.script.Key(kKeyTab).Key(kKeyEsc);
  Run(6);
  EXPECT_EQ(TextAt(keys.screens.back(), 50, 4, 2), "12");
  ctx.config.AgeLimit = 0;
  keys.script.Key(kKeyTab).Key(kKeyEsc);
  Run(6);
  EXPECT_EQ(TextAt(keys.screens.back(), 50, 4, 2), "__");
}

// A hand-edited number too wide for its two cells is shown as "**", not as
// its first digits (100 would read as 10).
TEST_F(SettingsPagesTest, ANumberTooWideForItsCellsShowsStars) {
  // Names the number in one of two ways: a member of the record, or the address of a scanner's
  // level, which is an array element. The one not used is null.
  struct Case {
    int page, column, row;
    int16_t kestrune::Configuration::*number;
    int16_t* level;
  };
  kestrune::SetField(ctx.config.Virus[0], "SCAN.EXE");
  const Case cases[] = {
      {4, 50, 14, &kestrune::Configuration::DIZLength, nullptr},
      {6, 50, 6, &kestrune::Configuration::DatePercent, nullptr},
      {7, 67, 9, nullptr, &ctx.config.Level[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // A reference, so that setting the number and checking it afterwards reach the same place,
    // whichever way the case names it.
    int16_t& value = c.number ? ctx.config.*c.number : *c.level;
    // 100 needs three cells and turns into stars, while 12 just fills the two.
    for (int16_t shown : {int16_t{100}, int16_t{12}}) {
      value = shown;
      keys.screens.clear();
      keys.script.Key(kKeyEsc);
      Run(c.page);
      EXPECT_EQ(TextAt(keys.screens[0], c.column, c.row, 2), shown == 100 ? "**" : "12");
      // The stars are only display. Leaving the page from field 1 does not read them back into the
      // number.
      EXPECT_EQ(value, shown);
    }
  }
}

TEST_F(SettingsPagesTest, SupplementalTestsEditsItsNumbers) {
  // One Tab after each value walks fields 1 to 6 in order: age, percent, the three GIF numbers and
  // the keyword answer. Esc is pressed in field 6 itself and must store the N just typed.
  keys.script.Text("6").Key(kKeyTab).Text("99").Key(kKeyTab).Text("640").Key(kKeyTab).Text("480")
      .Key(kKeyTab).Text("256").Key(kKeyTab).Text("N").Key(kKeyEsc);
  Run(6);
  EXPECT_EQ(ctx.config.AgeLimit, 6);
  EXPECT_EQ(ctx.config.DatePercent, 99);
  EXPECT_EQ(ctx.config.GIFXRes, 640);
  EXPECT_EQ(ctx.config.GIFYRes, 480);
  EXPECT_EQ(ctx.config.GIFZRes, 256);
  EXPECT_FALSE(ctx.config.KeyWords);
  // A negative age, which only a hand-edited file would bring, becomes 0 when its field is left,
  // even with nothing typed.
  ctx.config.AgeLimit = -3;
  keys.script.Key(kKeyEsc);
  Run(6);
  EXPECT_EQ(ctx.config.AgeLimit, 0);
}

// One step between fields: leaving `field` of `page` in the way `how` must lead to field `to`.
struct Move {
  int page;
  int field;
  FieldExit how;
  int to;
};

TEST_F(SettingsPagesTest, MovingBetweenFieldsFollowsEachPage) {
  using F = FieldExit;
  // On page 6, fields 3 to 5 share a row: down from any of them goes to 6, up to 2, and up from 6
  // lands on 3, while PreviousField from 6 gives 5. On page 7, up and down go to the first field
  // of the neighbouring row: from 2 down to 4, from 6 up to 1, and from 1 up to 13, the start of
  // the last row.
  const Move moves[] = {
      // Supplemental Tests.
      {6, 1, F::NextField, 2}, {6, 6, F::NextField, 1}, {6, 1, F::PreviousField, 6},
      {6, 3, F::FieldDown, 6}, {6, 4, F::FieldDown, 6}, {6, 5, F::FieldDown, 6},
      {6, 3, F::NextField, 4}, {6, 5, F::NextField, 6}, {6, 2, F::FieldDown, 3},
      {6, 3, F::FieldUp, 2},   {6, 4, F::FieldUp, 2},   {6, 5, F::FieldUp, 2},
      {6, 6, F::FieldUp, 3},   {6, 6, F::PreviousField, 5}, {6, 1, F::FieldUp, 6},
      // Virus Testing: fields by row, three to a row.
      {7, 1, F::NextField, 2}, {7, 15, F::NextField, 1}, {7, 1, F::PreviousField, 15},
      {7, 2, F::FieldDown, 4}, {7, 15, F::FieldDown, 1}, {7, 13, F::FieldDown, 1},
      {7, 1, F::FieldUp, 13},  {7, 6, F::FieldUp, 1},   {7, 5, F::FieldUp, 1},
      // A plain page wraps.
      {3, 4, F::FieldDown, 1}, {3, 1, F::FieldUp, 4},   {9, 2, F::NextField, 3},
  };
  for (const Move& m : moves) {
    std::unique_ptr<Page> p = MakePage(m.page);
    // Forward handles NextField and FieldDown, Backward the other two, so the way of leaving picks
    // the method.
    const int got = m.how == F::NextField || m.how == F::FieldDown ? p->Forward(ctx, m.field, m.how)
                                                                    : p->Backward(ctx, m.field, m.how);
    EXPECT_EQ(got, m.to) << "page " << m.page << " field " << m.field << " how " << static_cast<int>(m.how);
  }
}

TEST_F(SettingsPagesTest, ArchiveModifyingSkipsTheFieldsThatAreHidden) {
  using F = FieldExit;
  // One page object serves every case although the settings change between them: the hidden fields
  // must be worked out from ctx.config at each call, not when the page is made.
  std::unique_ptr<Page> p = MakePage(11);
  struct Case {
    bool add, comment;
    int field;
    F how;
    int to;
  };
  // Field 4 is there only with AddFile, field 6 only with Comment. With both off the way round is
  // 1, 2, 3, 5 and back to 1, so PreviousField from 1 gives 5. With Comment on, 5 leads to 6 and 6
  // to 1.
  const Case cases[] = {
      {false, false, 3, F::NextField, 5}, {false, false, 5, F::NextField, 1}, {false, false, 1, F::PreviousField, 5},
      {false, false, 5, F::FieldUp, 3},   {true, false, 3, F::FieldDown, 4},  {true, false, 5, F::NextField, 1},
      {false, true, 5, F::NextField, 6},  {false, true, 6, F::NextField, 1},  {false, true, 1, F::FieldUp, 6},
      {true, true, 4, F::PreviousField, 3}, {true, true, 5, F::FieldUp, 4},
  };
  for (const Case& c : cases) {
    ctx.config.AddFile = c.add;
    ctx.config.Comment = c.comment;
    const int got = c.how == F::NextField || c.how == F::FieldDown ? p->Forward(ctx, c.field, c.how)
                                                                    : p->Backward(ctx, c.field, c.how);
    EXPECT_EQ(got, c.to) << c.add << c.comment << " " << c.field;
  }
}

// A yes/no field takes Y or N (a blank by the page's rule); any other letter
// is no answer and leaves the setting as it was.
TEST_F(SettingsPagesTest, AYesNoFieldIgnoresOtherLetters) {
  // Both starting values are needed: from No alone, a letter that is ignored would look the same
  // as a letter stored as No.
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before);
    ctx.config.SFX = before;
    ctx.config.NoOutput = before;
    keys.script.Key(kKeyTab).Key(kKeyTab).Text("x").Key(kKeyEsc);
    Run(3);
    EXPECT_EQ(ctx.config.SFX, before);
    // On page 8 a blank gives Yes, so this also shows that a wrong letter is not taken for a
    // blank.
    keys.script.Text("q").Key(kKeyEsc);
    Run(8);
    EXPECT_EQ(ctx.config.NoOutput, before);
  }
}

// A comment file name of blanks is no name: NUL, as its help says.
TEST_F(SettingsPagesTest, ABlankCommentFileBecomesNul) {
  ctx.config.Comment = true;
  kestrune::SetField(ctx.config.CommentFile, "MY.CMT");
  // With AddFile off, field 4 is hidden and the four Tabs go by 2, 3 and 5 to field 6, the comment
  // file. The fifth leaves it, and the blanks become NUL.
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Text("   ").Key(kKeyTab).Key(kKeyEsc);
  Run(11);
  EXPECT_STREQ(ctx.config.CommentFile, "NUL");
}

TEST_F(SettingsPagesTest, ArchiveModifyingShowsAndHidesItsFileFieldsAtOnce) {
  ctx.config.AddFile = false;
  ctx.config.Comment = false;
  // Y on "Add file", then its file name field; Y on "Replace comments",
  // then empty the comment file name (the first Backspace removes the empty
  // cell under the position, the others the three letters).
  keys.script.Key(kKeyTab).Key(kKeyTab).Text("Y").Key(kKeyTab).Text("bbsad.txt").Key(kKeyTab)
      .Text("Y").Key(kKeyTab).Key(kKeyBackspace).Key(kKeyBackspace).Key(kKeyBackspace).Key(kKeyBackspace)
      .Key(kKeyTab).Key(kKeyEsc);
  kestrune::SetField(ctx.config.CommentFile, "NUL");
  Run(11);
  EXPECT_TRUE(ctx.config.AddFile);
  EXPECT_TRUE(ctx.config.Comment);
  EXPECT_STREQ(ctx.config.AddFileFile, "BBSAD.TXT");
  EXPECT_STREQ(ctx.config.CommentFile, "NUL");
  const Screen& start = keys.screens[0];
  EXPECT_EQ(TextAt(start, 10, 12, 52), std::string(52, ' '));  // hidden rows
  EXPECT_EQ(TextAt(start, 10, 16, 52), std::string(52, ' '));
  const Screen& end = keys.screens.back();  // back at field 1
  EXPECT_EQ(TextAt(end, 10, 12, 35), "File to Add .......................");
  EXPECT_EQ(TextAt(end, 50, 12, 12), "BBSAD.TXT___");
  EXPECT_EQ(TextAt(end, 12, 16, 34), "File with which to replace comment");
  EXPECT_EQ(TextAt(end, 50, 16, 12), "_________NUL");  // ends at column 61
  EXPECT_EQ(keys.fields.back(), 1);
}

TEST_F(SettingsPagesTest, TheScreenFileMustExist) {
  testing_support::WriteFile(Path("KESTRUNE.SCR"), "x");
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Text("kestrune.scr").Key(kKeyTab)
      .Key(kKeyEsc);
  Run(8);
  EXPECT_STREQ(ctx.config.SCRFile, "KESTRUNE.SCR");
  // Row 17 is where a missing file is reported; for a file that is found it stays blank.
  EXPECT_EQ(TextAt(console, 40, 17, 28), std::string(28, ' '));

  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Text("other.scr").Key(kKeyTab)
      .Key(kKeyEsc);
  Run(8);
  // The refused name is not stored: the record keeps the one accepted in the first run.
  EXPECT_STREQ(ctx.config.SCRFile, "KESTRUNE.SCR");
  EXPECT_EQ(TextAt(keys.screens.back(), 40, 17, 24), "OTHER.SCR does not exist");
  EXPECT_EQ(console.At(40, 17).attr, Attr(kLightGrey, kBlue));

  // One on the PATH is found too.
  Tool("BLUE.SCR", "x");
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Text("Blue.Scr").Key(kKeyTab)
      .Key(kKeyEsc);
  Run(8);
  // BLUE.SCR lies only in the bin directory that makes up the whole PATH, not in the current
  // directory.
  EXPECT_STREQ(ctx.config.SCRFile, "BLUE.SCR");
}

// A hand-edited name longer than the 12 cells of its field survives being
// passed over; one the sysop types is put in 8.3 form.
TEST_F(SettingsPagesTest, ALongFileNamePassedOverIsKept) {
  using C = kestrune::Configuration;
  // The record has 15 bytes for a name, so 14 characters and the closing zero. Names of 13 or 14
  // characters fit there but not in the 12 cells on the screen.
  struct Case {
    int page, tabs;
    char (C::*field)[15];
    const char* name;
  };
  const Case cases[] = {
      {8, 4, &C::SCRFile, "KESTRUNE2.SCR"},
      {11, 3, &C::AddFileFile, "ADVERTISE.TXT"},
      {11, 5, &C::CommentFile, "MYCOMMENTS.TXT"},
  };
  testing_support::WriteFile(Path("KESTRUNE2.SCR"), "x");
  testing_support::WriteFile(Path("KESTRUNE.SCR"), "x");
  // With both options on, fields 4 and 6 of page 11 are shown, and three and five Tabs reach them.
  ctx.config.AddFile = true;
  ctx.config.Comment = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestrune::SetField(ctx.config.*c.field, c.name);
    for (int i = 0; i < c.tabs; ++i) keys.script.Key(kKeyTab);
    // One more Tab passes over the field with nothing typed, so the name must come out whole.
    keys.script.Key(kKeyTab).Key(kKeyEsc);
    Run(c.page);
    EXPECT_STREQ(ctx.config.*c.field, c.name);
    // Changed, it goes through the field's rules again: cut to 8.3 form
    // (and, for the screen file, refused when no such file is found).
    for (int i = 0; i < c.tabs; ++i) keys.script.Key(kKeyTab);
    // A single Backspace is enough to count as a change.
    keys.script.Key(kKeyBackspace).Key(kKeyTab).Key(kKeyEsc);
    Run(c.page);
    EXPECT_LE(std::strlen(ctx.config.*c.field), 12u) << ctx.config.*c.field;
  }
}

TEST_F(SettingsPagesTest, TheDataPathIsTidiedWhenLeft) {
  ctx.DefaultWorkDir = "C:\\KESTRUNE\\WORK";
  // A closing separator goes, and the last directory's name is cut to five characters: WORKDIR
  // becomes WORKD, while WORK is short enough to stay. A name with no directory before it, or only
  // a leading separator, keeps its length. An empty path gives the default.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\KESTRUNE\\WORKDIR\\", "C:\\KESTRUNE\\WORKD"},
      {"", "C:\\KESTRUNE\\WORK"},
      {"C:\\KESTRUNE\\WORK", "C:\\KESTRUNE\\WORK"},
      {"/srv/bbs/kestrune/workarea/", "/srv/bbs/kestrune/worka"},
      {"WORKAREA", "WORKAREA"},
      {"\\WORKAREA", "\\WORKAREA"},
      {"C:\\", "C:"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(TidyDataPath(in, ctx.DefaultWorkDir), out) << in;

  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Text("C:\\KESTRUNE\\WORKDIR\\").Key(kKeyTab).Key(kKeyEsc);
  Run(8);
  EXPECT_STREQ(ctx.config.DataPath, "C:\\KESTRUNE\\WORKD");
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Text(" ").Key(kKeyBackspace).Key(kKeyTab)
      .Key(kKeyEsc);
  // Any value other than the default will do here: it shows that the emptied field, and not the
  // old content, led to the default.
  kestrune::SetField(ctx.config.DataPath, "X");
  Run(8);
  EXPECT_STREQ(ctx.config.DataPath, "C:\\KESTRUNE\\WORK");
}

// The data path's 30 cells at column 40 scroll over what the record holds:
// a longer path passes through whole, and one typed in is kept whole.
TEST_F(SettingsPagesTest, ALongDataPathScrollsInItsCellsAndSurvives) {
  const std::string longer = "/srv/bbs/nodes/kestrune/upload-tester/WORK";  // 42 characters
  kestrune::SetField(ctx.config.DataPath, longer);
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Key(kKeyEsc);
  Run(8);
  EXPECT_STREQ(ctx.config.DataPath, longer.c_str());
  EXPECT_EQ(keys.screens.back()[15].substr(39, 31), longer.substr(0, 30) + " ");  // never beyond its cells

  kestrune::SetField(ctx.config.DataPath, "");
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Text(longer).Key(kKeyTab).Key(kKeyEsc);
  Run(8);
  EXPECT_STREQ(ctx.config.DataPath, longer.c_str());
  // While it was typed the cells followed the end of the text, the edit
  // position on the cell after it.
  bool followed = false;
  for (const Screen& s : keys.screens) followed = followed || s[15].substr(39, 30) == longer.substr(13) + "_";
  EXPECT_TRUE(followed);

  // A native path of PATH_MAX characters is typed in whole; a character
  // more is refused.
  std::string deepest;
  while (deepest.size() < 16 * 255) deepest += "/" + std::string(254, 'd');
  deepest += "/" + std::string(10, 'e') + "/WORK";
  ASSERT_EQ(deepest.size(), size_t{PATH_MAX});
  kestrune::SetField(ctx.config.DataPath, "");
  keys.script.Key(kKeyTab).Key(kKeyTab).Key(kKeyTab).Text(deepest + "X").Key(kKeyTab).Key(kKeyEsc);
  Run(8);
  EXPECT_STREQ(ctx.config.DataPath, deepest.c_str());
}

TEST_F(SettingsPagesTest, TheRamDiskLetter) {
  const std::pair<const char*, char> cases[] = {{"r", 'R'}, {" ", '\0'}, {"", '\0'}, {"E", 'E'}};
  for (auto [typed, stored] : cases) {
    // A letter that no case types, so a run that stored nothing would be noticed.
    ctx.config.RAMDisk = 'Q';
    keys.script.Key(kKeyTab).Key(kKeyTab);
    // Typing an empty text would press no key and leave the Q, so for that case a Backspace
    // empties the cell.
    if (*typed) keys.script.Text(typed);
    else keys.script.Key(kKeyBackspace);
    keys.script.Key(kKeyTab).Key(kKeyEsc);
    Run(8);
    EXPECT_EQ(ctx.config.RAMDisk, stored) << typed;
  }
  ctx.config.RAMDisk = 0;
  keys.screens.clear();
  keys.script.Key(kKeyEsc);
  Run(8);
  EXPECT_EQ(TextAt(keys.screens[0], 50, 12, 1), "_");
}

TEST_F(SettingsPagesTest, TheSysopNameFieldOnTheMailPage) {
  keys.script.Key(kKeyTab).Key(kKeyTab).Text("Jane Sysop").Key(kKeyTab).Key(kKeyEsc);
  Run(9);
  // Unlike the file names, the name keeps its small letters. Once the field is left, it is
  // followed by blanks and not by fillers.
  EXPECT_STREQ(ctx.config.SysopName, "Jane Sysop");
  EXPECT_EQ(TextAt(keys.screens.back(), 50, 10, 20), "Jane Sysop          ");
}

TEST_F(SettingsPagesTest, ScannerRowsShowWhatIsFound) {
  Tool("F-PROT.EXE");
  kestrune::SetField(ctx.config.Virus[0], "F-PROT.EXE");
  kestrune::SetField(ctx.config.Parms[0], "/NOMEM");
  ctx.config.Level[0] = 3;
  kestrune::SetField(ctx.config.Virus[2], "MISSING.EXE");
  keys.script.Key(kKeyEsc);
  Run(7);
  // Scanner 0 is on row 9, 1 on row 10 and 2 on row 11. The name has 13 cells from column 5 and
  // two blanks follow, which puts the found or not found text at column 20.
  const Screen& s = keys.screens[0];
  EXPECT_EQ(TextAt(s, 5, 7, 18), "Virus Scanner File");
  EXPECT_EQ(TextAt(s, 32, 7, 10), "Parameters");
  EXPECT_EQ(TextAt(s, 55, 7, 21), "Error level for virus");
  EXPECT_EQ(TextAt(s, 20, 9, 11), "(found)    ");
  EXPECT_EQ(TextAt(s, 32, 9, 30), "/NOMEM________________________");
  EXPECT_EQ(TextAt(s, 67, 9, 2), "3_");
  EXPECT_EQ(TextAt(s, 5, 11, 26), "MISSING.EXE__  (not found)");
  EXPECT_EQ(TextAt(s, 5, 10, 13), "_____________");
}

TEST_F(SettingsPagesTest, AKnownScannerFillsItsRowAndScanWarnsOnce) {
  // SCAN.EXE into row 2: its settings and the warning; Tab through the row
  // and back to the file field unchanged: no second warning.
  keys.script.Extended(kScanDown).Text("SCAN.EXE").Key(kKeyTab);
  keys.script.Key('x');  // closes the warning
  // After the warning field 5 is current. Two Tabs go to 7, three Shift-Tabs back to 4, the file
  // field, and the last Tab leaves it unchanged.
  keys.script.Key(kKeyTab).Key(kKeyTab).Extended(kScanShiftTab).Extended(kScanShiftTab).Extended(kScanShiftTab)
      .Key(kKeyTab).Key(kKeyEsc);
  Run(7);
  EXPECT_STREQ(ctx.config.Virus[1], "SCAN.EXE");
  EXPECT_STREQ(ctx.config.Parms[1], "/NOBREAK /NOMEM /SUB");
  EXPECT_EQ(ctx.config.Level[1], 13);
  int warnings = 0;
  // A screen is kept at each key read and one key closes the warning, so each warning shows in one
  // screen and counting screens counts warnings.
  for (const Screen& s : keys.screens)
    if (TextAt(s, 25, 4, 29) == " McAfee SCAN Version Warning ") ++warnings;
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(keys.script.drains(), 1);
  // The warning's area is put back.
  EXPECT_NE(TextAt(console, 25, 4, 29), " McAfee SCAN Version Warning ");

  // F-PROT fills its own; an emptied file field empties the row.
  EXPECT_FALSE(ApplyScannerFile(ctx.config, 0, "", "f-prot.exe"));
  EXPECT_STREQ(ctx.config.Parms[0], "/NOMEM /NOBOOT /NOBREAK");
  EXPECT_EQ(ctx.config.Level[0], 3);
  // After the row come the name before and the name after the edit. The result tells whether the
  // SCAN warning is due.
  EXPECT_FALSE(ApplyScannerFile(ctx.config, 0, "F-PROT.EXE", ""));
  EXPECT_STREQ(ctx.config.Parms[0], "");
  EXPECT_EQ(ctx.config.Level[0], 0);
  // Going from one unknown scanner to another, or leaving the name alone, must not touch
  // parameters the sysop wrote.
  kestrune::SetField(ctx.config.Parms[0], "mine");
  EXPECT_FALSE(ApplyScannerFile(ctx.config, 0, "OTHER.EXE", "OTHER.EXE"));
  EXPECT_FALSE(ApplyScannerFile(ctx.config, 0, "OTHER.EXE", "ANOTHER.EXE"));
  EXPECT_STREQ(ctx.config.Parms[0], "mine");
  // Only a change to SCAN asks for the warning. The same name in other letter case, as in the next
  // call, is no change.
  EXPECT_TRUE(ApplyScannerFile(ctx.config, 0, "OTHER.EXE", "scan.exe"));
  EXPECT_FALSE(ApplyScannerFile(ctx.config, 0, "SCAN.EXE", "scan.exe"));
}

}  // namespace
}  // namespace setup
