// Where SETUP's keys come from: the real keyboard in the program, a scripted
// queue in the tests. Keys are DOS codes: an extended key is 0 followed by
// its scan code. A source whose input has ended answers Esc (27) from then
// on, so that every editor, dialog and menu comes to an end and the program
// leaves through its normal exit (Esc in the main menu saves).
#ifndef KESTRUNE_SETUP_KEY_SOURCE_H_
#define KESTRUNE_SETUP_KEY_SOURCE_H_

#include <deque>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace dos {
class Console;
class Keyboard;
}  // namespace dos

namespace setup {

inline constexpr int kKeyCtrlC = 3;  // asks whether to leave SETUP
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyCtrlL = 12;  // redraws the screen
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;

// Scan codes of the extended keys SETUP knows.
inline constexpr int kScanShiftTab = 15;
inline constexpr int kScanAltW = 17;
inline constexpr int kScanAltI = 23;
inline constexpr int kScanAltD = 32;
inline constexpr int kScanF1 = 59;
inline constexpr int kScanF2 = 60;
inline constexpr int kScanF10 = 68;
inline constexpr int kScanUp = 72;
inline constexpr int kScanPgUp = 73;
inline constexpr int kScanLeft = 75;
inline constexpr int kScanRight = 77;
inline constexpr int kScanEnd = 79;
inline constexpr int kScanDown = 80;
inline constexpr int kScanPgDn = 81;
inline constexpr int kScanIns = 82;
inline constexpr int kScanDel = 83;

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key code (blocks); Esc once the input has ended.
  virtual int ReadKey() = 0;
  // Whether the input has ended (every read now answers Esc).
  virtual bool Ended() const { return leaving_; }
  // Discards every key already waiting.
  virtual void Drain() {}
  // Hands the terminal to a child program and takes it back afterwards.
  virtual void Suspend() {}
  virtual void Resume() {}
  // Rings the terminal's bell (a field that refuses a character).
  virtual void Bell() {}

  // Ctrl-C, wherever a key is awaited: the key is not handed on but
  // `handler` is called (a Ctrl-C read inside it is a plain key). When it
  // answers true the program is to leave: from then on every read answers
  // Esc and Ended() is true, so that every editor, dialog and page comes to
  // its end, until TakeLeave(). An empty handler makes Ctrl-C a plain key.
  void OnCtrlC(std::function<bool()> handler) { onCtrlC_ = std::move(handler); }
  // Whether a Ctrl-C asked to leave; reads go on normally afterwards.
  bool TakeLeave() {
    const bool leave = leaving_;
    leaving_ = false;
    return leave;
  }

 protected:
  // For ReadKey, with every code read: true when the code was Ctrl-C and is
  // not to be handed on (a scan code after a 0 is never taken for one).
  bool TakeCtrlC(int code);
  bool Leaving() const { return leaving_; }

 private:
  std::function<bool()> onCtrlC_;
  bool leaving_ = false;
  bool inHandler_ = false;
  bool afterZero_ = false;
};

// The program's source: shows the console's pending changes before it waits,
// so that everything drawn is on the terminal when a key is awaited. Ctrl-L
// repaints the whole screen and is not handed on; so does a change of the
// window's size. While the terminal is smaller than 80 by 25 it shows one
// line that asks for more room, and keys typed then are dropped.
class ConsoleKeys : public KeySource {
 public:
  ConsoleKeys(dos::Console& console, dos::Keyboard& keyboard, int fd = 0);
  int ReadKey() override;
  bool Ended() const override { return ended_ || Leaving(); }
  void Drain() override;
  void Suspend() override;
  void Resume() override;
  void Bell() override;

 private:
  int NextKey();

  dos::Console& console_;
  dos::Keyboard& keyboard_;
  int fd_;
  bool ended_ = false;
};

// A queue of codes for the tests. Runs dry as an ended input does (Esc).
class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  ScriptedKeys(std::initializer_list<int> codes) : keys_(codes) {}
  int ReadKey() override;
  bool Ended() const override { return (keys_.empty() && dryReads_ > 0) || Leaving(); }
  void Drain() override { ++drains_; }
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }
  void Bell() override { ++bells_; }

  // Appends codes; Text appends each character, Extended a 0 and the scan code.
  ScriptedKeys& Key(int code) { keys_.push_back(code); return *this; }
  ScriptedKeys& Text(std::string_view text);
  ScriptedKeys& Extended(int scan) { keys_.push_back(0); keys_.push_back(scan); return *this; }

  bool Empty() const { return keys_.empty(); }
  size_t Left() const { return keys_.size(); }
  int drains() const { return drains_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  int bells() const { return bells_; }
  // How many reads found the queue empty.
  int dry_reads() const { return dryReads_; }

 private:
  std::deque<int> keys_;
  int drains_ = 0, suspends_ = 0, resumes_ = 0, dryReads_ = 0, bells_ = 0;
};

}  // namespace setup

#endif  // KESTRUNE_SETUP_KEY_SOURCE_H_
