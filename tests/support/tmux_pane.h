// A real terminal for the tests: a tmux server of the test's own with any
// command in its only pane, of any size, keys typed into it and the screen
// read back from it.
#ifndef KESTRUNE_TESTS_SUPPORT_TMUX_PANE_H_
#define KESTRUNE_TESTS_SUPPORT_TMUX_PANE_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace testing_support {

// The text quoted for a POSIX shell.
std::string Quote(const std::string& s);
// Runs a command line and returns its standard output.
std::string Capture(const std::string& command);
// Whether tmux can be run here.
bool HaveTmux();

// One tmux server of its own (no status line: every row belongs to the
// pane), ended with the object.
class TmuxPane {
 public:
  // `serverEnv` (NAME=value words) is set for the tmux server, and so for
  // the pane's command; `utf8` tells tmux the terminal takes UTF-8.
  explicit TmuxPane(std::vector<std::string> serverEnv = {}, bool utf8 = false);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Runs `command` (a shell command line) in the pane, `columns` by `rows`.
  // Returns whether the server started.
  bool Open(const std::string& command, int columns = 80, int rows = 25);
  // Appends everything the pane's command writes from now on to `file`.
  void LogOutput(const std::string& file);
  // Ends the server and the pane's command (the destructor does it too).
  void Close();
  // Changes the window's size while the command runs.
  void Resize(int columns, int rows);

  // The pane's rows as it shows them (UTF-8, trailing blanks dropped).
  std::vector<std::string> Screen();
  // The text at (column, row), both from 1, of a screen read before, or of
  // the pane now; `length` counts characters (the frame and shade
  // characters take several bytes each).
  static std::string At(const std::vector<std::string>& screen, int column, int row, size_t length);
  std::string At(int column, int row, size_t length);
  bool Shows(int column, int row, const std::string& text);
  // Waits (polling every 25 ms, `polls` times at most) until the text
  // stands at its place, or until `done`; false after that long while.
  bool WaitFor(int column, int row, const std::string& text);
  bool WaitUntil(const std::function<bool()>& done, int polls = 600);
  // A screen as text, a line a row.
  static std::string Dump(const std::vector<std::string>& screen);
  std::string Dump();

  void Keys(const std::string& keys);
  void Literal(const std::string& text);
  void Hex(const std::string& bytes);

  // The pane's terminal device.
  std::string Tty();
  // The process the pane started (the shell that runs the command).
  pid_t PanePid();

 protected:
  std::string Tmux(const std::string& args);

 private:
  ScratchDir serverDir_;
  std::string socket_, prefix_;
  int rows_ = 25;
};

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_TMUX_PANE_H_
