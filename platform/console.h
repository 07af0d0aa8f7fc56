// The text console: an 80 by 25 grid of cells in memory, each a CP437
// character and a PC colour attribute, with a cursor, a window and text and
// background colours (the conio model). Every drawing operation changes the
// grid; saving and restoring a rectangle copies cells.
//
// Raw text written to standard output (the background screen file) goes
// through an ANSI.SYS-style interpreter into the same grid (WriteRaw).
//
// When standard output is a terminal, a backend shows the grid with VT/ANSI
// sequences: CP437 as UTF-8 when LC_ALL, LC_CTYPE or LANG names UTF-8; else
// in the terminal's own character set: ASCII as it is, other characters in
// the locale's character set where it has them (iconv), the line-drawing
// and shade characters in the VT special graphics set (ESC ( 0), and plain
// ASCII (+ - | # and the like) for what none of them has, never blanks.
// A terminal smaller than 80 by 25 shows one line that asks for 80 by 25
// instead of the grid, until it is large enough. A bright foreground is sent
// as bold and as the 90 series; a background 8 to 15 shows as a bright
// background, not as blinking. Otherwise nothing is drawn while the program
// runs; DumpPlain prints the rows as plain text.
//
// Columns and rows count from 1. Window coordinates are absolute screen
// positions; GotoXY, WhereX and WhereY are relative to the window, as in conio.
//
// One class, three parts in three files: the grid and conio in
// console_grid.cc, the interpreter in ansi_interpreter.cc, the backend in
// terminal_backend.cc; the character set they share with the key decoder is
// in cp437.h.
#ifndef KESTRUNE_PLATFORM_CONSOLE_H_
#define KESTRUNE_PLATFORM_CONSOLE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

struct termios;

namespace dos {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // background << 4 | foreground
  bool operator==(const Cell&) const = default;
};

struct ScreenRect {
  int left = 1, top = 1, right = 80, bottom = 25;
  std::vector<Cell> cells;  // row by row
};

class Console {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // A blank grid, light grey on black, window the whole screen, cursor at 1,1.
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Attaches the terminal backend when `fd` is a terminal (normally 1).
  // Returns whether it is one. Without this call nothing is ever drawn.
  bool AttachTerminal(int fd = 1);
  bool IsTerminal() const { return terminal_fd_ >= 0; }

  // conio operations.
  void Window(int left, int top, int right, int bottom);
  void FullWindow() { Window(1, 1, kColumns, kRows); }
  void GotoXY(int column, int row);  // window-relative
  int WhereX() const;                // window-relative
  int WhereY() const;
  void TextColour(int foreground);   // 0..15
  void TextBackground(int background);  // 0..15 (8..15 as given)
  void SetAttribute(uint8_t attr) { attr_ = attr; }
  uint8_t Attribute() const { return attr_; }
  // Clears the window with blanks in the current attribute; cursor to 1,1.
  void ClrScr();
  // Clears from the cursor to the window's right edge.
  void ClrEol();
  // Writes CP437 text at the cursor in the current attribute: LF moves down
  // a line (column kept), CR returns to the window's left edge, BS moves one
  // column left, the window scrolls at its bottom, BEL and NUL are ignored.
  // Text wraps at the window's right edge; the wrap happens when the next
  // character comes (as on a VT terminal), so filling the bottom right cell
  // does not scroll the window.
  void PutText(std::string_view text);
  void PutChar(uint8_t ch);
  // Writes bytes through the ANSI.SYS interpreter (ESC[ ... H f A B C D s u
  // J K m; CR LF BS TAB as a teletype). The bytes are what a DOS program
  // writes to standard output in text mode, so a line feed reaches the
  // screen as CR LF: LF moves down a line and returns to the left edge (a CR
  // LF pair acts the same). Cursor positions are absolute screen positions,
  // kept inside the current window. A sequence may be split across calls;
  // unknown sequences are skipped.
  void WriteRaw(std::string_view bytes);

  void SetCursorVisible(bool visible);
  bool CursorVisible() const { return cursor_visible_; }

  ScreenRect Save(int left, int top, int right, int bottom) const;
  ScreenRect SaveAll() const { return Save(1, 1, kColumns, kRows); }
  void Restore(const ScreenRect& rect);

  const Cell& At(int column, int row) const;
  void Set(int column, int row, Cell cell);
  // The characters of a row (CP437 bytes) and their text as UTF-8.
  std::string RowBytes(int row) const;
  std::string RowUtf8(int row) const;

  // Shows pending changes on the terminal (no-op without one): only the cells
  // that differ from what is shown are written. Drawing never refreshes by
  // itself; the programs call this at sensible points (PrintAt, before a key
  // is awaited, before a child program runs).
  void Refresh();
  // Repaints the whole grid on the terminal.
  void Repaint();
  // Window-size changes. WatchSize (with a terminal) installs a handler of
  // SIGWINCH that only notes the change; SizeChangeFd is then readable after
  // each change (for a key reader to wake up; -1 without a watch), and
  // TakeSizeChange answers whether one came since the last call and clears it.
  void WatchSize();
  int SizeChangeFd() const;
  bool TakeSizeChange();
  // Whether the terminal has room for the grid (also true without a terminal
  // or when its size cannot be told). While it has not, Refresh and Repaint
  // show one line that asks for 80 by 25.
  bool TerminalFits() const;
  // Gives rows top..bottom of the terminal to a child program: a scroll
  // region, cursor at its top, attributes reset. Ended by EndChildRegion,
  // which repaints the grid.
  void BeginChildRegion(int top, int bottom);
  void EndChildRegion();
  // Leaves the terminal as it was found (cursor shown, attributes reset,
  // scroll region reset, cursor below the grid, and the terminal's mode as
  // it was when AttachTerminal found it, undoing a keyboard's raw mode).
  void ReleaseTerminal();

  // Prints the rows as plain text (trailing blanks removed, UTF-8); trailing
  // empty rows are left out.
  void DumpPlain(std::FILE* out) const;
  // Like DumpPlain, into a string.
  std::string PlainText() const;

 private:
  void Scroll();
  void AnsiSequence(char final, const std::string& params);
  void LineFeed();
  void ClampToWindow();
  void ClearCells(int left, int top, int right, int bottom);
  void Emit(std::string_view bytes);
  void AppendSgr(std::string& out, uint8_t attr) const;
  void AppendCell(std::string& out, uint8_t ch);
  void EndGraphics(std::string& out);
  void ShowTooSmall();
  void BuildNarrowGlyphs();

  Cell cells_[kRows][kColumns];
  int win_left_ = 1, win_top_ = 1, win_right_ = kColumns, win_bottom_ = kRows;
  int cx_ = 1, cy_ = 1;  // absolute
  uint8_t attr_ = 0x07;
  bool cursor_visible_ = true;
  // ANSI interpreter state: where in a sequence the last byte left it.
  enum class AnsiState : uint8_t {
    kText,              // ordinary text
    kEscape,            // after ESC
    kParameters,        // inside ESC [ ..., the parameters in ansi_buffer_
    kIntermediate,      // after ESC and an intermediate byte (ESC ( B)
    kOperatingCommand,  // inside ESC ] ..., skipped up to BEL or ESC
  };
  std::string ansi_buffer_;
  AnsiState ansi_state_ = AnsiState::kText;
  int saved_x_ = 1, saved_y_ = 1;
  // Terminal backend.
  int terminal_fd_ = -1;
  bool utf8_ = false;
  // Without UTF-8: each CP437 character's special graphics letter (0 for
  // none) and its bytes in the terminal's character set.
  char graphics_glyph_[256] = {};
  std::string narrow_glyph_[256];
  bool graphics_on_ = false;  // the special graphics set is selected
  bool too_small_shown_ = false;
  Cell shown_[kRows][kColumns];
  bool shown_valid_ = false;
  bool wrap_pending_ = false;        // the cursor waits at the right edge
  bool shown_cursor_visible_ = true;
  int shown_cx_ = 0, shown_cy_ = 0;
  std::unique_ptr<::termios> found_mode_;  // the terminal's mode at attach
};

// Whether standard input is a terminal (someone at a keyboard).
bool StandardInputIsTerminal();

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_CONSOLE_H_
