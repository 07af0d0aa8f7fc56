// The console grid, its ANSI interpreter and the terminal backend.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/keyboard.h"
#include "tests/support/test_support.h"

namespace {

using dos::Cell;
using dos::Console;

// Strips only trailing spaces, so leading blanks still show the column a text starts in; a blank
// row comes back as "".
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
  // Coordinates are 1-based and inclusive. In 0x07 the low four bits are the foreground (7) and
  // the high four the background (0). ASSERT stops at the first wrong cell instead of reporting
  // one failure per cell.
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
  // "ab" fills columns 5 and 6, so after the line feed "cd" starts at column 7 of row 4. The
  // carriage return then puts "efg" in columns 1 to 3, which leaves the cursor at column 4.
  EXPECT_EQ(Trimmed(c, 4), "efg   cd");
  EXPECT_EQ(c.WhereX(), 4);
  EXPECT_EQ(c.WhereY(), 4);
}

TEST(ConsoleGrid, ColoursGoIntoTheAttribute) {
  Console c;
  c.TextColour(14);
  c.TextBackground(1);
  // Background 1 in the high four bits and foreground 14 in the low four give 0x1E.
  EXPECT_EQ(c.Attribute(), 0x1E);
  c.PutText("X");
  EXPECT_EQ(c.At(1, 1), (Cell{'X', 0x1E}));
  c.TextBackground(9);  // kept as given
  // All four background bits are stored: 9 sets bit 7 of the attribute as well, and the foreground
  // 14 is untouched.
  EXPECT_EQ(c.Attribute(), 0x9E);
}

TEST(ConsoleGrid, TextWrapsAndScrollsInsideItsWindow) {
  Console c;
  for (int row = 1; row <= Console::kRows; ++row) {
    c.GotoXY(1, row);
    c.PutText(std::string(80, '.'));
  }
  // The corners are left, top, right, bottom, all inclusive and in screen coordinates. Cursor
  // positions from here on count from the window's own corner.
  c.Window(11, 6, 15, 8);  // 5 wide, 3 high
  c.TextBackground(1);
  c.ClrScr();
  c.PutText("abcdefghij");  // two full lines
  // "klmno" fills the third line, then "p" needs a fourth, so the window drops "abcde" and "pq"
  // lands on its last line.
  c.PutText("klmnopq");     // wraps twice more: the window scrolls once
  // Offset 8 is column 9, so each nine-character slice shows the window's five columns with two
  // untouched dots on either side.
  EXPECT_EQ(c.RowBytes(6).substr(8, 9), "..fghij..");
  EXPECT_EQ(c.RowBytes(7).substr(8, 9), "..klmno..");
  EXPECT_EQ(c.RowBytes(8).substr(8, 9), "..pq   ..");
  // Column 13 is the first cell after "pq", so its attribute comes from the blank line the scroll
  // brought in, not from printed text.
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
  // Ten digits from column 71 end exactly in column 80. The wrap is held back until another
  // character arrives; wrapping at once would scroll "top" off the screen here.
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
  // The cursor stands at column 11 and the window ends at column 40, so 30 cells are cleared. They
  // take the current attribute, background 4 with foreground 7, while columns 41 to 80 keep text
  // and colour.
  EXPECT_EQ(row.substr(10, 30), std::string(30, ' '));
  EXPECT_EQ(row.substr(40), std::string(40, 'x'));
  EXPECT_EQ(c.At(11, 2).attr, 0x47);
  EXPECT_EQ(c.At(41, 2).attr, 0x07);
}

TEST(ConsoleGrid, InvalidWindowsAndPositionsAreIgnored) {
  Console c;
  c.Window(10, 5, 20, 10);
  c.GotoXY(3, 2);
  // Each of these three calls breaks one rule: left below 1, right beyond 80, left greater than
  // right. A refused window must leave both the old window and the cursor as they were.
  c.Window(0, 1, 80, 25);
  c.Window(1, 1, 81, 25);
  c.Window(30, 1, 20, 25);
  // The window spans columns 10 to 20 and is therefore 11 wide, so 12 is the first column outside
  // it.
  c.GotoXY(12, 1);  // beyond the window's width
  c.GotoXY(0, 1);
  EXPECT_EQ(c.WhereX(), 3);
  EXPECT_EQ(c.WhereY(), 2);
  c.PutText("w");
  // Window position (3, 2) is screen column 10 + 3 - 1 = 12 and row 5 + 2 - 1 = 6. This shows that
  // the first window is still in force.
  EXPECT_EQ(c.At(12, 6).ch, 'w');
  // At and Set outside the screen do no harm.
  c.Set(0, 0, Cell{'!', 0x4F});
  c.Set(81, 26, Cell{'!', 0x4F});
  // Reading outside the grid gives a default blank cell, whereas RowBytes gives an empty string
  // rather than 80 blanks for a row that does not exist.
  EXPECT_EQ(c.At(0, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(c.At(81, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(c.RowBytes(0), "");
  EXPECT_EQ(c.RowBytes(26), "");
}

TEST(ConsoleGrid, SaveAndRestoreGiveTheScreenBackExactly) {
  Console c;
  // Neighbouring cells get different contents, so a shifted restore would show up. The largest
  // character value is 25 * 7 + 80 = 255, so the casts lose nothing.
  for (int row = 1; row <= Console::kRows; ++row)
    for (int col = 1; col <= Console::kColumns; ++col)
      c.Set(col, row, Cell{static_cast<uint8_t>(row * 7 + col), static_cast<uint8_t>(row + col)});
  const dos::ScreenRect all = c.SaveAll();
  const dos::ScreenRect part = c.Save(5, 3, 9, 4);
  // Columns 5 to 9 on rows 3 and 4 make 5 * 2 = 10 cells, stored row by row: index 0 is the top
  // left cell and index 9 the bottom right.
  ASSERT_EQ(part.cells.size(), 10u);
  EXPECT_EQ(part.cells[0], c.At(5, 3));
  EXPECT_EQ(part.cells[9], c.At(9, 4));

  c.TextBackground(2);
  c.ClrScr();
  c.Restore(part);
  EXPECT_EQ(c.At(5, 3), part.cells[0]);
  // Column 4 lies just left of the restored part, so it must still show the cleared screen in
  // background 2.
  EXPECT_EQ(c.At(4, 3), (Cell{' ', 0x27}));
  c.Restore(all);
  const dos::ScreenRect again = c.SaveAll();
  EXPECT_EQ(again.cells, all.cells);

  // A rectangle that does not fit its cells, or the screen, is refused.
  dos::ScreenRect bad = part;
  // One cell short of what the corners call for. A restore that trusted the corners would read
  // past the end of the vector.
  bad.cells.pop_back();
  c.ClrScr();
  c.Restore(bad);
  bad = part;
  bad.right = 81;
  c.Restore(bad);
  // Cell (5, 3) would have been the first one written by either bad rectangle, so finding it blank
  // shows that nothing was restored, not even partly.
  EXPECT_EQ(c.At(5, 3), (Cell{' ', 0x27}));
  // Saving beyond the edges keeps to the screen.
  const dos::ScreenRect edge = c.Save(75, 24, 90, 30);
  EXPECT_EQ(edge.right, 80);
  EXPECT_EQ(edge.bottom, 25);
  // Clipped to columns 75 to 80 and rows 24 to 25, the rectangle holds 6 * 2 = 12 cells.
  EXPECT_EQ(edge.cells.size(), 12u);
}

TEST(ConsoleGrid, PlainTextDropsTrailingBlanksAndRows) {
  Console c;
  c.GotoXY(3, 2);
  c.PutText("\xC4\xB0 hi   ");
  c.GotoXY(1, 4);
  c.PutText("x");
  // Blank rows above and between texts stay as empty lines, since they carry position; rows 5 to
  // 25 disappear. The two CP437 bytes come out as UTF-8.
  EXPECT_EQ(c.PlainText(), "\n  \u2500\u2591 hi\n\nx\n");
  Console empty;
  EXPECT_EQ(empty.PlainText(), "");
}

// --- The ANSI interpreter --------------------------------------------------

TEST(ConsoleAnsi, CursorMovesClampAtTheEdges) {
  // The sequences give the row first, so "5;10H" expects x = 10 and y = 5. A missing or zero
  // number counts as 1, and 99 is cut to the edge. Tabs stop at columns 9, 17 and so on: from
  // column 4 the cursor goes to 9, from 9 to 17.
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
    // A fresh console for each case keeps a position or saved cursor from leaking into the next
    // one.
    Console c;
    c.WriteRaw(k.bytes);
    EXPECT_EQ(c.WhereX(), k.x) << k.bytes;
    EXPECT_EQ(c.WhereY(), k.y) << k.bytes;
  }
}

TEST(ConsoleAnsi, ColoursMapFromAnsiOrderToPcOrder) {
  // ANSI counts red as 1 and blue as 4, the PC the other way round, so 31 gives 0x04 and 34 gives
  // 0x01. For "1;33;44", yellow 3 becomes 6, bold adds 8 and blue 4 becomes background 1: 0x1E.
  // Bold outlasts a colour change, so 35 after "1;32" gives 0x0D.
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
    // The attribute is observed through a written cell, because a colour sequence alone changes
    // nothing on the grid.
    c.WriteRaw("Q");
    // The + 1 skips the escape byte, so a failure message prints the sequence instead of sending
    // it to the terminal.
    EXPECT_EQ(c.At(1, 1), (Cell{'Q', k.attr})) << k.sgr + 1;
  }
}

TEST(ConsoleAnsi, ClearScreenAndLine) {
  Console c;
  // Each row of 80 leaves its wrap pending, so the 25 writes fill the screen exactly and the last
  // one does not scroll it.
  for (int row = 1; row <= 25; ++row) c.WriteRaw(std::string(80, '#'));
  // Erasing starts at the cursor's own cell, column 11, and fills with the current colours:
  // background 1, foreground 7.
  c.WriteRaw("\x1b[3;11H\x1b[44m\x1b[K");
  EXPECT_EQ(Trimmed(c, 3), std::string(10, '#'));
  EXPECT_EQ(c.At(11, 3).attr, 0x17);
  EXPECT_EQ(c.RowBytes(4), std::string(80, '#'));
  c.WriteRaw("\x1b[2J");
  // Clearing the screen also moves the cursor home; it stood at row 3, column 11 before.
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
  // This differs from PutText, where a line feed keeps the column: here "two" must start at column
  // 1 without a carriage return. The order "\n\r" must not count as a second line either.
  c.WriteRaw("one\ntwo\r\nthree\n\r");
  EXPECT_EQ(Trimmed(c, 1), "one");
  EXPECT_EQ(Trimmed(c, 2), "two");
  EXPECT_EQ(Trimmed(c, 3), "three");
  EXPECT_EQ(c.WhereY(), 4);
  // A full-width line followed by CR LF takes one row, not two.
  Console d;
  // The 80th character leaves a wrap pending, and the carriage return has to cancel it. Otherwise
  // the wrap and the line feed would each advance a row and "next" would land on row 3.
  d.WriteRaw(std::string(80, '=') + "\r\nnext");
  EXPECT_EQ(Trimmed(d, 2), "next");
}

TEST(ConsoleAnsi, SequencesSplitAcrossWritesWork) {
  const std::string whole = "\x1b[12;34H\x1b[1;36;41mAB\x1b[2DC";
  // The cuts run from 0 to the full length, so they fall inside numbers and right after the escape
  // byte, and include an empty write at either end. The parser must keep its state between calls
  // for both grids to agree.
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
  // "AB" goes to columns 34 and 35, the cursor steps back two and "C" replaces "A". Bold cyan on
  // red is 3 + 8 over 4, hence 0x4B.
  EXPECT_EQ(c.At(34, 12), (Cell{'C', 0x4B}));
  EXPECT_EQ(c.At(35, 12), (Cell{'B', 0x4B}));
}

TEST(ConsoleAnsi, UnknownSequencesAndGarbageAreSkipped) {
  Console c;
  // Private modes, an unknown final letter, a character set switch and a title string ended by BEL
  // must all be swallowed whole, leaving just "A" and "B" on the screen.
  c.WriteRaw("\x1b[?25l\x1b[=7h\x1b[1;2;3zA\x1b(B\x1b]0;t\a\x1b[!pB");
  // An overlong number makes the whole sequence void. Were it clamped like 99, the cursor would go
  // to row 25 and "C" would not follow "AB".
  c.WriteRaw("\x1b[" + std::string(500, '9') + "HC");
  // The explicit length is needed because the NUL would end a C string. It breaks the sequence
  // off, so the ";5HD" behind it prints as ordinary text.
  c.WriteRaw(std::string("\x1b[12\x00;5HD", 10));
  EXPECT_EQ(Trimmed(c, 1), "ABC;5HD");
  // Nothing crashes and the cursor stays on the screen whatever comes.
  std::string noise;
  // A fixed seed and wrapping unsigned arithmetic give the same noise on each run, so a failure
  // can be repeated.
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245 + 12345;
    // About a quarter of the bytes are arbitrary; the others come from this alphabet, which makes
    // well-formed and half-formed sequences frequent. The - 1 in the index keeps the literal's
    // terminating NUL out of the choice.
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
    // The cast to int makes the failure message show a number instead of a raw character.
    EXPECT_EQ(dos::Cp437ToUnicode(k.ch), k.cp) << int(k.ch);
    // The one-byte string is built by count, so that 0x00 is really passed as a byte, which
    // becomes a space, and not as an empty string.
    EXPECT_EQ(dos::Cp437ToUtf8(std::string(1, static_cast<char>(k.ch))), k.utf8) << int(k.ch);
  }
}

TEST(Cp437, RowUtf8ConvertsTheWholeRow) {
  Console c;
  c.PutText("\xDA\xC4\xBF");
  // Three cells are drawn and the remaining 77 are blanks, so the string has 80 characters but
  // more than 80 bytes.
  EXPECT_EQ(c.RowUtf8(1), "\u250C\u2500\u2510" + std::string(77, ' '));
}

// --- Not a terminal ----------------------------------------------------------

TEST(ConsoleTerminal, APipeIsNotATerminalAndGetsNothing) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    // The inner scope destroys the console before the pipe is read, so anything its destructor
    // wrote would be caught too.
    Console c;
    EXPECT_FALSE(c.AttachTerminal(p[1]));
    EXPECT_FALSE(c.IsTerminal());
    c.PutText("hello");
    c.Refresh();
    c.Repaint();
    c.BeginChildRegion(2, 25);
    c.EndChildRegion();
    c.ReleaseTerminal();
  }
  // With the last write end closed, read returns 0 at once if the pipe is empty; while it stayed
  // open, read would block.
  close(p[1]);
  char buffer[16];
  EXPECT_EQ(read(p[0], buffer, sizeof buffer), 0);
  close(p[0]);
}

// --- On a pseudo-terminal -----------------------------------------------------

// What the master side receives, taken piece by piece up to each marker.
struct MasterReader {
  // `all` keeps everything received and `used` marks how far it has been handed out, so a piece is
  // returned once and the text behind its marker waits for the next call.
  int master;
  std::string all;
  size_t used = 0;
  // Everything up to `marker` (or what came before the child went quiet).
  std::string Until(const std::string& marker) {
    for (;;) {
      // The buffer is searched before reading, because one read may bring several markers.
      // Searching again from `used` also finds a marker that was split between two reads.
      const size_t found = all.find(marker, used);
      if (found != std::string::npos) {
        std::string piece = all.substr(used, found - used);
        used = found + marker.size();
        return piece;
      }
      struct pollfd p {master, POLLIN, 0};
      char buffer[4096];
      // A silent child ends the wait after 20 seconds, and a closed terminal makes read fail or
      // return 0. Both arrive as n <= 0, so the caller gets the remainder and its own checks fail
      // instead of the test hanging.
      const ssize_t n = poll(&p, 1, 20000) > 0 ? read(master, buffer, sizeof buffer) : 0;
      if (n <= 0) {
        std::string rest = all.substr(used);
        used = all.size();
        return rest;
      }
      all.append(buffer, static_cast<size_t>(n));
    }
  }
};

// The child's side: keyboard in raw mode, the console on the terminal.
[[noreturn]] void DrawOnTerminal(const char* lang) {
  setenv("LANG", lang, 1);
  // LC_ALL and LC_CTYPE take precedence over LANG, so a value inherited from the test's
  // environment would hide the locale chosen here.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  dos::Keyboard keys;
  keys.Open(0);
  Console c;
  // Exit code 3 reaches the parent through waitpid and fails its status check.
  if (!keys.IsRaw() || !c.AttachTerminal(1)) _exit(3);
  // Markers bypass the console and go straight to the descriptor. They separate the steps properly
  // because each console call is expected to have sent its output by the time it returns.
  auto mark = [](const char* text) { (void)!write(1, text, std::strlen(text)); };
  c.SetCursorVisible(false);
  c.GotoXY(3, 2);
  c.TextColour(14);
  c.TextBackground(1);
  // Four characters from column 3 leave the cursor at column 7, the position the parent looks for.
  c.PutText("\xC9\xCD\xF9\xB0");
  c.Refresh();
  mark("@@1@@");
  c.Refresh();  // nothing changed: nothing to send
  mark("@@2@@");
  // Set changes a cell without moving the cursor, so the next refresh has two separate things to
  // send: the cell and the new cursor place.
  c.Set(40, 10, Cell{'Z', 0x07});
  c.GotoXY(1, 20);
  c.Refresh();
  mark("@@3@@");
  c.BeginChildRegion(2, 25);
  mark("@@4@@");
  c.EndChildRegion();
  mark("@@5@@");
  c.ReleaseTerminal();
  mark("@@6@@");
  // Wait for the parent to look at the terminal's mode, then leave without
  // the exit handlers (which would restore it too).
  char ch;
  (void)!read(0, &ch, 1);
  _exit(0);
}

void CheckDrawing(bool utf8) {
  SCOPED_TRACE(utf8 ? "UTF-8 locale" : "C locale");
  int master = -1;
  // The size is fixed at 25 by 80 so that the result does not depend on the terminal the tests are
  // run from.
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  // The child must not come back from here, or it would carry on running the parent's checks and
  // the remaining tests.
  if (pid == 0) DrawOnTerminal(utf8 ? "C.UTF-8" : "C");

  MasterReader out{master, {}};
  const std::string first = out.Until("@@1@@");
  // The first refresh paints everything: the cursor hidden, each row
  // positioned, the cells as UTF-8 in their colours.
  EXPECT_NE(first.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(first.find("\x1b[2;1H"), std::string::npos);
  // In a locale that is not UTF-8 the frame and the shade go out in the
  // special graphics set, which is left again before anything else.
  EXPECT_NE(first.find(utf8 ? "\x1b[0;1;33;93;44m\u2554\u2550\u2219\u2591"
                            : "\x1b[0;1;33;93;44m\x1b(0lq~a"),
            std::string::npos)
      << first;
  if (!utf8) {
    // The raw CP437 byte must not reach a terminal that cannot interpret it.
    EXPECT_EQ(first.find('\xC9'), std::string::npos);
    EXPECT_NE(first.rfind("\x1b(B"), std::string::npos);
    // The last switch back to the normal set has to come after the last switch to graphics;
    // otherwise later letters would appear as line pieces.
    EXPECT_GT(first.rfind("\x1b(B"), first.rfind("\x1b(0"));
  }
  EXPECT_NE(first.find("\x1b[25;1H"), std::string::npos);
  EXPECT_NE(first.find("\x1b[2;7H\x1b[?25l"), std::string::npos);  // cursor, still hidden

  // The two markers must be adjacent: a refresh without changes may not even send the cursor
  // position.
  EXPECT_EQ(out.Until("@@2@@"), "");

  // Only the changed cell and the cursor's new place.
  const std::string third = out.Until("@@3@@");
  EXPECT_NE(third.find("\x1b[10;40H\x1b[0;37;40mZ"), std::string::npos) << third;
  EXPECT_NE(third.find("\x1b[20;1H"), std::string::npos);
  EXPECT_EQ(third.find("\u2554"), std::string::npos);
  // The bound on the size catches a full repaint, which would contain the expected pieces as well.
  EXPECT_LT(third.size(), 60u);

  const std::string child = out.Until("@@4@@");
  // The child gets rows 2 to 25 as its scrolling region, starts at the region's top left, and has
  // a visible cursor although the console had hidden its own.
  EXPECT_NE(child.find("\x1b[2;25r"), std::string::npos);
  EXPECT_NE(child.find("\x1b[2;1H"), std::string::npos);
  EXPECT_NE(child.find("\x1b[?25h"), std::string::npos);

  const std::string back = out.Until("@@5@@");
  // The region is lifted again and the picture sent anew, since the terminal may now show
  // something the console did not draw.
  EXPECT_NE(back.find("\x1b[r"), std::string::npos);
  EXPECT_NE(back.find(utf8 ? "\u2554\u2550" : "lq"), std::string::npos);  // repainted

  const std::string release = out.Until("@@6@@");
  EXPECT_NE(release.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(release.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(release.find("\x1b[25;1H"), std::string::npos);

  // The keyboard's raw mode is gone once the console has been released.
  termios mode{};
  // The child is still waiting in read, so this sees the state left by ReleaseTerminal and not by
  // the process ending. On a pseudo-terminal the master reports the settings both sides share.
  ASSERT_EQ(tcgetattr(master, &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ICANON) << "terminal left in raw mode";
  EXPECT_TRUE(mode.c_lflag & ECHO) << "terminal left without echo";

  (void)!write(master, "\n", 1);
  int status = 0;
  // Canonical input is delivered by the line, so it is the newline that lets the child's read
  // return and the child exit.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(master);
}

TEST(ConsoleTerminal, DrawsDifferencesAndLeavesTheTerminalAsFound) {
  CheckDrawing(true);
  CheckDrawing(false);
}

// --- The background screen file ------------------------------------------------

struct BuiltScreen {
  // The header is five 16-bit words, ten bytes in all: the four colours and then the text length.
  uint16_t colours[4] = {};
  uint16_t n = 0;
  std::string raw;   // the bytes after the header
  std::string text;  // as read back as DOS text
};

BuiltScreen ReadBuilt(const std::string& path) {
  BuiltScreen s;
  const std::string bytes = testing_support::ReadFile(path);
  EXPECT_GE(bytes.size(), 10u) << path;
  // The function returns a value, so ASSERT cannot be used; this return keeps the word reads below
  // within the bytes.
  if (bytes.size() < 10) return s;
  // Words are stored low byte first. The casts to unsigned char keep bytes from 0x80 up from being
  // sign-extended into the high half.
  auto word = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  for (int i = 0; i < 4; ++i) s.colours[i] = word(2 * i);
  s.n = word(8);
  s.raw = bytes.substr(10);
  for (size_t i = 0; i < s.raw.size(); ++i) {
    // Byte 26 ends a DOS text file, and a CR is dropped just when an LF follows; a lone CR stays
    // in the text.
    if (s.raw[i] == 26) break;
    if (s.raw[i] == '\r' && i + 1 < s.raw.size() && s.raw[i + 1] == '\n') continue;
    s.text.push_back(s.raw[i]);
  }
  return s;
}

TEST(ScreenFile, TheBuiltFileHasItsHeaderAndLength) {
  const BuiltScreen s = ReadBuilt(testing_support::BinaryDir() + "/KESTRUNE.SCR");
  EXPECT_EQ(s.colours[0], 1);   // Background: blue
  EXPECT_EQ(s.colours[1], 15);  // LabelColour
  EXPECT_EQ(s.colours[2], 14);  // ValueColour
  EXPECT_EQ(s.colours[3], 10);  // ResultColour
  // The stored length counts characters after each CR LF has become one, so it is smaller than the
  // raw byte count.
  EXPECT_EQ(s.n, s.text.size());
  EXPECT_EQ(s.text.find('\0'), std::string::npos);
  EXPECT_EQ(s.raw.find('\x1a'), std::string::npos);
  // Lines end in CR LF: no bare LF.
  for (size_t i = 0; i < s.raw.size(); ++i)
    if (s.raw[i] == '\n') {
      ASSERT_TRUE(i > 0 && s.raw[i - 1] == '\r') << i;
    }
  // Makes sure the loop above had line ends to check.
  EXPECT_NE(s.raw.find("\r\n"), std::string::npos);
}

TEST(ScreenFile, TheBuiltScreenLeavesRoomForTheStatusTexts) {
  const BuiltScreen s = ReadBuilt(testing_support::BinaryDir() + "/KESTRUNE.SCR");
  Console c;
  // The text has bare line feeds by now, and WriteRaw takes each one to column 1 of the next row.
  c.WriteRaw(s.text);
  const uint8_t background = static_cast<uint8_t>(s.colours[0]);
  // Framed and not scrolled: the frame's corners on rows 1 and 23, rows 24
  // and 25 untouched for the leaving message.
  EXPECT_EQ(c.At(1, 1).ch, 0xC9);
  EXPECT_EQ(c.At(80, 1).ch, 0xBB);
  EXPECT_EQ(c.At(1, 23).ch, 0xC8);
  EXPECT_EQ(c.At(80, 23).ch, 0xBC);
  for (int row : {24, 25}) {
    EXPECT_EQ(c.RowBytes(row), std::string(80, ' ')) << row;
    EXPECT_EQ(c.At(1, row).attr, 0x07);
  }
  // The cursor may rest on row 24 after the last line end, but no further.
  EXPECT_LE(c.WhereY(), 24);
  // Blank cells on the status background where the tester writes.
  auto blank = [&](int from, int to, int row) {
    // An ASSERT in a lambda leaves just the lambda, so one bad stretch does not keep the others
    // from being checked.
    for (int col = from; col <= to; ++col) {
      const Cell& cell = c.At(col, row);
      ASSERT_EQ(cell.ch, ' ') << col << "," << row;
      // Only the background half is compared; the foreground of a blank cell does not show.
      ASSERT_EQ(cell.attr >> 4, background) << col << "," << row;
    }
  };
  blank(30, 50, 3);                                       // title and its dots
  for (int row = 8; row <= 14; ++row) blank(5, 76, row);  // tests and outcomes
  for (int row = 18; row <= 20; ++row) blank(25, 76, row);  // remarks
  blank(10, 76, 21);                                      // description
  // The text colours show on the frame's background.
  for (int i = 1; i <= 3; ++i) EXPECT_NE(s.colours[i], background);
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

TEST(ScreenFile, TheSourceBuildsAgainAndBadSourcesAreRefused) {
  testing_support::ScratchDir dir;
  const std::string tool = testing_support::BinaryDir() + "/make-screen-file";
  const std::string source = testing_support::SourceDir() + "/data/kestrune_screen.txt";
  // Building from the source again must give the same bytes as the file made by the build.
  ASSERT_EQ(testing_support::Shell("'" + tool + "' '" + source + "' '" + (dir / "A.SCR") + "'"), 0);
  EXPECT_EQ(testing_support::ReadFile(dir / "A.SCR"),
            testing_support::ReadFile(testing_support::BinaryDir() + "/KESTRUNE.SCR"));

  // A complete set of colours, so that a case built on it fails for its own reason alone.
  const std::string header = "Background=1\nLabelColour=15\nValueColour=14\nResultColour=10\n";
  struct Case {
    const char* what;
    std::string source;
    bool ok;
  } cases[] = {
      {"plain", header + "[screen]\n{14,1}x\xe2\x95\x94{{\n", true},
      {"no screen", header, false},
      {"missing colour", "Background=1\n[screen]\nx\n", false},
      {"colour out of range", header + "Background=16\n[screen]\nx\n", false},
      {"unknown key", header + "Foreground=3\n[screen]\nx\n", false},
      {"bright background", header + "[screen]\n{1,9}x\n", false},
      {"broken switch", header + "[screen]\n{1x\n", false},
      {"too wide", header + "[screen]\n" + std::string(81, 'x') + "\n", false},
      {"24 rows", header + "[screen]\n" + Repeat("x\n", 24), true},
      {"25 rows", header + "[screen]\n" + Repeat("x\n", 25), false},
      {"no CP437", header + "[screen]\n\xe2\x82\xac\n", false},
      {"bad UTF-8", header + "[screen]\n\xc3\n", false},
  };
  for (const Case& k : cases) {
    const std::string in = dir / "IN.TXT", out = dir / "OUT.SCR";
    // Removes the previous case's output, so the existence check below speaks for this run.
    std::remove(out.c_str());
    testing_support::WriteFile(in, k.source);
    const int rc = testing_support::Shell("'" + tool + "' '" + in + "' '" + out + "' 2>/dev/null");
    EXPECT_EQ(rc == 0, k.ok) << k.what;
    // A refused source must leave no output file behind, not even a partial one.
    EXPECT_EQ(testing_support::Exists(out), k.ok) << k.what;
  }
}

}  // namespace
