/*
 * Draws shapes as runs of text: boxes, bars, backdrop and key legend all end in WriteAt, which
 * clips to the screen, changes the console's attribute and moves the cursor. Later drawing simply
 * covers earlier drawing, so the order of calls decides what stays visible, and a caller that
 * needs the cursor elsewhere places it afterwards. RunWithScreenSaved brackets a child program
 * with saving and restoring the screen, cursor and keyboard.
 */
#include "setup/screen_primitives.h"

#include "platform/console.h"
#include "platform/text.h"
#include "setup/key_source.h"
#include "shared/executor.h"

namespace setup {

void WriteAt(dos::Console& console, int column, int row, uint8_t attr, std::string_view text) {
  // Set before the row check, so even a text off the screen changes the attribute.
  console.SetAttribute(attr);
  if (row < 1 || row > dos::Console::kRows) return;
  int c = column;
  for (unsigned char ch : text) {
    if (c > dos::Console::kColumns) break;
    // Cells left of column 1 are counted but not drawn: text at column -1 shows from its third
    // character on.
    if (c >= 1) console.Set(c, row, dos::Cell{ch, attr});
    ++c;
  }
  // Text ending in column 80 leaves c at 81, so the cursor is held on the last column.
  int x = c > dos::Console::kColumns ? dos::Console::kColumns : (c < 1 ? 1 : c);
  console.GotoXY(x, row);
}

void Blanks(dos::Console& console, int column, int row, uint8_t attr, int count) {
  if (count > 0) WriteAt(console, column, row, attr, std::string(static_cast<size_t>(count), ' '));
}

void ClearScreen(dos::Console& console, uint8_t attr) {
  console.FullWindow();
  console.SetAttribute(attr);
  console.ClrScr();
  console.GotoXY(1, 1);
}

// The shadow takes one more column and row than the given edges; a caller that saves the screen
// beneath must include right + 1 and bottom + 1. `right` must be at least `left`, as the line
// needs a first and a last character.
void DrawBox(dos::Console& console, int left, int right, int top, int bottom, int colour) {
  const uint8_t inside = Attr(kWhite, colour);
  for (int row = top + 1; row <= bottom - 1; ++row) Blanks(console, left + 1, row, inside, right - left - 1);
  std::string line(static_cast<size_t>(right - left + 1), static_cast<char>(kHorizontal));
  line.front() = static_cast<char>(kTopLeft);
  line.back() = static_cast<char>(kTopRight);
  WriteAt(console, left, top, inside, line);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    WriteAt(console, left, row, inside, std::string(1, static_cast<char>(kVertical)));
    WriteAt(console, right, row, inside, std::string(1, static_cast<char>(kVertical)));
  }
  line.front() = static_cast<char>(kBottomLeft);
  line.back() = static_cast<char>(kBottomRight);
  WriteAt(console, left, bottom, inside, line);
  const uint8_t shadow = Attr(kDarkGrey, kBlack);
  WriteAt(console, left + 1, bottom + 1, shadow,
          std::string(static_cast<size_t>(right - left + 1), static_cast<char>(kLightShade)));
  for (int row = top + 1; row <= bottom + 1; ++row)
    WriteAt(console, right + 1, row, shadow, std::string(1, static_cast<char>(kLightShade)));
}

void DrawTitleBar(dos::Console& console, std::string_view title) {
  const int column = 40 - static_cast<int>(title.size()) / 2;
  std::string row(dos::Console::kColumns, ' ');
  for (size_t i = 0; i < title.size(); ++i) {
    // A ten-character title starts at column 35. For an overlong title the index wraps to a huge
    // value, and the test below drops those characters.
    size_t at = static_cast<size_t>(column - 1) + i;
    if (at < row.size()) row[at] = title[i];
  }
  WriteAt(console, 1, 1, Attr(kBlack, kLightGrey), row);
}

void FillBackdrop(dos::Console& console) {
  const std::string shade(dos::Console::kColumns, static_cast<char>(kLightShade));
  // Row 1 stays free for the title bar and row 24 for the key legend.
  for (int row = 2; row <= 23; ++row) WriteAt(console, 1, row, Attr(kLightRed, kBlue), shade);
}

void DrawPageKeys(dos::Console& console) {
  const uint8_t key = Attr(kBlack, kLightGrey);
  const uint8_t text = Attr(kWhite, kBlack);
  struct Piece {
    const char* text;
    bool is_key;
  };
  static const Piece kPieces[] = {
      {"               ", false}, {" F1 ", true},   {" Help   ", false},
      {" PgDn ", true},           {" Next Page    ", false}, {" PgUp ", true},
      {" Previous Page   ", false}, {" Esc ", true}, {" Menu", false},
  };
  int column = 1;
  for (const Piece& p : kPieces) {
    std::string_view t(p.text);
    WriteAt(console, column, 24, p.is_key ? key : text, t);
    // Each piece starts where the last one ended, so a changed text shifts all that follow it.
    column += static_cast<int>(t.size());
  }
}

int DigitCount(int value) {
  if (value < 10) return 1;
  if (value < 100) return 2;
  if (value < 1000) return 3;
  if (value < 10000) return 4;
  return 5;
}

std::string NormalizeFileName(std::string_view name) {
  if (name.empty() || name.front() == '\n') return {};
  std::string result;
  size_t i = 0;
  while (i < name.size() && name[i] != '.' && name[i] != '\n') {
    // Characters past the eighth are still read, so that the dot and extension behind a long name
    // are found.
    if (result.size() < 8) result.push_back(dos::UpperAscii(name[i]));
    ++i;
  }
  if (i < name.size() && name[i] == '.') {
    result.push_back('.');
    ++i;
    for (int k = 0; k < 3 && i < name.size() && name[i] != '\n'; ++k, ++i)
      result.push_back(dos::UpperAscii(name[i]));
  }
  return result;
}

uint16_t RunWithScreenSaved(dos::Console& console, KeySource& keys, kestrune::Executor& executor,
                            std::string_view program, std::string_view parameters) {
  // Read before FullWindow and GotoXY, which may move the cursor.
  const int x = console.WhereX(), y = console.WhereY();
  const bool cursor = console.CursorVisible();
  console.FullWindow();
  console.GotoXY(1, 17);
  const dos::ScreenRect saved = console.SaveAll();
  // Our own output goes to row 1 while the child runs; the child, a full-
  // screen editor, is given the whole terminal.
  console.Window(1, 1, dos::Console::kColumns, 1);
  // The keyboard is released before the child starts and taken back after its region ends; the
  // status is held until the screen is restored.
  keys.Suspend();
  console.BeginChildRegion(1, dos::Console::kRows);
  const uint16_t status = executor.Spawn(program, parameters);
  console.EndChildRegion();
  keys.Resume();
  console.FullWindow();
  console.Restore(saved);
  console.GotoXY(x, y);
  console.SetCursorVisible(cursor);
  console.Repaint();
  return status;
}

}  // namespace setup
