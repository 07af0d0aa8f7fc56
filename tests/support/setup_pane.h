// SETUP run in a real terminal for the tests: a tmux server of its own with
// SETUP in its only pane (80 by 25 unless asked otherwise), keys typed into
// it and the screen read back from the pane.
#ifndef KESTRUNE_TESTS_SUPPORT_SETUP_PANE_H_
#define KESTRUNE_TESTS_SUPPORT_SETUP_PANE_H_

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
void MakeExecutable(const std::string& path, const std::string& script);
// Whether tmux can be run here.
bool HaveTmux();

// One tmux server of its own, with SETUP in its only pane. The pane's shell
// waits for the go file, so that the pane's output can be logged from the
// first byte; after SETUP it keeps its exit status and the terminal's mode.
class SetupPane {
 public:
  explicit SetupPane(const std::string& term = "xterm", std::vector<std::string> env = {});
  ~SetupPane();
  SetupPane(const SetupPane&) = delete;
  SetupPane& operator=(const SetupPane&) = delete;

  std::string Tester() const { return tester_; }
  // Runs SETUP in another directory than the tester's.
  void RunIn(const std::string& dir) { tester_ = dir; }
  // Runs this SETUP program instead of the built one (a copy elsewhere).
  void Program(const std::string& path) { program_ = path; }
  // The pane's size when it starts (80 by 25 by default).
  void Size(int columns, int rows) { columns_ = columns; rows_ = rows; }
  std::string Bin() const { return bin_; }
  void Tool(const std::string& name, const std::string& script = "#!/bin/sh\nexit 0\n");

  // `args` go to SETUP as shell words (redirections allowed).
  void Start(const std::string& args = "");
  // Changes the window's size while SETUP runs.
  void Resize(int columns, int rows);

  std::vector<std::string> Screen();
  // The text at (column, row) as the pane shows it (UTF-8; the frame and
  // shade characters take several bytes, so compare rows without them).
  std::string At(int column, int row, size_t length);
  bool Shows(int column, int row, const std::string& text);
  // Waits (polling) until the text stands at its place; false after a long
  // while.
  bool WaitFor(int column, int row, const std::string& text);
  bool WaitUntil(const std::function<bool()>& done);
  std::string Dump();

  void Keys(const std::string& keys);
  void Literal(const std::string& text);
  void Hex(const std::string& bytes);

  bool Ended();
  bool WaitForEnd();
  int Status();
  std::string TerminalMode();
  std::string Output();
  // The pane's terminal device, to write over the screen behind SETUP.
  std::string Tty();
  // SETUP's process: the child of the pane's shell.
  pid_t SetupPid();
  ScratchDir& dir() { return dir_; }

 private:
  std::string Tmux(const std::string& args);

  ScratchDir dir_;
  std::string socket_, tester_, bin_, term_, program_;
  std::vector<std::string> env_;
  int columns_ = 80, rows_ = 25;
};

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_SETUP_PANE_H_
