// SETUP run in a real terminal for the tests: SETUP in the only pane of a
// tmux server of its own (80 by 25 unless asked otherwise).
#ifndef KESTRUNE_TESTS_SUPPORT_SETUP_PANE_H_
#define KESTRUNE_TESTS_SUPPORT_SETUP_PANE_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tmux_pane.h"

namespace testing_support {

void MakeExecutable(const std::string& path, const std::string& script);

// SETUP in the only pane of a TmuxPane. The pane's shell waits for the go
// file, so that the pane's output can be logged from the first byte; after
// SETUP it keeps its exit status and the terminal's mode.
class SetupPane : public TmuxPane {
 public:
  explicit SetupPane(const std::string& term = "xterm", std::vector<std::string> env = {});
  // The server ends before SETUP's directory goes.
  ~SetupPane() { Close(); }

  std::string Tester() const { return tester_; }
  // Runs SETUP in another directory than the tester's.
  void RunIn(const std::string& dir) { tester_ = dir; }
  // Runs this SETUP program instead of the built one (a copy elsewhere).
  void Program(const std::string& path) { program_ = path; }
  // Runs copies of the built SETUP and tester from a directory without the
  // adapters that the build tree holds beside them (as an install does).
  void WithoutAdapters();
  // The pane's size when it starts (80 by 25 by default).
  void Size(int columns, int rows) { columns_ = columns; rows_ = rows; }
  std::string Bin() const { return bin_; }
  void Tool(const std::string& name, const std::string& script = "#!/bin/sh\nexit 0\n");

  // `args` go to SETUP as shell words (redirections allowed).
  void Start(const std::string& args = "");
  // Waits for SETUP's main menu (its title on the top row).
  bool AtMainMenu();
  // Start, then AtMainMenu: false when the main menu does not come.
  bool StartAtMainMenu(const std::string& args = "");

  bool Ended();
  bool WaitForEnd();
  int Status();
  std::string TerminalMode();
  std::string Output();
  // SETUP's process: the child of the pane's shell.
  pid_t SetupPid();
  ScratchDir& dir() { return dir_; }

 private:
  ScratchDir dir_;
  std::string tester_, bin_, term_, program_;
  std::vector<std::string> env_;
  int columns_ = 80, rows_ = 25;
};

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_SETUP_PANE_H_
