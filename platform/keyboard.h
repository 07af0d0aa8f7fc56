// The keyboard: raw terminal mode while a program reads keys, restored on
// every exit and on signals. VT key sequences (xterm and linux console) are
// decoded into DOS key codes: an extended key is 0 followed by its scan code
// (F1 59, F2 60, Up 72, PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81,
// Ins 82, Del 83, Shift-Tab 15, Alt-W 17, Alt-I 23, Alt-D 32); Enter is 13,
// Backspace 8 (also for DEL 127), Tab 9, Esc 27.
#ifndef KESTRUNE_PLATFORM_KEYBOARD_H_
#define KESTRUNE_PLATFORM_KEYBOARD_H_

#include <deque>
#include <string>
#include <string_view>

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
  std::deque<int> keys_;
  std::string pending_;
};

class Keyboard {
 public:
  // Reads from `fd` (normally 0). Puts a terminal into raw mode; the mode is
  // restored by Close, at exit and on SIGINT/SIGTERM/SIGHUP.
  bool Open(int fd = 0);
  void Close();
  ~Keyboard();
  // getch(): blocks for the next code; -1 when the input has ended.
  int ReadKey();
  // kbhit().
  bool KeyPressed();
  // Discards every key waiting.
  void Drain();

 private:
  bool Fill(int timeoutMs);
  int fd_ = -1;
  bool raw_ = false;
  KeyDecoder decoder_;
};

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_KEYBOARD_H_
