// Boxes, title bar, backdrop, key legend and the small text routines, read
// back from the console grid.
#include "setup/screen_primitives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/console.h"
#include "setup/key_source.h"
#include "shared/executor.h"
#include "tests/support/test_support.h"

namespace setup {
namespace {

using dos::Cell;
using dos::Console;

// The title has 25 characters, so 55 of the 80 cells stay blank. The odd one goes to the right: 27
// blanks in front, 28 behind.
TEST(DrawTitleBar, CentresTheTitleOverTheWholeFirstRow) {
  Console console;
  DrawTitleBar(console, "Kestrune Setup: Main Menu");
  const std::string row = console.RowBytes(1);
  EXPECT_EQ(row.find("Kestrune Setup: Main Menu"), 27u);  // column 28
  EXPECT_EQ(row.substr(0, 27), std::string(27, ' '));
  EXPECT_EQ(row.substr(52), std::string(28, ' '));  // columns 53 to 80
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(console.At(column, 1).attr, Attr(kBlack, kLightGrey));
  // A new console holds blanks in 0x07, so this cell shows that the bar did not run on into row 2.
  EXPECT_EQ(console.At(1, 2), (Cell{' ', 0x07}));
}

TEST(DrawBox, DrawsFrameInsideAndShadowAndNothingElse) {
  Console console;
  // A character and an attribute that no part of the box uses, so that a stray write anywhere
  // shows up as a changed cell.
  const Cell untouched{'#', 0x4E};
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) console.Set(column, row, untouched);
  DrawBox(console, 7, 73, 5, 19, kBlue);
  const uint8_t frame = Attr(kWhite, kBlue);
  EXPECT_EQ(console.At(7, 5), (Cell{kTopLeft, frame}));
  EXPECT_EQ(console.At(73, 5), (Cell{kTopRight, frame}));
  EXPECT_EQ(console.At(7, 19), (Cell{kBottomLeft, frame}));
  EXPECT_EQ(console.At(73, 19), (Cell{kBottomRight, frame}));
  for (int column = 8; column <= 72; ++column) {
    ASSERT_EQ(console.At(column, 5), (Cell{kHorizontal, frame}));
    ASSERT_EQ(console.At(column, 19), (Cell{kHorizontal, frame}));
  }
  for (int row = 6; row <= 18; ++row) {
    ASSERT_EQ(console.At(7, row), (Cell{kVertical, frame}));
    ASSERT_EQ(console.At(73, row), (Cell{kVertical, frame}));
    for (int column = 8; column <= 72; ++column) ASSERT_EQ(console.At(column, row), (Cell{' ', frame}));
  }
  const Cell shadow{kLightShade, Attr(kDarkGrey, kBlack)};
  // The shadow lies one cell right of and one row below the box: column 74 from row 6, and row 20
  // from column 8. They meet at (74, 20).
  for (int row = 6; row <= 20; ++row) ASSERT_EQ(console.At(74, row), shadow) << row;
  for (int column = 8; column <= 74; ++column) ASSERT_EQ(console.At(column, 20), shadow) << column;
  // Everything around stays as it was.
  EXPECT_EQ(console.At(74, 5), untouched);
  // This cell and (74, 5) above are the two ends that the offset of the shadow leaves bare.
  EXPECT_EQ(console.At(7, 20), untouched);
  EXPECT_EQ(console.At(75, 10), untouched);
  EXPECT_EQ(console.At(40, 21), untouched);
  EXPECT_EQ(console.At(6, 10), untouched);
  EXPECT_EQ(console.At(40, 4), untouched);
}

// With black inside, the frame must still be white on black. The shadow corner is again one past
// the box: right 75 and bottom 15 give (76, 16).
TEST(DrawBox, ABlackHelpBoxKeepsItsFrameWhite) {
  Console console;
  DrawBox(console, 10, 75, 5, 15, kBlack);
  EXPECT_EQ(console.At(10, 5), (Cell{kTopLeft, Attr(kWhite, kBlack)}));
  EXPECT_EQ(console.At(40, 10), (Cell{' ', Attr(kWhite, kBlack)}));
  EXPECT_EQ(console.At(76, 16), (Cell{kLightShade, Attr(kDarkGrey, kBlack)}));
}

TEST(FillBackdrop, ShadesRowsTwoToTwentyThree) {
  Console console;
  FillBackdrop(console);
  for (int row = 2; row <= 23; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(console.At(column, row), (Cell{kLightShade, Attr(kLightRed, kBlue)})) << column << "," << row;
  // The title bar has row 1 and the key legend row 24, so the backdrop must stop short of both.
  EXPECT_EQ(console.At(1, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(console.At(80, 24), (Cell{' ', 0x07}));
}

TEST(DrawPageKeys, WritesTheLegendOnRowTwentyFour) {
  Console console;
  DrawPageKeys(console);
  EXPECT_EQ(console.RowBytes(24),
            "                F1  Help    PgDn  Next Page     PgUp  Previous Page    Esc  Menu");
  // The blanks around a key name belong to its grey cap, which the row's characters can't show, so
  // the attributes are checked at the starts and insides of the runs.
  const uint8_t key = Attr(kBlack, kLightGrey), text = Attr(kWhite, kBlack);
  EXPECT_EQ(console.At(1, 24).attr, text);
  EXPECT_EQ(console.At(16, 24).attr, key);   // " F1 "
  EXPECT_EQ(console.At(20, 24).attr, text);  // " Help   "
  EXPECT_EQ(console.At(28, 24).attr, key);   // " PgDn "
  EXPECT_EQ(console.At(72, 24).attr, key);   // " Esc "
  EXPECT_EQ(console.At(79, 24).attr, text);  // " Menu"
}

TEST(WriteAt, CutsAtTheRightEdgeWithoutScrolling) {
  Console console;
  // A marker in the top row: if writing the last cell (80, 25) scrolled the screen, row 1 would
  // move off and the marker with it.
  console.Set(1, 1, Cell{'k', 0x07});
  // From column 78 three cells are left, so "def" is dropped and does not wrap.
  WriteAt(console, 78, 25, 0x1F, "abcdef");
  EXPECT_EQ(console.RowBytes(25).substr(77), "abc");
  EXPECT_EQ(console.At(1, 1).ch, 'k');
}

TEST(DigitCount, CountsDecimalDigits) {
  // Both sides of each power of ten are tried, then the two ends of the range, 0 and 32767.
  const std::pair<int, int> cases[] = {{0, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {999, 3},
                                       {1000, 4}, {9999, 4}, {10000, 5}, {32767, 5}};
  for (auto [value, digits] : cases) EXPECT_EQ(DigitCount(value), digits) << value;
}

TEST(NormalizeFileName, MakesUpperCaseEightDotThree) {
  // The extension is what follows the first dot, cut to three characters: "b.c" fits whole, while
  // the line feed after "txt" is a fourth character and falls off. An empty base before the dot is
  // allowed.
  const std::pair<const char*, const char*> cases[] = {
      {"kestrune.scr", "KESTRUNE.SCR"}, {"averylongname.text", "AVERYLON.TEX"},
      {"NUL", "NUL"},                   {"toolongname", "TOOLONGN"},
      {"", ""},                         {"\nabc", ""},
      {"a.b", "A.B"},                   {"x.", "X."},
      {".profile", ".PRO"},             {"comment.txt\n", "COMMENT.TXT"},
      {"a.b.c", "A.B.C"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(NormalizeFileName(in), out) << in;
  // The array overload writes the result back in place, at most 14 characters here plus the
  // terminating NUL.
  char field[15] = "kestrune.add";
  NormalizeFileName(field);
  EXPECT_STREQ(field, "KESTRUNE.ADD");
}

TEST(RunWithScreenSaved, GivesTheScreenBackExactlyAndTheStatusUnchanged) {
  testing_support::ScratchDir dir;
  const std::string program = dir / "editor.sh";
  testing_support::WriteFile(program, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\nexit 3\n");
  chmod(program.c_str(), 0755);

  Console console;
  FillBackdrop(console);
  DrawBox(console, 7, 73, 5, 19, kBlue);
  WriteAt(console, 10, 8, Attr(kWhite, kBlue), "Compare upload to trashcan list ....");
  // WriteAt left the cursor behind its text at column 46; another place and a visible cursor make
  // a missing restore noticeable.
  console.GotoXY(50, 8);
  console.SetCursorVisible(true);
  const dos::ScreenRect before = console.SaveAll();

  ScriptedKeys keys;
  kestrune::Executor executor;
  EXPECT_EQ(RunWithScreenSaved(console, keys, executor, program, "TRASHCAN.PCB"), 3);
  EXPECT_EQ(testing_support::ReadFile(dir / "args"), "TRASHCAN.PCB\n");
  EXPECT_EQ(console.SaveAll().cells, before.cells);
  EXPECT_EQ(console.WhereX(), 50);
  EXPECT_EQ(console.WhereY(), 8);
  EXPECT_TRUE(console.CursorVisible());
  // The keyboard is handed over once and taken back once; an unpaired call would leave SETUP or
  // the child without its keys.
  EXPECT_EQ(keys.suspends(), 1);
  EXPECT_EQ(keys.resumes(), 1);
  // The whole screen is the output area again.
  console.GotoXY(1, 25);
  EXPECT_EQ(console.WhereY(), 25);
}

TEST(RunWithScreenSaved, AMissingEditorIsOnlyAStatus) {
  Console console;
  ScriptedKeys keys;
  kestrune::Executor executor;
  WriteAt(console, 1, 1, 0x07, "kept");
  // A program that can't be found must come back as a status, with the screen still as it was.
  EXPECT_EQ(RunWithScreenSaved(console, keys, executor, "no-such-editor-here", "DELETE.PCB"),
            kestrune::kSpawnNotFound);
  EXPECT_EQ(console.RowBytes(1).substr(0, 4), "kept");
}

}  // namespace
}  // namespace setup
