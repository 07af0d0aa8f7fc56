// The console's terminal backend: the grid shown on a VT/ANSI terminal with
// only the cells that changed written; see console.h.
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
#include <string>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "platform/write_all.h"

namespace dos {
namespace {

// The first variable that is set and not empty decides alone, in the order in which the C library
// looks them up for the character type. With LC_ALL=C and LANG=en_US.UTF-8 the answer is false,
// because LANG is not reached.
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
    // A name without a dot ends the search too: "C" gives "" even when a later variable names a
    // character set.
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
  // The letters mean these shapes only while the graphics set is switched on (see AppendCell);
  // otherwise the terminal would show a plain 'q' for a line.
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
  if (ch >= 0xB4 && ch <= 0xDA) return '+';  // the other corners, tees and crosses
  // What is left has no likeness in ASCII: 0x01 gives '*', 0x80 gives '?'.
  return ch < 0x20 ? '*' : '?';
}

// SIGWINCH: the handler notes the change and wakes whoever waits on the pipe.
volatile sig_atomic_t g_size_changed = 0;
// Read end, then write end; -1 until WatchSize makes the pipe, which serves the whole process
// because a signal handler has no object to work on.
int g_size_pipe[2] = {-1, -1};

// Runs inside a signal, so it keeps to write() and a flag. errno is put back because the
// interrupted code may be about to look at its own error.
void OnWindowSize(int) {
  const int saved_errno = errno;
  g_size_changed = 1;
  // The write end does not block. When the pipe is full the byte is lost without harm, since the
  // unread bytes already wake the waiter.
  if (g_size_pipe[1] >= 0) {
    const char byte = 1;
    ssize_t ignored = ::write(g_size_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

}  // namespace

Console::Console() = default;

Console::~Console() {
  if (IsTerminal()) ReleaseTerminal();
}

// The descriptor is borrowed: ReleaseTerminal forgets it but does not close it. False leaves the
// console without a terminal change.
bool Console::AttachTerminal(int fd) {
  if (fd < 0 || !isatty(fd)) return false;
  terminal_fd_ = fd;
  utf8_ = LocaleIsUtf8();
  if (!utf8_) BuildNarrowGlyphs();
  // The mode to leave behind: the one a keyboard found before it made the
  // terminal raw, else the present one.
  found_mode_ = std::make_unique<::termios>();
  // Without a known mode the pointer is emptied, and ReleaseTerminal then sets none instead of
  // applying an unfilled structure.
  if (!KeyboardFoundMode(found_mode_.get()) && tcgetattr(fd, found_mode_.get()) != 0)
    found_mode_.reset();
  // Nothing is known of the screen yet, so the first Refresh goes to Repaint.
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
      if (w >= 0 || errno != EAGAIN) return w;
      // EAGAIN means that the terminal's buffer is full. The wait has no time limit, and the same
      // bytes are then tried again.
      struct pollfd ready {fd, POLLOUT, 0};
      poll(&ready, 1, -1);
    }
  });
}

// The leading 0 clears what an earlier attribute left, bold above all, so each sequence stands
// alone. Attribute 0x1E (yellow on blue) has fg 14 and bg 1 and gives "0;1;33;93;44".
void Console::AppendSgr(std::string& out, uint8_t attr) const {
  // The PC counts blue as 1 and red as 4, ANSI the other way round; the table swaps those two
  // bits.
  static constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int fg = attr & 0x0F, bg = attr >> 4;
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

void Console::BuildNarrowGlyphs() {
  const std::string charset = LocaleCharset();
  // No character set and a failed iconv_open both give -1, so the tests below cover the two cases
  // alike.
  iconv_t cd = charset.empty() ? reinterpret_cast<iconv_t>(-1) : iconv_open(charset.c_str(), "UTF-8");
  for (int ch = 0; ch < 256; ++ch) {
    const uint8_t c = static_cast<uint8_t>(ch);
    graphics_glyph_[ch] = 0;
    narrow_glyph_[ch].clear();
    if (c >= 0x20 && c < 0x7F) {
      narrow_glyph_[ch] = std::string(1, static_cast<char>(c));
      continue;
    }
    if (cd != reinterpret_cast<iconv_t>(-1) && c >= 0x80 && c != 0xFF) {
      std::string in;
      AppendUtf8(in, Cp437ToUnicode(c));
      char outbuf[16];
      char* ip = in.data();
      char* op = outbuf;
      size_t il = in.size(), ol = sizeof outbuf;
      // Puts the converter back to its starting state, so that a character that failed before has
      // no effect on this one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // The conversion counts only when the whole character was taken and gave at least one byte.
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

// graphics_on_ carries the terminal's set from cell to cell, so a run of line characters switches
// once: 0xC4 0xC4 'A' gives ESC ( 0, "qq", ESC ( B, "A".
void Console::AppendCell(std::string& out, uint8_t ch) {
  if (utf8_) {
    AppendUtf8(out, Cp437ToUnicode(ch));
    return;
  }
  if (const char g = graphics_glyph_[ch]) {
    if (!graphics_on_) out += "\x1b(0";
    graphics_on_ = true;
    out.push_back(g);
    return;
  }
  EndGraphics(out);
  out += narrow_glyph_[ch];
}

// Must close every output that used AppendCell, or later text would appear as line drawing. Adds
// nothing when the set is off.
void Console::EndGraphics(std::string& out) {
  if (graphics_on_) out += "\x1b(B";
  graphics_on_ = false;
}

void Console::WatchSize() {
  // A second call changes nothing, as the pipe exists already.
  if (terminal_fd_ < 0 || g_size_pipe[0] >= 0) return;
  if (pipe(g_size_pipe) != 0) {
    g_size_pipe[0] = g_size_pipe[1] = -1;
    return;
  }
  for (int fd : g_size_pipe) {
    // Non-blocking at both ends: the handler must not hang on a full pipe, and the draining loop
    // in TakeSizeChange must end on an empty one.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction sa {};
  sa.sa_handler = OnWindowSize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Installed last, when the pipe is ready for the handler.
  sigaction(SIGWINCH, &sa, nullptr);
}

int Console::SizeChangeFd() const { return g_size_pipe[0]; }

// Empties the pipe so that SizeChangeFd stops being readable. Several changes since the last call
// are told as one.
bool Console::TakeSizeChange() {
  if (g_size_pipe[0] >= 0) {
    char buffer[64];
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
  // A size that is unknown or given as 0 counts as fitting; a serial terminal often reports none.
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
  // Cut to the width so that the notice does not wrap.
  if (ws.ws_col > 0 && text.size() > ws.ws_col) text.resize(ws.ws_col);
  std::string out;
  EndGraphics(out);
  Emit(out + "\x1b[?25l\x1b[0m\x1b[2J\x1b[H" + text);
  too_small_shown_ = true;
  // The notice has overwritten the grid, so the first Refresh that fits again paints everything.
  shown_valid_ = false;
}

// Compares cells_ with shown_, the record of what was last sent, and writes the differences in one
// piece. Neighbouring changed cells share one cursor move, and equal attributes in a row share one
// colour sequence.
void Console::Refresh() {
  if (terminal_fd_ < 0) return;
  if (!TerminalFits()) {
    // The notice is sent once, not at each Refresh; Repaint writes it anew with the present size.
    if (!too_small_shown_) ShowTooSmall();
    return;
  }
  if (!shown_valid_) {
    Repaint();
    return;
  }
  std::string out;
  // No cell attribute equals -1, so the first changed cell sets its colours.
  int attr = -1;
  int tx = -1, ty = -1;  // where the terminal's cursor is after our output
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const Cell& c = cells_[y][x];
      if (c == shown_[y][x]) continue;
      if (tx != x || ty != y) {
        out += "\x1b[" + std::to_string(y + 1) + ';' + std::to_string(x + 1) + 'H';
      }
      if (attr != c.attr) {
        AppendSgr(out, c.attr);
        attr = c.attr;
      }
      AppendCell(out, c.ch);
      shown_[y][x] = c;
      tx = x + 1;
      ty = y;
      if (tx >= kColumns) tx = -1;  // pending wrap: position explicitly next time
    }
  }
  EndGraphics(out);
  // The cursor counts from 1, unlike the cell indexes, and may stand past the last column; it is
  // shown on that column then.
  const int cx = std::min(cx_, static_cast<int>(kColumns));
  if (out.empty() && cursor_visible_ == shown_cursor_visible_ && cx == shown_cx_ &&
      cy_ == shown_cy_)
    return;
  // The cursor is hidden while cells are drawn, so that it is not seen jumping about.
  if (!out.empty()) out.insert(0, "\x1b[?25l");
  out += "\x1b[" + std::to_string(cy_) + ';' + std::to_string(cx) + 'H';
  out += cursor_visible_ ? "\x1b[?25h" : "\x1b[?25l";
  shown_cursor_visible_ = cursor_visible_;
  shown_cx_ = cx;
  shown_cy_ = cy_;
  Emit(out);
}

void Console::Repaint() {
  if (terminal_fd_ < 0) return;
  if (!TerminalFits()) {
    ShowTooSmall();
    return;
  }
  too_small_shown_ = false;
  // Colours are reset before the clearing, since many terminals clear with the current background.
  std::string out = "\x1b[?25l\x1b[0m\x1b[2J";
  int attr = -1;
  for (int y = 0; y < kRows; ++y) {
    // Each row is positioned by itself, so the result does not depend on how the terminal wraps
    // after the last column.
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

// Rows count from 1. The grid is brought up to date first, because the child draws over it.
void Console::BeginChildRegion(int top, int bottom) {
  if (terminal_fd_ < 0) return;
  Refresh();
  top = std::clamp(top, 1, static_cast<int>(kRows));
  // A bottom above the top is raised to the top.
  bottom = std::clamp(bottom, top, static_cast<int>(kRows));
  std::string out = "\x1b[0m\x1b[" + std::to_string(top) + ';' + std::to_string(bottom) + 'r';
  // Setting the scroll region moves the cursor home, so it is placed in the region afterwards.
  out += "\x1b[" + std::to_string(top) + ";1H\x1b[?25h";
  Emit(out);
  // The child draws where it likes; what the terminal shows is unknown now.
  shown_valid_ = false;
}

void Console::EndChildRegion() {
  if (terminal_fd_ < 0) return;
  Emit("\x1b[0m\x1b[r");
  shown_valid_ = false;
  Repaint();
}

// Shows the last state of the grid, then undoes colours, scroll region and hidden cursor. A second
// call does nothing, as terminal_fd_ is -1 by then.
void Console::ReleaseTerminal() {
  if (terminal_fd_ < 0) return;
  Refresh();
  Emit("\x1b[0m\x1b[r\x1b[25;1H\r\n\x1b[?25h");
  RestoreKeyboardTerminal();
  // Comes after the keyboard's own restoring, so the mode found at the start is the one that
  // stays. TCSADRAIN lets the output above go out first.
  if (found_mode_) tcsetattr(terminal_fd_, TCSADRAIN, found_mode_.get());
  found_mode_.reset();
  terminal_fd_ = -1;
  shown_valid_ = false;
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace dos
