#include "setup/key_source.h"

#include <unistd.h>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace setup {

bool KeySource::TakeCtrlC(int code) {
  if (afterZero_) {
    afterZero_ = false;
    return false;
  }
  if (code == 0) {
    afterZero_ = true;
    return false;
  }
  if (code != kKeyCtrlC || !onCtrlC_ || inHandler_) return false;
  inHandler_ = true;
  const bool leave = onCtrlC_();
  inHandler_ = false;
  if (leave) leaving_ = true;
  return true;
}

ConsoleKeys::ConsoleKeys(dos::Console& console, dos::Keyboard& keyboard, int fd)
    : console_(console), keyboard_(keyboard), fd_(fd) {
  console_.WatchSize();
  keyboard_.WakeOn(console_.SizeChangeFd());
}

int ConsoleKeys::ReadKey() {
  for (;;) {
    const int key = NextKey();
    if (!TakeCtrlC(key)) return key;
  }
}

int ConsoleKeys::NextKey() {
  if (ended_ || Leaving()) return kKeyEsc;
  console_.Refresh();
  for (;;) {
    int key = keyboard_.ReadKey();
    if (key == dos::Keyboard::kWoken) {
      // The window changed its size: the grid, or the line that asks for a
      // larger terminal, is drawn anew.
      if (console_.TakeSizeChange()) console_.Repaint();
      continue;
    }
    if (key < 0) {
      ended_ = true;
      return kKeyEsc;
    }
    // Ctrl-L draws the whole screen anew (after another program or a
    // message wrote over the terminal) and is no key of SETUP's.
    // While the terminal is too small for the screen nothing is shown, so
    // no key is acted on: SETUP waits for the window to grow.
    if (!console_.TerminalFits()) {
      console_.Refresh();
      continue;
    }
    if (key == kKeyCtrlL) {
      console_.Repaint();
      continue;
    }
    return key;
  }
}

void ConsoleKeys::Drain() { keyboard_.Drain(); }

// The bell goes straight to the terminal: it draws nothing on the grid.
void ConsoleKeys::Bell() {
  if (!console_.IsTerminal()) return;
  console_.Refresh();
  static const char kBell = '\a';
  ssize_t ignored = ::write(STDOUT_FILENO, &kBell, 1);
  (void)ignored;
}

void ConsoleKeys::Suspend() {
  console_.Refresh();
  keyboard_.Close();
}

void ConsoleKeys::Resume() { keyboard_.Open(fd_); }

int ScriptedKeys::ReadKey() {
  for (;;) {
    if (Leaving()) return kKeyEsc;
    if (keys_.empty()) {
      ++dryReads_;
      return kKeyEsc;
    }
    const int key = keys_.front();
    keys_.pop_front();
    if (!TakeCtrlC(key)) return key;
  }
}

ScriptedKeys& ScriptedKeys::Text(std::string_view text) {
  for (unsigned char c : text) keys_.push_back(c);
  return *this;
}

}  // namespace setup
