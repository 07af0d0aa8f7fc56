// End to end: the local status screen of the installed tester in a real
// terminal. The tester runs in a tmux pane of 80 by 25 cells on a server
// of the test's own; the screen is read from the pane while a
// scanner of the test's holds the run, and again during the pause before the
// tester leaves, which it makes only on a terminal.
#include <gtest/gtest.h>


#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e_node.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_pane.h"

namespace {

using e2e::Stage;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::TmuxPane;
using testing_support::WriteFile;

using Screen = std::vector<std::string>;

// The text at row and column (both from 1) of a captured screen, `length`
// cells long.
std::string At(const Screen& screen, int row, int column, size_t length) {
  return TmuxPane::At(screen, column, row, length);
}

// Waits (at most two minutes) until `ready` holds for the captured screen.
template <typename Ready>
Screen WaitFor(TmuxPane& tmux, Ready ready) {
  Screen screen;
  tmux.WaitUntil([&] { return ready(screen = tmux.Screen()); }, 4800);
  return screen;
}

// One upload on the local console; the rows of the screen that differ by
// outcome come from the case.
struct ScreenCase {
  const char* name;
  std::vector<e2e::PackedFile> files;
  int exitCode;
  // Row 8 outcome, then row 11: the text from column 5 and the outcome.
  const char* recognition;
  const char* scanLabel;
  const char* scanOutcome;
  friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

class E2eStatusScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(E2eStatusScreen, TheWordsStandAtTheirRowsAndColumns) {
  const ScreenCase& c = GetParam();
  if (!testing_support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  host_node::NodeSettings settings;
  settings.local = true;  // the sysop's own upload: the status screen is all there is
  Stage s(settings);
  s.Description("FOO.ZIP", 1234, "Typed at the console");
  s.Zip("FOO.ZIP", c.files);
  const std::string exitFile = s.scratch / "exit.txt";
  const std::string script = s.scratch / "run.sh";
  WriteFile(script, s.CommandLine({"FOO.ZIP", "UPLOAD", "DESC.TXT"}, "2025-06-15",
                                  {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}) +
                        "\necho $? >" + exitFile + "\nexec sleep 600\n");
  // A UTF-8 terminal, whatever the test's locale.
  TmuxPane tmux({"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, /*utf8=*/true);
  ASSERT_TRUE(tmux.Open("sh " + script, 80, 25));

  // While a child program runs, its own frame covers the screen; the
  // status screen stands complete during the pause before the tester
  // leaves.
  auto leavingAt = [](const auto& screen) {
    for (int row : {24, 25})
      if (At(screen, row, 1, 19) == "Leaving Kestrune...") return row;
    return 0;
  };
  auto shown = WaitFor(tmux, [&](const auto& screen) { return leavingAt(screen) != 0 || Exists(exitFile); });
  ASSERT_NE(leavingAt(shown), 0) << TmuxPane::Dump(shown);
  // The leaving message, printed from row 24, lands on row 25 with its
  // first line break; its last one scrolls the screen up by a row, as a DOS
  // console does when a line feed reaches the bottom row. The status rows
  // are read accordingly: status row r stands on screen row r - shift.
  const int shift = 25 - leavingAt(shown);
  auto status = [&](int row, int column, size_t length) { return At(shown, row - shift, column, length); };
  const std::string title = "Kestrune 3.10";
  // Centred on row 3: 13 characters from column 40 - 13/2 = 34, a dot on
  // each side at columns 32 and 48.
  EXPECT_EQ(status(3, 34, title.size()), title) << TmuxPane::Dump(shown);
  // The dots are CP437 character 249, shown in UTF-8 as U+2219.
  EXPECT_EQ(status(3, 32, 1), "\u2219") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(3, 33, 1), " ") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(3, 47, 1), " ") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(3, 48, 1), "\u2219") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(8, 5, 21), "Verify FOO.ZIP type: ") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(8, 32, 3), "ZIP") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(8, 70, std::string(c.recognition).size()), c.recognition) << TmuxPane::Dump(shown);
  const std::string label = c.scanLabel;
  EXPECT_EQ(status(11, 5, label.size()), label) << TmuxPane::Dump(shown);
  EXPECT_EQ(status(11, 70, std::string(c.scanOutcome).size()), c.scanOutcome) << TmuxPane::Dump(shown);

  // The run ends by itself and leaves its verdict.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!Exists(exitFile) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(Exists(exitFile));
  EXPECT_EQ(ReadFile(exitFile), std::to_string(c.exitCode) + "\n");
  EXPECT_EQ(c.exitCode == 0 ? s.Pass() : s.Fail().substr(0, 3), "\r\n\r");
  EXPECT_TRUE(s.LeftoverWorkDirs().empty());

  if (c.exitCode != 0) return;
  // A good upload: every step's row.
  EXPECT_EQ(status(11, 30, 8), "clamscan") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(13, 5, 21), "Checking file against") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(13, 27, 12), "TRASHCAN.PCB") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(13, 70, 3), " OK") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(19, 25, 37), "Description replaced with FILE_ID.DIZ") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(20, 25, 6), "Added ") << TmuxPane::Dump(shown);
  EXPECT_EQ(status(21, 10, 13), "A screen test") << TmuxPane::Dump(shown);
  for (int row = 8; row <= 14; ++row) EXPECT_NE(status(row, 70, 7), " FAILED") << row;
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, E2eStatusScreen,
    ::testing::Values(
        ScreenCase{"GoodUpload",
                   {{"README.TXT", "Read me.\r\n"}, {"FILE_ID.DIZ", "A screen test\r\n"}},
                   0, " OK", "Testing for viruses with", " OK"},
        ScreenCase{"VirusFound",
                   {{"README.TXT", "Read me.\r\n"}, {"EICAR.COM", e2e::Eicar()}},
                   1, " OK", "     WARNING: POSSIBLE VIRUS INFECTION!", " FAILED"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
