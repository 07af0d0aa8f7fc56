// The console grid, its ANSI interpreter and the terminal backend.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dos::Cell;
using dos::Console;

std::string Trimmed(const Console& c, int row) {
  std::string s = c.RowBytes(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// --- Grid and conio --------------------------------------------------------

TEST(ConsoleGrid, StartsBlankGreyOnBlackWithCursorHome) {
  Console c;
  EXPECT_EQ(c.WhereX(), 1);
  EXPECT_EQ(c.WhereY(), 1);
  for (int row = 1; row <= Console::kRows; ++row)
    for (int col = 1; col <= Console::kColumns; ++col)
      ASSERT_EQ(c.At(col, row), (Cell{' ', 0x07}));
}

TEST(ConsoleGrid, CarriageReturnAndLineFeedFollowTheirOwnRules) {
  Console c;
  c.GotoXY(5, 3);
  c.PutText("ab\ncd\refg");
  // LF keeps the column, CR returns to the window's left edge.
  EXPECT_EQ(Trimmed(c, 3), "    ab");
  EXPECT_EQ(Trimmed(c, 4), "efg   cd");
  EXPECT_EQ(c.WhereX(), 4);
  EXPECT_EQ(c.WhereY(), 4);
}

TEST(ConsoleGrid, ColoursGoIntoTheAttribute) {
  Console c;
  c.TextColour(14);
  c.TextBackground(1);
  EXPECT_EQ(c.Attribute(), 0x1E);
  c.PutText("X");
  EXPECT_EQ(c.At(1, 1), (Cell{'X', 0x1E}));
  c.TextBackground(9);  // kept as given
  EXPECT_EQ(c.Attribute(), 0x9E);
}

TEST(ConsoleGrid, TextWrapsAndScrollsInsideItsWindow) {
  Console c;
  for (int row = 1; row <= Console::kRows; ++row) {
    c.GotoXY(1, row);
    c.PutText(std::string(80, '.'));
  }
  c.Window(11, 6, 15, 8);  // 5 wide, 3 high
  c.TextBackground(1);
  c.ClrScr();
  c.PutText("abcdefghij");  // two full lines
  c.PutText("klmnopq");     // wraps twice more: the window scrolls once
  EXPECT_EQ(c.RowBytes(6).substr(8, 9), "..fghij..");
  EXPECT_EQ(c.RowBytes(7).substr(8, 9), "..klmno..");
  EXPECT_EQ(c.RowBytes(8).substr(8, 9), "..pq   ..");
  EXPECT_EQ(c.At(13, 8).attr, 0x17);  // the new line in the current colours
  EXPECT_EQ(c.WhereX(), 3);
  EXPECT_EQ(c.WhereY(), 3);
  // Outside the window nothing moved.
  EXPECT_EQ(c.RowBytes(5), std::string(80, '.'));
  EXPECT_EQ(c.RowBytes(9), std::string(80, '.'));
}

TEST(ConsoleGrid, FillingTheBottomRightCellDoesNotScroll) {
  Console c;
  c.GotoXY(1, 1);
  c.PutText("top");
  c.GotoXY(71, 25);
  c.PutText("0123456789");
  EXPECT_EQ(Trimmed(c, 1), "top");
  EXPECT_EQ(c.RowBytes(25).substr(70), "0123456789");
  // The next character wraps, and then the screen scrolls.
  c.PutText("Z");
  EXPECT_EQ(Trimmed(c, 25), "Z");
  EXPECT_EQ(c.RowBytes(24).substr(70), "0123456789");
}

TEST(ConsoleGrid, ClrEolClearsToTheWindowEdgeOnly) {
  Console c;
  c.GotoXY(1, 2);
  c.PutText(std::string(80, 'x'));
  c.Window(1, 1, 40, 25);
  c.GotoXY(11, 2);
  c.TextBackground(4);
  c.ClrEol();
  const std::string row = c.RowBytes(2);
  EXPECT_EQ(row.substr(0, 10), std::string(10, 'x'));
  EXPECT_EQ(row.substr(10, 30), std::string(30, ' '));
  EXPECT_EQ(row.substr(40), std::string(40, 'x'));
  EXPECT_EQ(c.At(11, 2).attr, 0x47);
  EXPECT_EQ(c.At(41, 2).attr, 0x07);
}

TEST(ConsoleGrid, InvalidWindowsAndPositionsAreIgnored) {
  Console c;
  c.Window(10, 5, 20, 10);
  c.GotoXY(3, 2);
  c.Window(0, 1, 80, 25);
  c.Window(1, 1, 81, 25);
  c.Window(30, 1, 20, 25);
  c.GotoXY(12, 1);  // beyond the window's width
  c.GotoXY(0, 1);
  EXPECT_EQ(c.WhereX(), 3);
  EXPECT_EQ(c.WhereY(), 2);
  c.PutText("w");
  EXPECT_EQ(c.At(12, 6).ch, 'w');
  // At and Set outside the screen do no harm.
  c.Set(0, 0, Cell{'!', 0x4F});
  c.Set(81, 26, Cell{'!', 0x4F});
  EXPECT_EQ(c.At(0, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(c.At(81, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(c.RowBytes(0), "");
  EXPECT_EQ(c.RowBytes(26), "");
}

TEST(ConsoleGrid, SaveAndRestoreGiveTheScreenBackExactly) {
  Console c;
  for (int row = 1; row <= Console::kRows; ++row)
    for (int col = 1; col <= Console::kColumns; ++col)
      c.Set(col, row, Cell{static_cast<uint8_t>(row * 7 + col), static_cast<uint8_t>(row + col)});
  const dos::ScreenRect all = c.SaveAll();
  const dos::ScreenRect part = c.Save(5, 3, 9, 4);
  ASSERT_EQ(part.cells.size(), 10u);
  EXPECT_EQ(part.cells[0], c.At(5, 3));
  EXPECT_EQ(part.cells[9], c.At(9, 4));

  c.TextBackground(2);
  c.ClrScr();
  c.Restore(part);
  EXPECT_EQ(c.At(5, 3), part.cells[0]);
  EXPECT_EQ(c.At(4, 3), (Cell{' ', 0x27}));
  c.Restore(all);
  const dos::ScreenRect again = c.SaveAll();
  EXPECT_EQ(again.cells, all.cells);

  // A rectangle that does not fit its cells, or the screen, is refused.
  dos::ScreenRect bad = part;
  bad.cells.pop_back();
  c.ClrScr();
  c.Restore(bad);
  bad = part;
  bad.right = 81;
  c.Restore(bad);
  EXPECT_EQ(c.At(5, 3), (Cell{' ', 0x27}));
  // Saving beyond the edges keeps to the screen.
  const dos::ScreenRect edge = c.Save(75, 24, 90, 30);
  EXPECT_EQ(edge.right, 80);
  EXPECT_EQ(edge.bottom, 25);
  EXPECT_EQ(edge.cells.size(), 12u);
}

TEST(ConsoleGrid, PlainTextDropsTrailingBlanksAndRows) {
  Console c;
  c.GotoXY(3, 2);
  c.PutText("\xC4\xB0 hi   ");
  c.GotoXY(1, 4);
  c.PutText("x");
  EXPECT_EQ(c.PlainText(), "\n  \u2500\u2591 hi\n\nx\n");
  Console empty;
  EXPECT_EQ(empty.PlainText(), "");
}

// --- The ANSI interpreter --------------------------------------------------

TEST(ConsoleAnsi, CursorMovesClampAtTheEdges) {
  struct Case {
    const char* bytes;
    int x, y;
  } cases[] = {
      {"\x1b[5;10H", 10, 5},       {"\x1b[5;10f", 10, 5},
      {"\x1b[H", 1, 1},            {"\x1b[;7H", 7, 1},
      {"\x1b[12H", 1, 12},         {"\x1b[99;99H", 80, 25},
      {"\x1b[0;0H", 1, 1},         {"\x1b[10;10H\x1b[3A", 10, 7},
      {"\x1b[10;10H\x1b[B", 10, 11}, {"\x1b[10;10H\x1b[5C", 15, 10},
      {"\x1b[10;10H\x1b[2D", 8, 10}, {"\x1b[2;2H\x1b[9A\x1b[9D", 1, 1},
      {"\x1b[24;79H\x1b[9B\x1b[9C", 80, 25},
      {"\x1b[3;4H\x1b[s\x1b[20;20H\x1b[u", 4, 3},
      {"\x1b[3;4Habc\rd", 2, 3},   {"\x1b[3;4Hab\b", 5, 3},
      {"\x1b[3;4H\t", 9, 3},       {"\x1b[3;9H\t", 17, 3},
      {"\x1b[3;4Hx\ny", 2, 4},     {"\x1b[3;4Hx\r\ny", 2, 4},
  };
  for (const Case& k : cases) {
    Console c;
    c.WriteRaw(k.bytes);
    EXPECT_EQ(c.WhereX(), k.x) << k.bytes;
    EXPECT_EQ(c.WhereY(), k.y) << k.bytes;
  }
}

TEST(ConsoleAnsi, ColoursMapFromAnsiOrderToPcOrder) {
  struct Case {
    const char* sgr;
    uint8_t attr;
  } cases[] = {
      {"\x1b[0m", 0x07},          {"\x1b[31m", 0x04},       {"\x1b[34m", 0x01},
      {"\x1b[33m", 0x06},         {"\x1b[36m", 0x03},       {"\x1b[1;33;44m", 0x1E},
      {"\x1b[0;33;1;44m", 0x1E},  {"\x1b[0;37;40m", 0x07},  {"\x1b[41m", 0x47},
      {"\x1b[46m", 0x37},         {"\x1b[1m", 0x0F},        {"\x1b[5m", 0x87},
      {"\x1b[7m", 0x70},          {"\x1b[32;44;8m", 0x11},  {"\x1b[1;31m\x1b[m", 0x07},
      {"\x1b[1;32m\x1b[35m", 0x0D}, {"\x1b[99m", 0x07},    {"\x1b[;;m", 0x07},
  };
  for (const Case& k : cases) {
    Console c;
    c.WriteRaw(k.sgr);
    c.WriteRaw("Q");
    EXPECT_EQ(c.At(1, 1), (Cell{'Q', k.attr})) << k.sgr + 1;
  }
}

TEST(ConsoleAnsi, ClearScreenAndLine) {
  Console c;
  for (int row = 1; row <= 25; ++row) c.WriteRaw(std::string(80, '#'));
  c.WriteRaw("\x1b[3;11H\x1b[44m\x1b[K");
  EXPECT_EQ(Trimmed(c, 3), std::string(10, '#'));
  EXPECT_EQ(c.At(11, 3).attr, 0x17);
  EXPECT_EQ(c.RowBytes(4), std::string(80, '#'));
  c.WriteRaw("\x1b[2J");
  EXPECT_EQ(c.WhereX(), 1);
  EXPECT_EQ(c.WhereY(), 1);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(c.RowBytes(row), std::string(80, ' '));
    EXPECT_EQ(c.At(40, row).attr, 0x17);
  }
}

TEST(ConsoleAnsi, LinesOfAScreenFileStartAtTheLeftEdge) {
  // A DOS program writes the screen text to standard output in text mode: a
  // line feed (a CR LF pair of the file) starts the next line at column 1.
  Console c;
  c.WriteRaw("one\ntwo\r\nthree\n\r");
  EXPECT_EQ(Trimmed(c, 1), "one");
  EXPECT_EQ(Trimmed(c, 2), "two");
  EXPECT_EQ(Trimmed(c, 3), "three");
  EXPECT_EQ(c.WhereY(), 4);
  // A full-width line followed by CR LF takes one row, not two.
  Console d;
  d.WriteRaw(std::string(80, '=') + "\r\nnext");
  EXPECT_EQ(Trimmed(d, 2), "next");
}

TEST(ConsoleAnsi, SequencesSplitAcrossWritesWork) {
  const std::string whole = "\x1b[12;34H\x1b[1;36;41mAB\x1b[2DC";
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    Console one, two;
    one.WriteRaw(whole);
    two.WriteRaw(whole.substr(0, cut));
    two.WriteRaw(whole.substr(cut));
    EXPECT_EQ(two.SaveAll().cells, one.SaveAll().cells) << cut;
    EXPECT_EQ(two.WhereX(), one.WhereX()) << cut;
  }
  Console c;
  c.WriteRaw(whole);
  EXPECT_EQ(c.At(34, 12), (Cell{'C', 0x4B}));
  EXPECT_EQ(c.At(35, 12), (Cell{'B', 0x4B}));
}

TEST(ConsoleAnsi, UnknownSequencesAndGarbageAreSkipped) {
  Console c;
  c.WriteRaw("\x1b[?25l\x1b[=7h\x1b[1;2;3zA\x1b(B\x1b]0;t\a\x1b[!pB");
  c.WriteRaw("\x1b[" + std::string(500, '9') + "HC");
  c.WriteRaw(std::string("\x1b[12\x00;5HD", 10));
  EXPECT_EQ(Trimmed(c, 1), "ABC;5HD");
  // Nothing crashes and the cursor stays on the screen whatever comes.
  std::string noise;
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245 + 12345;
    const char pick[] = "\x1b[;0123456789HfABCDsuJKm\r\n\b\t?x";
    noise.push_back((seed >> 16) % 4 == 0 ? static_cast<char>(seed >> 8)
                                          : pick[(seed >> 16) % (sizeof pick - 1)]);
  }
  c.WriteRaw(noise);
  EXPECT_GE(c.WhereX(), 1);
  EXPECT_LE(c.WhereX(), 80);
  EXPECT_GE(c.WhereY(), 1);
  EXPECT_LE(c.WhereY(), 25);
}

// --- CP437 ------------------------------------------------------------------

TEST(Cp437, BoxAndShadeCharactersBecomeUnicode) {
  struct Case {
    uint8_t ch;
    uint32_t cp;
    const char* utf8;
  } cases[] = {
      {0xC9, 0x2554, "\u2554"}, {0xCD, 0x2550, "\u2550"}, {0xBB, 0x2557, "\u2557"},
      {0xBA, 0x2551, "\u2551"}, {0xC8, 0x255A, "\u255A"}, {0xBC, 0x255D, "\u255D"},
      {0xDA, 0x250C, "\u250C"}, {0xC4, 0x2500, "\u2500"}, {0xBF, 0x2510, "\u2510"},
      {0xB3, 0x2502, "\u2502"}, {0xC0, 0x2514, "\u2514"}, {0xD9, 0x2518, "\u2518"},
      {0xB0, 0x2591, "\u2591"}, {0xB1, 0x2592, "\u2592"}, {0xDB, 0x2588, "\u2588"},
      {0xF9, 0x2219, "\u2219"}, {0xFA, 0x00B7, "\u00B7"}, {0x81, 0x00FC, "\u00FC"},
      {'A', 'A', "A"},          {0x01, 0x263A, "\u263A"}, {0x00, 0x20, " "},
      {0xFF, 0x00A0, "\u00A0"}, {0x7F, 0x2302, "\u2302"}, {0xE1, 0x00DF, "\u00DF"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(dos::Cp437ToUnicode(k.ch), k.cp) << int(k.ch);
    EXPECT_EQ(dos::Cp437ToUtf8(std::string(1, static_cast<char>(k.ch))), k.utf8) << int(k.ch);
  }
}

TEST(Cp437, RowUtf8ConvertsTheWholeRow) {
  Console c;
  c.PutText("\xDA\xC4\xBF");
  EXPECT_EQ(c.RowUtf8(1), "\u250C\u2500\u2510" + std::string(77, ' '));
}

}  // namespace
