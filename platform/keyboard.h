// The keyboard: raw terminal mode while a program reads keys, restored on
// every exit and on signals. VT key sequences (xterm and linux console) are
// decoded into DOS key codes: an extended key is 0 followed by its scan code
// (F1 59, F2 60, Up 72, PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81,
// Ins 82, Del 83, Shift-Tab 15, Alt-W 17, Alt-I 23, Alt-D 32; also Home 71
// and F3 to F10 61 to 68); Enter is 13 (CR, LF, or a CR LF pair), Backspace
// 8 (also for DEL 127), Tab 9, Esc 27.
//
// Alt-W, Alt-I and Alt-D come as ESC and the letter or as the letter with the
// high bit set (8-bit meta). A UTF-8 character typed on a UTF-8 terminal
// becomes its CP437 byte, or nothing when CP437 has no such character. A NUL
// byte is dropped, since a 0 announces an extended key.
#ifndef KESTRUNE_PLATFORM_KEYBOARD_H_
#define KESTRUNE_PLATFORM_KEYBOARD_H_

#include <deque>
#include <string>
#include <string_view>

struct termios;

namespace dos {

// Turns terminal input bytes into DOS key codes. A lone ESC is told from the
// start of a sequence by the caller calling Flush after a short quiet time.
class KeyDecoder {
 public:
  void Feed(std::string_view bytes);
  // Ends a pending incomplete sequence (a lone ESC becomes Esc 27).
  void Flush();
  bool HasKey() const { return !keys_.empty(); }
  // Next DOS code (extended keys yield 0 and then the scan code), or -1.
  int Next();
  bool Pending() const { return !pending_.empty(); }

 private:
  void Decode(bool final);
  size_t Incomplete(bool final);
  size_t DecodeEscape(size_t i, bool final);
  size_t DecodeCsi(size_t i, bool final);
  size_t DecodeLinuxFunction(size_t i, bool final);
  size_t DecodeSs3(size_t i, bool final);
  size_t DecodeHighByte(size_t i, bool final);
  void DecodePlain(unsigned char c, bool lfAfterCr);
  void Extended(int scan);
  std::deque<int> keys_;
  std::string pending_;
  bool afterCr_ = false;  // a LF right after a CR is the same Enter
};

// A lone ESC is told from the start of a sequence by 50 ms of quiet after
// it. Input that is not a terminal (a pipe, a file) is read as it comes, with
// no mode change. Ctrl-C reaches the program as the key 3; Ctrl-\ and the
// signals still end it, with the terminal's mode put back first.
class Keyboard {
 public:
  static constexpr int kEscapeQuietMs = 50;

  // Reads from `fd` (normally 0). Puts a terminal into raw mode; the mode is
  // restored by Close, at exit and on SIGINT/SIGTERM/SIGHUP/SIGQUIT (the
  // signal then does what it would have done). Returns whether
  // `fd` is open for reading.
  bool Open(int fd = 0);
  bool IsRaw() const { return raw_; }
  void Close();
  ~Keyboard();
  // getch(): blocks for the next code; -1 when the input has ended.
  int ReadKey();
  // A descriptor that, once readable, ends a ReadKey that waits for a key
  // with kWoken (-2); -1 for none. The caller empties it. Kept across Open.
  static constexpr int kWoken = -2;
  void WakeOn(int fd) { wake_fd_ = fd; }
  // kbhit().
  bool KeyPressed();
  // Discards every key waiting on a terminal (typed ahead). Input that is
  // not a terminal is left alone: a piped script of keys is never lost.
  void Drain();

 private:
  bool Fill(int timeoutMs);
  int fd_ = -1;
  bool raw_ = false;
  bool ended_ = false;
  int wake_fd_ = -1;
  bool woken_ = false;
  KeyDecoder decoder_;
};

// For the console: when a Keyboard holds a terminal in raw mode, copies the
// mode it found there into `found` and returns true.
bool KeyboardFoundMode(::termios* found);
// Puts back the mode of the terminal a Keyboard holds in raw mode (if any);
// the Keyboard then reads on in that mode.
void RestoreKeyboardTerminal();

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_KEYBOARD_H_
