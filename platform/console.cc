// The text console: the grid, the conio operations, the ANSI.SYS interpreter
// and the terminal backend.
#include "platform/console.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/write_all.h"
#include "platform/text.h"

namespace dos {

namespace {

// CP437 as Unicode. The control range 1..31 and 127 show as the PC's glyphs.
constexpr uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are enough because the values come from the 16-bit table kCp437. 0x2554 becomes E2
// 95 94.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ANSI colour order (red first) to PC colour order (blue first) and back:
// the mapping swaps 1 and 4, 3 and 6.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The first variable that is set and not empty decides, in the order the C library uses; later
// ones are not consulted. LC_ALL=C with LANG=en_US.UTF-8 therefore gives false.
bool LocaleIsUtf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v(value);
    for (char& c : v) c = LowerAscii(c);
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

// The character set that LC_ALL, LC_CTYPE or LANG names ("ISO-8859-1" of
// "de_DE.ISO-8859-1@euro"), or "" for C, POSIX or none.
std::string LocaleCharset() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v(value);
    const size_t dot = v.find('.');
    if (dot == std::string::npos) return "";
    v = v.substr(dot + 1);
    const size_t at = v.find('@');
    if (at != std::string::npos) v.resize(at);
    return v;
  }
  return "";
}

// The VT special graphics letter that draws a CP437 character, or 0. Double
// lines become single ones, the three shades the checkerboard.
char GraphicsGlyph(uint8_t ch) {
  // A result of 0 sends BuildNarrowGlyphs on to AsciiGlyph. The solid blocks 0xDB to 0xDF have no
  // letter here and end up as '#'.
  switch (ch) {
    case 0xC4: case 0xCD: return 'q';
    case 0xB3: case 0xBA: return 'x';
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return 'l';
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return 'k';
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return 'm';
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return 'j';
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return 't';
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return 'u';
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return 'n';
    case 0xB0: case 0xB1: case 0xB2: return 'a';
    case 0x04: return '`';
    case 0xF8: return 'f';
    case 0xF1: return 'g';
    case 0xF3: return 'y';
    case 0xF2: return 'z';
    case 0xE3: return '{';
    case 0x9C: return '}';
    case 0xF9: case 0xFA: case 0x07: return '~';
    default: return 0;
  }
}

// Plain ASCII for a CP437 character that is not ASCII itself.
char AsciiGlyph(uint8_t ch) {
  if (ch == 0 || ch == 0xFF) return ' ';  // blanks in CP437 too
  switch (ch) {
    case 0xC4: case 0xCD: return '-';
    case 0xB3: case 0xBA: return '|';
    case 0xB0: case 0xB1: case 0xB2: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return '#';
    case 0x10: case 0x1A: case 0xAF: return '>';
    case 0x11: case 0x1B: case 0xAE: return '<';
    case 0x18: case 0x1E: return '^';
    case 0x19: case 0x1F: return 'v';
    case 0xF9: case 0xFA: case 0x07: return '.';
    default: break;
  }
  // This range also spans the straight lines and shades, so it must stay after the switch that has
  // already returned for them.
  if (ch >= 0xB4 && ch <= 0xDA) return '+';  // the other corners, tees and crosses
  return ch < 0x20 ? '*' : '?';
}

// SIGWINCH: the handler notes the change and wakes whoever waits on the pipe.
volatile sig_atomic_t g_size_changed = 0;
// Shared by the whole process, since a signal handler has no object to work on. -1 means that
// WatchSize has not made the pipe yet.
int g_size_pipe[2] = {-1, -1};

// Runs in the middle of other code, so it restricts itself to a flag and write, which is allowed
// in a signal handler. errno is put back because the interrupted code may be about to read it. A
// full pipe loses the byte without harm: the bytes already there wake the reader.
void OnWindowSize(int) {
  const int saved_errno = errno;
  g_size_changed = 1;
  if (g_size_pipe[1] >= 0) {
    const char byte = 1;
    ssize_t ignored = ::write(g_size_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

// At returns a reference, so the blank for positions off the screen has to outlive the call.
const Cell kBlankCell{};

}  // namespace

uint32_t Cp437ToUnicode(uint8_t ch) { return kCp437[ch]; }

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) AppendUtf8(out, kCp437[c]);
  return out;
}

// ---------------------------------------------------------------------------
// The grid and conio.

Console::Console() = default;

// Gives the terminal its colours, scroll region and mode back if the owner did not call
// ReleaseTerminal.
Console::~Console() {
  if (IsTerminal()) ReleaseTerminal();
}

void Console::Window(int left, int top, int right, int bottom) {
  // As conio: a window that does not fit on the screen is ignored.
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom)
    return;
  // Window edges and cx_, cy_ are absolute screen positions counted from 1. GotoXY, WhereX and
  // WhereY work relative to the window and convert.
  win_left_ = left;
  win_top_ = top;
  win_right_ = right;
  win_bottom_ = bottom;
  cx_ = left;
  cy_ = top;
  wrap_pending_ = false;
}

void Console::GotoXY(int column, int row) {
  // As conio: a position outside the window is ignored.
  const int x = win_left_ + column - 1;
  // In a window whose top is 5, row 3 is screen row 7.
  const int y = win_top_ + row - 1;
  if (column < 1 || row < 1 || x > win_right_ || y > win_bottom_) return;
  cx_ = x;
  cy_ = y;
  wrap_pending_ = false;
}

// While a wrap is pending this still reports the window's last column, not the one beyond it.
int Console::WhereX() const { return cx_ - win_left_ + 1; }
int Console::WhereY() const { return cy_ - win_top_ + 1; }

// The low four bits of attr_ are the foreground, the high four the background. Colour 14 on
// attribute 0x17 gives 0x1E. Cells already written keep their attribute.
void Console::TextColour(int foreground) {
  attr_ = static_cast<uint8_t>((attr_ & 0xF0) | (foreground & 0x0F));
}

// All four background bits are kept; AppendSgr shows the top one as a bright background, not as
// blinking.
void Console::TextBackground(int background) {
  attr_ = static_cast<uint8_t>((attr_ & 0x0F) | ((background & 0x0F) << 4));
}

// Cursor positions index cells_ directly, so this runs before a write or a cursor sequence; a
// position restored by ESC [ u may lie outside a window set since.
void Console::ClampToWindow() {
  cx_ = std::clamp(cx_, win_left_, win_right_);
  cy_ = std::clamp(cy_, win_top_, win_bottom_);
}

// Fills with blanks in the current attribute, so cleared cells take the current background. Edges
// are clipped to the screen, and a rectangle whose edges cross clears nothing, which the erase
// sequences rely on. The cursor stays where it is.
void Console::ClearCells(int left, int top, int right, int bottom) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, static_cast<int>(kColumns));
  bottom = std::min(bottom, static_cast<int>(kRows));
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) cells_[y - 1][x - 1] = Cell{' ', attr_};
}

void Console::ClrScr() {
  ClearCells(win_left_, win_top_, win_right_, win_bottom_);
  cx_ = win_left_;
  cy_ = win_top_;
  wrap_pending_ = false;
}

void Console::ClrEol() {
  ClampToWindow();
  ClearCells(cx_, cy_, win_right_, cy_);
}

void Console::Scroll() {
  // Works from the top down so that each row is read before it is overwritten. Rows count from 1
  // and cells_ from 0, so cells_[y] is the row below row y. A window one row high skips the loop
  // and is just cleared.
  for (int y = win_top_; y < win_bottom_; ++y)
    for (int x = win_left_; x <= win_right_; ++x) cells_[y - 1][x - 1] = cells_[y][x - 1];
  ClearCells(win_left_, win_bottom_, win_right_, win_bottom_);
}

// Moves down without changing the column; callers that want a new line set cx_ themselves. On the
// window's last row the contents scroll and the cursor stays.
void Console::LineFeed() {
  wrap_pending_ = false;
  if (cy_ >= win_bottom_) {
    cy_ = win_bottom_;
    Scroll();
  } else {
    ++cy_;
  }
}

// Wrapping is delayed: a character in the last column leaves the cursor there and sets
// wrap_pending_, and the next printed one moves to the new line first. In a window 10 wide, ten
// characters on the bottom row do not scroll it; the eleventh does.
void Console::PutChar(uint8_t ch) {
  ClampToWindow();
  switch (ch) {
    // NUL and BEL take no cell and leave a pending wrap as it is.
    case 0:
    case 7:
      return;
    case '\r':
      cx_ = win_left_;
      wrap_pending_ = false;
      return;
    case '\n':
      LineFeed();
      return;
    case 8:
      // With a wrap pending the cursor counts as one past the last column, so stepping back just
      // cancels the wrap. No character is erased.
      if (wrap_pending_)
        wrap_pending_ = false;
      else if (cx_ > win_left_)
        --cx_;
      return;
    default:
      break;
  }
  if (wrap_pending_) {
    cx_ = win_left_;
    LineFeed();
  }
  cells_[cy_ - 1][cx_ - 1] = Cell{ch, attr_};
  if (cx_ < win_right_)
    ++cx_;
  else
    wrap_pending_ = true;
}

void Console::PutText(std::string_view text) {
  for (unsigned char c : text) PutChar(c);
}

void Console::SetCursorVisible(bool visible) { cursor_visible_ = visible; }

// Copies cells row by row and records the clipped edges, not those asked for. A rectangle wholly
// off the screen comes back without cells, and Restore ignores it. Cursor and current attribute
// are not part of it.
ScreenRect Console::Save(int left, int top, int right, int bottom) const {
  ScreenRect rect;
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, static_cast<int>(kColumns));
  bottom = std::min(bottom, static_cast<int>(kRows));
  rect.left = left;
  rect.top = top;
  rect.right = right;
  rect.bottom = bottom;
  if (left > right || top > bottom) return rect;
  rect.cells.reserve(static_cast<size_t>((right - left + 1) * (bottom - top + 1)));
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) rect.cells.push_back(cells_[y - 1][x - 1]);
  return rect;
}

void Console::Restore(const ScreenRect& rect) {
  if (rect.left < 1 || rect.top < 1 || rect.right > kColumns || rect.bottom > kRows ||
      rect.left > rect.right || rect.top > rect.bottom)
    return;
  const size_t want =
      static_cast<size_t>((rect.right - rect.left + 1) * (rect.bottom - rect.top + 1));
  // The cells are read by position, so a count that does not match the rectangle would read past
  // the end; such a rectangle is ignored whole.
  if (rect.cells.size() != want) return;
  size_t i = 0;
  for (int y = rect.top; y <= rect.bottom; ++y)
    for (int x = rect.left; x <= rect.right; ++x) cells_[y - 1][x - 1] = rect.cells[i++];
}

const Cell& Console::At(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return kBlankCell;
  return cells_[row - 1][column - 1];
}

void Console::Set(int column, int row, Cell cell) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  cells_[row - 1][column - 1] = cell;
}

// Returns CP437 bytes, kColumns of them for a row on the screen and an empty string for any other
// row.
std::string Console::RowBytes(int row) const {
  std::string out;
  if (row < 1 || row > kRows) return out;
  for (int x = 0; x < kColumns; ++x) out.push_back(static_cast<char>(cells_[row - 1][x].ch));
  return out;
}

std::string Console::RowUtf8(int row) const { return Cp437ToUtf8(RowBytes(row)); }

std::string Console::PlainText() const {
  std::vector<std::string> rows;
  for (int y = 1; y <= kRows; ++y) {
    std::string bytes = RowBytes(y);
    // Space, NUL and 255 all show as blanks. They are trimmed before the conversion, while one
    // character is still one byte. Blank rows in the middle stay as empty lines.
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0' ||
                              static_cast<unsigned char>(bytes.back()) == 255))
      bytes.pop_back();
    rows.push_back(Cp437ToUtf8(bytes));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const std::string& r : rows) {
    out += r;
    out += '\n';
  }
  return out;
}

void Console::DumpPlain(std::FILE* out) const {
  const std::string text = PlainText();
  std::fwrite(text.data(), 1, text.size(), out);
}

// ---------------------------------------------------------------------------
// The ANSI.SYS interpreter.

void Console::WriteRaw(std::string_view bytes) {
  // States: 0 text, 1 after ESC, 2 inside ESC [ ... (parameters), 3 after
  // ESC and an intermediate byte, 4 inside ESC ] ... (skipped).
  constexpr size_t kMaxParams = 64;
  // The state and the collected parameters are members, so a sequence split between two calls is
  // taken up where it stopped.
  for (unsigned char c : bytes) {
    if (ansi_state_ == 1) {
      if (c == '[') {
        ansi_state_ = 2;
        ansi_buffer_.clear();
        continue;
      }
      // Text is the state to fall back to; the tests below set another where the byte calls for
      // it.
      ansi_state_ = 0;
      if (c == 27) {  // ESC ESC: the second may start a sequence
        ansi_state_ = 1;
        continue;
      }
      if (c == ']') {  // an operating system command, up to BEL or ESC
        ansi_state_ = 4;
        ansi_buffer_.clear();
        continue;
      }
      if (c >= 0x20 && c <= 0x2F) {  // ESC ( B and the like
        ansi_state_ = 3;
        continue;
      }
      if (c >= 0x30 && c <= 0x7E) continue;  // ESC 7, ESC c ...: not ours
      // ESC before a control byte: the ESC is dropped, the byte acts.
    } else if (ansi_state_ == 3) {
      if (c >= 0x20 && c <= 0x2F) continue;
      ansi_state_ = 0;
      if (c >= 0x30 && c <= 0x7E) continue;
      if (c == 27) {
        ansi_state_ = 1;
        continue;
      }
    } else if (ansi_state_ == 4) {
      // The limit keeps a command that is not terminated from swallowing all later output. The
      // buffer serves just as a counter, one '.' for each skipped byte; BEL and the byte that
      // meets the limit are dropped too.
      if (c == 7 || ansi_buffer_.size() >= 256) {
        ansi_state_ = 0;
        ansi_buffer_.clear();
        continue;
      }
      if (c == 27) {
        ansi_state_ = 1;
        ansi_buffer_.clear();
        continue;
      }
      ansi_buffer_.push_back('.');
      continue;
    } else if (ansi_state_ == 2) {
      if (c >= 0x40 && c <= 0x7E) {
        ansi_state_ = 0;
        // The state is already back to text, so an unknown or refused sequence is consumed without
        // leaving anything on the screen.
        AnsiSequence(static_cast<char>(c), ansi_buffer_);
        ansi_buffer_.clear();
        continue;
      }
      if (c >= 0x20 && c <= 0x3F) {
        // An overlong parameter list is marked so that the whole sequence is
        // skipped when its final byte comes.
        if (ansi_buffer_.size() < kMaxParams)
          ansi_buffer_.push_back(static_cast<char>(c));
        else
          ansi_buffer_.back() = '!';
        continue;
      }
      // A control byte inside a sequence: the sequence is abandoned; an ESC
      // starts a new one.
      ansi_state_ = c == 27 ? 1 : 0;
      ansi_buffer_.clear();
      // A byte of 0x20 or more that gets here is 0x7F or above and is swallowed. Lower control
      // bytes go on to the switch and act, so a line feed inside a broken sequence still moves
      // down.
      if (c == 27 || c >= 0x20) continue;
    }
    switch (c) {
      case 27:
        ansi_state_ = 1;
        break;
      case '\n':
        // DOS text-mode output: the line feed reaches the screen as CR LF.
        cx_ = win_left_;
        LineFeed();
        break;
      case '\t': {
        ClampToWindow();
        if (wrap_pending_) {
          cx_ = win_left_;
          LineFeed();
        }
        // Tab stops are screen columns 1, 9, 17 and so on, wherever the window starts. From column
        // 1 or 8 the next is 9; from column 9 it is 17.
        int next = ((cx_ - 1) / 8 + 1) * 8 + 1;
        while (cx_ < next) {
          PutChar(' ');
          // Once the last column is filled cx_ no longer grows, so without this the loop would
          // wrap and run on.
          if (wrap_pending_) break;
        }
        break;
      }
      default:
        PutChar(c);
        break;
    }
  }
}

void Console::AnsiSequence(char final, const std::string& params) {
  // Private sequences (ESC [ ? 7 h, ESC [ = 3 h ...) are not ours.
  if (!params.empty() && (params[0] == '?' || params[0] == '=' || params[0] == '>' ||
                          params[0] == '<'))
    return;
  std::vector<int> n;
  {
    // -1 marks a parameter left out, which is not the same as 0 to the erase modes below. "5;;7"
    // gives 5, -1, 7, and an empty string a single -1, so n has at least one element.
    int value = -1;
    for (char ch : params) {
      if (ch >= '0' && ch <= '9') {
        if (value < 0) value = 0;
        // Digits are dropped once the value has reached 10000, so the largest result is 99999 and
        // the int cannot overflow.
        if (value < 10000) value = value * 10 + (ch - '0');
      } else if (ch == ';') {
        n.push_back(value);
        value = -1;
      } else {
        // The '!' that WriteRaw puts into an overlong list also ends here, before the screen or
        // cursor has changed.
        return;  // intermediate bytes: not a sequence we know
      }
    }
    n.push_back(value);
  }
  // Zero and a missing parameter both take the default, so ESC [ 0 A moves up one row like ESC [
  // A.
  auto arg = [&](size_t i, int def) {
    return i < n.size() && n[i] > 0 ? n[i] : def;
  };
  ClampToWindow();
  switch (final) {
    case 'H':
    case 'f':
      // Row comes first, then column. Both are screen positions, unlike those of GotoXY, and a
      // position outside the window is moved to its edge instead of being ignored.
      cy_ = std::clamp(arg(0, 1), win_top_, win_bottom_);
      cx_ = std::clamp(arg(1, 1), win_left_, win_right_);
      wrap_pending_ = false;
      break;
    case 'A':
      cy_ = std::max(win_top_, cy_ - arg(0, 1));
      wrap_pending_ = false;
      break;
    case 'B':
      cy_ = std::min(win_bottom_, cy_ + arg(0, 1));
      wrap_pending_ = false;
      break;
    case 'C':
      cx_ = std::min(win_right_, cx_ + arg(0, 1));
      wrap_pending_ = false;
      break;
    case 'D':
      cx_ = std::max(win_left_, cx_ - arg(0, 1));
      wrap_pending_ = false;
      break;
    case 's':
      saved_x_ = cx_;
      saved_y_ = cy_;
      break;
    case 'u':
      cx_ = saved_x_;
      cy_ = saved_y_;
      wrap_pending_ = false;
      // The window may have changed since the position was saved.
      ClampToWindow();
      break;
    case 'J': {
      const int mode = n.empty() || n[0] < 0 ? 0 : n[0];
      // Mode 2 also moves the cursor to the window's top left corner; modes 0 and 1 leave it in
      // place. Other modes do nothing.
      if (mode == 2) {
        ClrScr();
      } else if (mode == 0) {
        ClearCells(cx_, cy_, win_right_, cy_);
        // With the cursor on the last row this rectangle is empty and nothing more is cleared.
        ClearCells(win_left_, cy_ + 1, win_right_, win_bottom_);
      } else if (mode == 1) {
        ClearCells(win_left_, win_top_, win_right_, cy_ - 1);
        ClearCells(win_left_, cy_, cx_, cy_);
      }
      break;
    }
    case 'K': {
      const int mode = n.empty() || n[0] < 0 ? 0 : n[0];
      if (mode == 0)
        ClearCells(cx_, cy_, win_right_, cy_);
      else if (mode == 1)
        ClearCells(win_left_, cy_, cx_, cy_);
      else if (mode == 2)
        ClearCells(win_left_, cy_, win_right_, cy_);
      break;
    }
    case 'm':
      // Parameters act from left to right, each on the attribute left by the one before. "0;1;33"
      // goes from 0x07 to 0x0F to 0x0E, yellow. A missing parameter counts as 0, so ESC [ m resets
      // the colours.
      for (int v : n) {
        if (v < 0) v = 0;
        int fg = attr_ & 0x0F, bg = attr_ >> 4;
        if (v == 0) {
          fg = 7;
          bg = 0;
        } else if (v == 1) {
          fg |= 8;
        } else if (v == 22) {
          fg &= 7;
        } else if (v == 5 || v == 6) {
          bg |= 8;
        } else if (v == 25) {
          bg &= 7;
        } else if (v == 7) {
          // Swaps the colour bits and leaves both intensity bits in place: 0x1E becomes 0x69. The
          // background is taken from attr_ because fg has been overwritten by then.
          fg = ((attr_ >> 4) & 7) | (fg & 8);
          bg = (attr_ & 7) | (bg & 8);
        } else if (v == 8) {
          // Hides text by giving it the background's colour; the characters are still in the grid.
          fg = bg & 7;
        } else if (v >= 30 && v <= 37) {
          fg = (fg & 8) | kAnsiToPc[v - 30];
        } else if (v == 39) {
          fg = (fg & 8) | 7;
        } else if (v >= 40 && v <= 47) {
          bg = (bg & 8) | kAnsiToPc[v - 40];
        } else if (v == 49) {
          // Back to black, keeping the intensity bit.
          bg &= 8;
        } else if (v >= 90 && v <= 97) {
          fg = 8 | kAnsiToPc[v - 90];
        } else if (v >= 100 && v <= 107) {
          bg = 8 | kAnsiToPc[v - 100];
        }
        attr_ = static_cast<uint8_t>((bg << 4) | fg);
      }
      break;
    default:
      break;  // unknown: ignored
  }
}

// ---------------------------------------------------------------------------
// The terminal backend.

bool Console::AttachTerminal(int fd) {
  if (fd < 0 || !isatty(fd)) return false;
  terminal_fd_ = fd;
  utf8_ = LocaleIsUtf8();
  if (!utf8_) BuildNarrowGlyphs();
  // The mode to leave behind: the one a keyboard found before it made the
  // terminal raw, else the present one.
  found_mode_ = std::make_unique<::termios>();
  // When neither source gives a mode the pointer is cleared, so ReleaseTerminal does not set a
  // mode that was not read.
  if (!KeyboardFoundMode(found_mode_.get()) && tcgetattr(fd, found_mode_.get()) != 0)
    found_mode_.reset();
  // What the terminal shows is unknown, so the first Refresh becomes a full Repaint.
  shown_valid_ = false;
  shown_cursor_visible_ = true;
  return true;
}

void Console::Emit(std::string_view bytes) {
  if (terminal_fd_ < 0) return;
  // A terminal left non-blocking by another program is waited for; one
  // that went away ends the output (nothing more to show).
  const int fd = terminal_fd_;
  (void)WriteAllWith(bytes, [fd](const char* data, size_t n) {
    for (;;) {
      const ssize_t w = ::write(fd, data, n);
      // Only EAGAIN is dealt with here, by waiting without limit for room; every other result goes
      // back to WriteAllWith.
      if (w >= 0 || errno != EAGAIN) return w;
      struct pollfd ready {fd, POLLOUT, 0};
      poll(&ready, 1, -1);
    }
  });
}

void Console::AppendSgr(std::string& out, uint8_t attr) const {
  static constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int fg = attr & 0x0F, bg = attr >> 4;
  // Starts from a reset, so the sequence does not depend on the colours set before it. Attribute
  // 0x1E gives ESC [0;1;33;93;44m.
  out += "\x1b[0;";
  if (fg & 8) {
    // Bold for terminals that brighten bold text, the 90 series for those
    // that know it.
    out += "1;";
    out += std::to_string(30 + kPcToAnsi[fg & 7]);
    out += ';';
    out += std::to_string(90 + kPcToAnsi[fg & 7]);
  } else {
    out += std::to_string(30 + kPcToAnsi[fg]);
  }
  out += ';';
  out += std::to_string((bg & 8 ? 100 : 40) + kPcToAnsi[bg & 7]);
  out += 'm';
}

// Chooses for each CP437 character how a terminal without UTF-8 draws it: in the locale's
// character set, else with a line drawing letter, else in plain ASCII. Either graphics_glyph_ is
// set or narrow_glyph_ is filled, and AppendCell relies on that.
void Console::BuildNarrowGlyphs() {
  const std::string charset = LocaleCharset();
  iconv_t cd = charset.empty() ? reinterpret_cast<iconv_t>(-1) : iconv_open(charset.c_str(), "UTF-8");
  for (int ch = 0; ch < 256; ++ch) {
    const uint8_t c = static_cast<uint8_t>(ch);
    graphics_glyph_[ch] = 0;
    narrow_glyph_[ch].clear();
    if (c >= 0x20 && c < 0x7F) {
      narrow_glyph_[ch] = std::string(1, static_cast<char>(c));
      continue;
    }
    // Codes below 0x20 and 0x7F skip the conversion and go to the drawing letters or ASCII, as do
    // NUL and 0xFF, which end as spaces.
    if (cd != reinterpret_cast<iconv_t>(-1) && c >= 0x80 && c != 0xFF) {
      std::string in;
      AppendUtf8(in, kCp437[c]);
      char outbuf[16];
      char* ip = in.data();
      char* op = outbuf;
      size_t il = in.size(), ol = sizeof outbuf;
      // Puts the converter back into its initial state, so that one character's failure or shift
      // state does not affect the next.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 && op > outbuf) {
        const std::string bytes(outbuf, static_cast<size_t>(op - outbuf));
        // A byte that the terminal would take as a control is no glyph.
        if (bytes.size() > 1 || static_cast<unsigned char>(bytes[0]) >= 0xA0 ||
            (static_cast<unsigned char>(bytes[0]) >= 0x20 && static_cast<unsigned char>(bytes[0]) < 0x7F)) {
          narrow_glyph_[ch] = bytes;
          continue;
        }
      }
    }
    graphics_glyph_[ch] = GraphicsGlyph(c);
    if (graphics_glyph_[ch] == 0) narrow_glyph_[ch] = std::string(1, AsciiGlyph(c));
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

void Console::AppendCell(std::string& out, uint8_t ch) {
  if (utf8_) {
    AppendUtf8(out, kCp437[ch]);
    return;
  }
  // Switches to the drawing set just at the start of a run, so a long border costs one escape
  // sequence. graphics_on_ lasts between calls; a caller must use EndGraphics before it sends
  // other text.
  if (const char g = graphics_glyph_[ch]) {
    if (!graphics_on_) out += "\x1b(0";
    graphics_on_ = true;
    out.push_back(g);
    return;
  }
  // Without the switch back, ordinary letters would come out as lines: 'q' would be a horizontal
  // bar.
  EndGraphics(out);
  out += narrow_glyph_[ch];
}

void Console::EndGraphics(std::string& out) {
  if (graphics_on_) out += "\x1b(B";
  graphics_on_ = false;
}

void Console::WatchSize() {
  // Does nothing without a terminal or when the pipe exists already, so repeated calls do not leak
  // descriptors.
  if (terminal_fd_ < 0 || g_size_pipe[0] >= 0) return;
  if (pipe(g_size_pipe) != 0) {
    g_size_pipe[0] = g_size_pipe[1] = -1;
    return;
  }
  for (int fd : g_size_pipe) {
    // Neither end may block: the handler must not stall on a full pipe, and TakeSizeChange reads
    // until the pipe is empty.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Keeps the pipe from staying open in programs that are started from here.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction sa {};
  sa.sa_handler = OnWindowSize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Installed last, when the pipe that the handler writes to is ready.
  sigaction(SIGWINCH, &sa, nullptr);
}

// Becomes readable when the window size changes, for use with poll; -1 before WatchSize.
// TakeSizeChange must empty it, or it stays readable.
int Console::SizeChangeFd() const { return g_size_pipe[0]; }

bool Console::TakeSizeChange() {
  if (g_size_pipe[0] >= 0) {
    char buffer[64];
    // Takes all the waiting bytes, so several changes in a row are reported as one.
    while (::read(g_size_pipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  const bool changed = g_size_changed != 0;
  g_size_changed = 0;
  return changed;
}

bool Console::TerminalFits() const {
  if (terminal_fd_ < 0) return true;
  struct winsize ws {};
  // A terminal that does not tell its size is taken to be large enough, as otherwise nothing would
  // be drawn on it.
  if (ioctl(terminal_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return true;
  return ws.ws_col >= kColumns && ws.ws_row >= kRows;
}

void Console::ShowTooSmall() {
  struct winsize ws {};
  ioctl(terminal_fd_, TIOCGWINSZ, &ws);
  char line[120];
  std::snprintf(line, sizeof line, "The terminal must be at least %d by %d (it is %d by %d).", kColumns, kRows,
                ws.ws_col, ws.ws_row);
  std::string text(line);
  // Cut to the terminal's width so that the message does not wrap on a narrow screen.
  if (ws.ws_col > 0 && text.size() > ws.ws_col) text.resize(ws.ws_col);
  std::string out;
  EndGraphics(out);
  Emit(out + "\x1b[?25l\x1b[0m\x1b[2J\x1b[H" + text);
  too_small_shown_ = true;
  // The message has replaced the picture, so the first Refresh after the terminal has grown draws
  // everything again.
  shown_valid_ = false;
}

// Sends just the cells that differ from shown_, the copy of what the terminal displays. It hands
// over to Repaint when that copy is not valid, and while the terminal is too small it shows the
// message once and then stays silent.
void Console::Refresh() {
  if (terminal_fd_ < 0) return;
  if (!TerminalFits()) {
    if (!too_small_shown_) ShowTooSmall();
    return;
  }
  if (!shown_valid_) {
    Repaint();
    return;
  }
  std::string out;
  // -1 equals no attribute, so the first changed cell sets its colours.
  int attr = -1;
  int tx = -1, ty = -1;  // where the terminal's cursor is after our output
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const Cell& c = cells_[y][x];
      if (c == shown_[y][x]) continue;
      // After a cell is drawn the terminal's cursor stands on the next one, so a run of changed
      // cells needs one positioning only.
      if (tx != x || ty != y) {
        out += "\x1b[" + std::to_string(y + 1) + ';' + std::to_string(x + 1) + 'H';
      }
      if (attr != c.attr) {
        AppendSgr(out, c.attr);
        attr = c.attr;
      }
      AppendCell(out, c.ch);
      // The copy must follow each cell sent, or the next Refresh would send it again.
      shown_[y][x] = c;
      tx = x + 1;
      ty = y;
      if (tx >= kColumns) tx = -1;  // pending wrap: position explicitly next time
    }
  }
  EndGraphics(out);
  const int cx = std::min(cx_, static_cast<int>(kColumns));
  // Nothing is sent when cells, cursor position and visibility are all as before, so calling
  // Refresh often is cheap.
  if (out.empty() && cursor_visible_ == shown_cursor_visible_ && cx == shown_cx_ &&
      cy_ == shown_cy_)
    return;
  // Hides the cursor while cells are drawn, so that it does not flicker across the screen.
  if (!out.empty()) out.insert(0, "\x1b[?25l");
  out += "\x1b[" + std::to_string(cy_) + ';' + std::to_string(cx) + 'H';
  out += cursor_visible_ ? "\x1b[?25h" : "\x1b[?25l";
  shown_cursor_visible_ = cursor_visible_;
  shown_cx_ = cx;
  shown_cy_ = cy_;
  Emit(out);
}

// Clears the terminal and sends every cell without looking at shown_, then makes shown_ valid
// again. Use it when something else has written to the terminal; Refresh is enough otherwise.
void Console::Repaint() {
  if (terminal_fd_ < 0) return;
  if (!TerminalFits()) {
    ShowTooSmall();
    return;
  }
  too_small_shown_ = false;
  std::string out = "\x1b[?25l\x1b[0m\x1b[2J";
  int attr = -1;
  for (int y = 0; y < kRows; ++y) {
    // Each row is positioned explicitly, so it does not matter what the terminal does after a
    // character in its last column.
    out += "\x1b[" + std::to_string(y + 1) + ";1H";
    for (int x = 0; x < kColumns; ++x) {
      const Cell& c = cells_[y][x];
      if (attr != c.attr) {
        AppendSgr(out, c.attr);
        attr = c.attr;
      }
      AppendCell(out, c.ch);
      shown_[y][x] = c;
    }
  }
  shown_valid_ = true;
  EndGraphics(out);
  out += "\x1b[" + std::to_string(cy_) + ';' + std::to_string(cx_) + 'H';
  out += cursor_visible_ ? "\x1b[?25h" : "\x1b[?25l";
  shown_cursor_visible_ = cursor_visible_;
  shown_cx_ = cx_;
  shown_cy_ = cy_;
  Emit(out);
}

void Console::BeginChildRegion(int top, int bottom) {
  if (terminal_fd_ < 0) return;
  // Brings the terminal up to date first, since the grid is not drawn again until EndChildRegion.
  Refresh();
  top = std::clamp(top, 1, static_cast<int>(kRows));
  // Uses the clamped top as the lower limit, so the region has at least one row even when bottom
  // is given above top.
  bottom = std::clamp(bottom, top, static_cast<int>(kRows));
  std::string out = "\x1b[0m\x1b[" + std::to_string(top) + ';' + std::to_string(bottom) + 'r';
  // Setting a scroll region moves the terminal's cursor, so the position for the child has to come
  // after it.
  out += "\x1b[" + std::to_string(top) + ";1H\x1b[?25h";
  Emit(out);
  // The child draws where it likes; what the terminal shows is unknown now.
  shown_valid_ = false;
}

void Console::EndChildRegion() {
  if (terminal_fd_ < 0) return;
  // Lifts the scroll region before the repaint, which needs the whole screen. The child's output
  // is not in the grid, so Repaint replaces it with what was there before.
  Emit("\x1b[0m\x1b[r");
  shown_valid_ = false;
  Repaint();
}

// Shows the last state of the grid, moves below it and gives the terminal back in the mode found
// at the start. The descriptor is forgotten but not closed, and a second call returns at once.
void Console::ReleaseTerminal() {
  if (terminal_fd_ < 0) return;
  Refresh();
  // The line feed on row 25 leaves the cursor on a fresh line, so what follows does not overwrite
  // the last screen.
  Emit("\x1b[0m\x1b[r\x1b[25;1H\r\n\x1b[?25h");
  RestoreKeyboardTerminal();
  // Comes after the keyboard's own restoring, so the mode saved by AttachTerminal is the one that
  // stays. TCSADRAIN lets the output above leave first.
  if (found_mode_) tcsetattr(terminal_fd_, TCSADRAIN, found_mode_.get());
  found_mode_.reset();
  terminal_fd_ = -1;
  shown_valid_ = false;
}

// Looks at standard input alone; the terminal drawn on is tested by AttachTerminal.
bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace dos
