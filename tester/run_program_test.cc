// RunProgram: the find test, the length test, the framed screen and what the
// tester finds after the child: its screen, cursor and standard handles as
// before, the status unchanged.
#include "tester/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tester/logs.h"
#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace kestrune {

void PrintTo(const ProgramRun& run, std::ostream* os) {
  *os << "{code " << static_cast<int>(run.code) << ", status " << run.status << "}";
}

namespace {

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::TestProgram;
using testing_support::WriteFile;

// A program the executor ran, ending with `status`.
ProgramRun Exited(int status) { return {kResultPass, status}; }
// A program RunProgram did not run, or did not let run to its end.
ProgramRun NotRun(ResultCode code) { return {code}; }

class RunProgramTest : public ::testing::Test {
 protected:
  RunProgramTest()
      : node_(host_node::MakeNode(scratch_ / "node")),
        cwd_(scratch_.path()),
        path_("PATH", (scratch_ / "bin").c_str()),
        comspec_("COMSPEC", nullptr),
        record_("RECORDARGS_FILE", (scratch_ / "record.txt").c_str()) {
    for (const auto& [name, value] : node_.environment)
      env_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
    ctx_.state.ProgramDir = scratch_.path() + "/";
    ctx_.state.CurrentFileName = "UPLOAD.ZIP";
    ctx_.config.Caller = true;
    ctx_.config.MailError = false;
    ctx_.colours.Background = 1;
    callerLogStart_ = ReadFile(node_.callerLog).size();
  }

  std::string Place(const std::string& program, const std::string& relative) {
    std::string target = scratch_ / relative;
    fs::create_directories(fs::path(target).parent_path());
    fs::copy_file(TestProgram(program), target, fs::copy_options::overwrite_existing);
    chmod(target.c_str(), 0755);
    return target;
  }
  std::string OwnLog() {
    ctx_.ownLog.Close();
    return ReadFile(scratch_ / "KESTRUNE.LOG");
  }
  // What was added to the caller log since the test began.
  std::string CallerLog() const { return ReadFile(node_.callerLog).substr(callerLogStart_); }
  std::string Recorded() const { return ReadFile(scratch_ / "record.txt"); }

  // A screen with something in every cell, and the cursor somewhere.
  void PaintScreen() {
    for (int row = 1; row <= dos::Console::kRows; ++row)
      for (int column = 1; column <= dos::Console::kColumns; ++column)
        ctx_.screen.Set(column, row,
                        dos::Cell{static_cast<uint8_t>('A' + (row + column) % 26),
                                  static_cast<uint8_t>((row * 7 + column) & 0x7F)});
    ctx_.screen.SetAttribute(0x1E);
    ctx_.screen.GotoXY(17, 9);
  }

  ScratchDir scratch_;
  host_node::Node node_;
  ScopedCwd cwd_;
  ScopedEnv path_;
  ScopedEnv comspec_;
  ScopedEnv record_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  RunContext ctx_;
  size_t callerLogStart_ = 0;
};

TEST_F(RunProgramTest, RunsTheProgramAndReturnsItsExitCode) {
  Place("recordargs", "bin/RECORD.EXE");
  ScopedEnv code("RECORDARGS_EXIT", "3");
  EXPECT_EQ(RunProgram(ctx_, "RECORD.EXE", "-x archive.zip"), Exited(3));
  EXPECT_EQ(Recorded(), "-x archive.zip\n");
  EXPECT_EQ(OwnLog(), "");
}

TEST_F(RunProgramTest, DosNamesAreFound) {
  Place("recordargs", "drive/TOOLS/RECORD.EXE");
  ScopedEnv drive("KESTRUNE_DRIVE_T", (scratch_ / "drive").c_str());
  EXPECT_EQ(RunProgram(ctx_, "T:\\TOOLS\\RECORD.EXE", "a"), Exited(0));
  EXPECT_EQ(RunProgram(ctx_, "t:\\tools\\record.exe", "b"), Exited(0));
  EXPECT_EQ(Recorded(), "a\nb\n");
}

TEST_F(RunProgramTest, MissingProgramGivesMinus25AndIsLogged) {
  Place("recordargs", "bin/RECORD.EXE");
  PaintScreen();
  const dos::ScreenRect before = ctx_.screen.SaveAll();
  // Not there at all; and there only with an extension the executor would
  // try, which the find test does not.
  EXPECT_EQ(RunProgram(ctx_, "PKUNZIP.EXE", "-t x.zip"), NotRun(kErrorCannotExecute));
  EXPECT_EQ(RunProgram(ctx_, "RECORD", "-t x.zip"), NotRun(kErrorCannotExecute));
  EXPECT_EQ(Recorded(), "");
  EXPECT_EQ(ctx_.screen.SaveAll().cells, before.cells);
  std::string own = OwnLog();
  EXPECT_NE(own.find("  Cannot find PKUNZIP.EXE in path\r\n"), std::string::npos) << own;
  EXPECT_NE(own.find("  Cannot find RECORD in path\r\n"), std::string::npos) << own;
  EXPECT_EQ(CallerLog(), FormatCallerLogLine("Cannot find PKUNZIP.EXE in path\n") +
                             FormatCallerLogLine("Cannot find RECORD in path\n"));
}

TEST_F(RunProgramTest, LengthLimits) {
  // Program names are counted as passed: "./" and the file name.
  const std::string name58 = "./" + std::string(52, 'p') + ".EXE";
  const std::string name59 = "./" + std::string(53, 'q') + ".EXE";
  ASSERT_EQ(name58.size(), 58u);
  ASSERT_EQ(name59.size(), 59u);
  Place("recordargs", name58.substr(2));
  Place("recordargs", name59.substr(2));
  Place("recordargs", "bin/RECORD.EXE");
  const std::string params194(194, 'x');
  const std::string params195(195, 'y');

  struct Case {
    const std::string& program;
    const std::string& parameters;
    ProgramRun result;
  };
  const std::string record = "RECORD.EXE";
  const std::string none;
  const Case cases[] = {
      {name58, none, Exited(0)},
      {name59, none, NotRun(kErrorCommandTooLong)},
      {record, params194, Exited(0)},
      {record, params195, NotRun(kErrorCommandTooLong)},
      {name59, params195, NotRun(kErrorCommandTooLong)},
  };
  PaintScreen();
  const dos::ScreenRect before = ctx_.screen.SaveAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " / " + std::to_string(c.parameters.size()));
    EXPECT_EQ(RunProgram(ctx_, c.program, c.parameters), c.result);
  }
  EXPECT_EQ(ctx_.screen.SaveAll().cells, before.cells);
  EXPECT_EQ(Recorded(), "\n" + params194 + "\n");  // only the accepted ones ran
  std::string own = OwnLog();
  size_t count = 0;
  for (size_t at = own.find("  Command line too long\r\n"); at != std::string::npos;
       at = own.find("  Command line too long\r\n", at + 1))
    ++count;
  EXPECT_EQ(count, 3u) << own;
  const std::string line = FormatCallerLogLine("Command line too long");
  EXPECT_EQ(CallerLog(), line + line + line);
}

TEST_F(RunProgramTest, StatusesOtherThanExitCodesComeBackUnchanged) {
  Place("killself", "bin/killself");
  Place("recordargs", "bin/RECORD.EXE");
  fs::create_directories(scratch_ / "adir");
  EXPECT_EQ(RunProgram(ctx_, "killself", "15"), Exited(256 + SIGTERM));
  EXPECT_EQ(RunProgram(ctx_, "RECORD.EXE", "a >"), Exited(kSpawnRedirectSyntax));
  EXPECT_EQ(RunProgram(ctx_, "RECORD.EXE", "a >adir"), Exited(kSpawnRedirectOpenBase + 5));
  EXPECT_EQ(Recorded(), "");
  EXPECT_EQ(OwnLog(), "");  // the caller judges these, RunProgram does not log
}

TEST_F(RunProgramTest, ScreenCursorAndHandlesAreAsBefore) {
  Place("writeboth", "bin/writeboth");
  Place("killself", "bin/killself");
  PaintScreen();
  const dos::ScreenRect before = ctx_.screen.SaveAll();
  struct stat handles[3];
  for (int fd = 0; fd < 3; ++fd) ASSERT_EQ(fstat(fd, &handles[fd]), 0);

  const char* parameters[] = {"out err >out.txt >&err.txt", "x >nodir/out.txt"};
  for (const char* p : parameters) {
    SCOPED_TRACE(p);
    (void)RunProgram(ctx_, "writeboth", p);  // the screen is restored whatever it returns
    EXPECT_EQ(ctx_.screen.SaveAll().cells, before.cells);
    EXPECT_EQ(ctx_.screen.WhereX(), 17);
    EXPECT_EQ(ctx_.screen.WhereY(), 9);
    // The caller's text colour on the status screen's background.
    EXPECT_EQ(ctx_.screen.Attribute(), 0x1E);
    for (int fd = 0; fd < 3; ++fd) {
      struct stat now;
      ASSERT_EQ(fstat(fd, &now), 0);
      EXPECT_EQ(now.st_ino, handles[fd].st_ino) << fd;
      EXPECT_EQ(now.st_dev, handles[fd].st_dev) << fd;
    }
  }
  EXPECT_EQ(ReadFile(scratch_ / "out.txt"), "out\n");
  EXPECT_EQ(ReadFile(scratch_ / "err.txt"), "err\n");
  // The status screen's background is set afterwards.
  ctx_.colours.Background = 3;
  ctx_.screen.SetAttribute(0x0F);
  EXPECT_EQ(RunProgram(ctx_, "killself", "9"), Exited(256 + SIGKILL));  // a status of the executor
  EXPECT_EQ(ctx_.screen.Attribute(), 0x3F);
  EXPECT_EQ(ctx_.screen.SaveAll().cells, before.cells);
}

// ---------------------------------------------------------------------------
// The frame

std::string RowText(const dos::Console& screen, int row) { return screen.RowBytes(row); }

TEST(ShowShellFrameTest, TitleCentredOrShortened) {
  const std::string prefix = "Kestrune 3.10 Shell - Executing ";
  ASSERT_EQ(prefix.size(), 32u);
  struct Case {
    std::string program;
    std::string title;
    int column;
  };
  const Case cases[] = {
      {"PKUNZIP.EXE", prefix + "PKUNZIP.EXE", (80 - 43) / 2},
      {"C:\\PKWARE\\PKZIP.EXE", prefix + "C:\\PKWARE\\PKZIP.EXE", (80 - 51) / 2},
      {std::string(46, 'n'), prefix + std::string(46, 'n'), 1},  // 78: still shown
      {std::string(47, 'n'), "Kestrune 3.10 Shell", 30},        // 79: shortened
      {std::string(58, 'n'), "Kestrune 3.10 Shell", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    dos::Console screen;
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) screen.Set(column, row, dos::Cell{'#', 0x4E});
    ShowShellFrame(screen, 5, c.program);
    std::string expected = std::string(static_cast<size_t>(c.column - 1), ' ') + c.title;
    expected.resize(80, ' ');
    EXPECT_EQ(RowText(screen, 1), expected);
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(screen.At(column, 1).attr, 0x50);
    for (int row = 2; row <= 25; ++row) {
      EXPECT_EQ(RowText(screen, row), std::string(80, ' ')) << row;
      for (int column = 1; column <= 80; column += 79) EXPECT_EQ(screen.At(column, row).attr, 0x05);
    }
    // The child's window: rows 2 to 25, the cursor at its top left.
    EXPECT_EQ(screen.WhereX(), 1);
    EXPECT_EQ(screen.WhereY(), 1);
    screen.PutText("x");
    EXPECT_EQ(screen.At(1, 2).ch, 'x');
  }
}

// On a terminal the frame is shown before the child starts, the child's
// output (read from its pipe) is drawn in the rows below the title, and the
// status screen is shown again afterwards.
TEST_F(RunProgramTest, TerminalShowsFrameThenChildThenScreen) {
  Place("echoargs", "bin/echoargs");
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slaveName = ptsname(master);
  int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  std::string shown;
  std::thread reader([&] {
    char buffer[4096];
    while (true) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the terminal side is closed
      shown.append(buffer, static_cast<size_t>(n));
    }
  });
  {
    RunContext ctx;
    ctx.colours.Background = 1;
    ASSERT_TRUE(ctx.screen.AttachTerminal(slave));
    ctx.screen.GotoXY(1, 5);
    ctx.screen.PutText("STATUS SCREEN LINE");
    ctx.screen.GotoXY(1, 1);
    EXPECT_EQ(RunProgram(ctx, "echoargs", "CHILD-OUTPUT"), Exited(0));
    ctx.screen.ReleaseTerminal();
  }
  close(slave);
  reader.join();
  close(master);

  size_t title = shown.find("Kestrune 3.10 Shell - Executing echoargs");
  size_t child = shown.find("CHILD-OUTPUT");
  size_t status = shown.rfind("STATUS SCREEN LINE");
  ASSERT_NE(title, std::string::npos) << shown;
  ASSERT_NE(child, std::string::npos) << shown;
  ASSERT_NE(status, std::string::npos);
  EXPECT_LT(title, child);
  EXPECT_LT(child, status);
  // Drawn at row 2, below the title.
  const size_t row = shown.rfind("\x1b[", child);
  EXPECT_EQ(shown.rfind("\x1b[2;1H", child), shown.rfind("\x1b[", row - 1)) << shown;
}

// The child's standard output and error come into its frame through the
// tester's pipe, never to the tester's own standard output; without a
// terminal the frame is printed as text when the child ends. Redirections
// in the parameters still win.
TEST_F(RunProgramTest, ChildOutputIsShownInItsFrame) {
  Place("writeboth", "bin/writeboth");
  ctx_.childScreensAsText = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunProgram(ctx_, "writeboth", "to-out to-err"), Exited(0));
  EXPECT_EQ(RunProgram(ctx_, "writeboth", "kept-out kept-err >kept.txt"), Exited(0));
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string title = "Kestrune 3.10 Shell - Executing writeboth";
  const std::string titleRow = std::string((80 - title.size()) / 2 - 1, ' ') + title + "\n";
  EXPECT_EQ(printed, titleRow + "to-out\nto-err\n" + titleRow + "kept-err\n");
  EXPECT_EQ(ReadFile(scratch_ / "kept.txt"), "kept-out\n");
}

// A child has the null device as standard input (unless redirected) and no
// controlling terminal: it leads a session of its own.
TEST_F(RunProgramTest, ChildHasNoInputAndNoTerminal) {
  Place("readstdin", "bin/readstdin");
  WriteFile(scratch_ / "bin/SESSION", "#!/bin/sh\n"
            "read -r pid comm state ppid pgrp sid rest </proc/$$/stat\n"
            "[ \"$sid\" = \"$$\" ] && echo own-session >>seen.txt\n"
            "(exec 3</dev/tty) 2>/dev/null && echo terminal >>seen.txt\n"
            "exit 0\n");
  fs::permissions(scratch_ / "bin/SESSION", fs::perms::owner_all);
  WriteFile(scratch_ / "in.txt", "redirected\n");
  EXPECT_EQ(RunProgram(ctx_, "readstdin", ">got.txt"), Exited(0));
  EXPECT_EQ(ReadFile(scratch_ / "got.txt"), "");
  EXPECT_EQ(RunProgram(ctx_, "readstdin", "<in.txt >got.txt"), Exited(0));
  EXPECT_EQ(ReadFile(scratch_ / "got.txt"), "redirected\n");
  EXPECT_EQ(RunProgram(ctx_, "SESSION", ""), Exited(0));
  EXPECT_EQ(ReadFile(scratch_ / "seen.txt"), "own-session\n");
}

// A child that runs past TimeLimit is stopped with everything it started,
// also when it ignores SIGTERM; the stop is logged and RunProgram gives
// kErrorTimeLimit. TimeLimit 0 sets no limit.
TEST_F(RunProgramTest, TimeLimitStopsTheChildsProcessGroup) {
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      {"SLOW", "sleep 30 & echo $! >SLOW.pid\nwait\n"},
      {"STUBBORN", "trap '' TERM\nsleep 30 & echo $! >STUBBORN.pid\nwait\nwait\n"},
  };
  ctx_.config.TimeLimit = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(scratch_ / ("bin/" + std::string(c.name)), std::string("#!/bin/sh\nPATH=/usr/bin:/bin\n") + c.script);
    fs::permissions(scratch_ / ("bin/" + std::string(c.name)), fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunProgram(ctx_, c.name, ""), NotRun(kErrorTimeLimit));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20));  // not the 30 seconds of sleep
    const std::string pid = ReadFile(scratch_ / (std::string(c.name) + ".pid"));
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(testing_support::ProcessRuns(std::stoi(pid))) << "the background sleep runs";
    EXPECT_NE(OwnLog().find(std::string(c.name) +
                            " was stopped: the test of the upload ran past its time limit of 1 "
                            "seconds"),
              std::string::npos)
        << OwnLog();
  }
  ctx_.config.TimeLimit = 0;
  WriteFile(scratch_ / "bin/NAP", "#!/bin/sh\n/bin/sleep 2\nexit 4\n");
  fs::permissions(scratch_ / "bin/NAP", fs::perms::owner_all);
  EXPECT_EQ(RunProgram(ctx_, "NAP", ""), Exited(4));
}

// TimeLimit bounds the children of one upload's test together: each of a
// row of children that end in time takes from the same clock, the one still
// running when it is up is stopped, and none starts after it.
TEST_F(RunProgramTest, TimeLimitBoundsAllChildrenOfOneUpload) {
  WriteFile(scratch_ / "bin/NAP", "#!/bin/sh\n/bin/sleep 0.8\necho woke >>naps.txt\nexit 4\n");
  fs::permissions(scratch_ / "bin/NAP", fs::perms::owner_all);
  ctx_.config.TimeLimit = 2;
  StartTestClock(ctx_);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgram(ctx_, "NAP", ""), Exited(4));
  EXPECT_EQ(RunProgram(ctx_, "NAP", ""), Exited(4));
  EXPECT_EQ(RunProgram(ctx_, "NAP", ""), NotRun(kErrorTimeLimit));  // 2.4 s in all
  EXPECT_TRUE(TestTimeIsUp(ctx_));
  EXPECT_EQ(RunProgram(ctx_, "NAP", ""), NotRun(kErrorTimeLimit));  // not started
  EXPECT_EQ(ReadFile(scratch_ / "naps.txt"), "woke\nwoke\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // A new upload has its own time.
  StartTestClock(ctx_);
  EXPECT_EQ(RunProgram(ctx_, "NAP", ""), Exited(4));
}

// What a child leaves running when it ends is stopped with it.
TEST_F(RunProgramTest, NothingAChildStartedOutlivesIt) {
  WriteFile(scratch_ / "bin/LEAVER", "#!/bin/sh\n/bin/sleep 30 & echo $! >LEAVER.pid\nexit 5\n");
  fs::permissions(scratch_ / "bin/LEAVER", fs::perms::owner_all);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgram(ctx_, "LEAVER", ""), Exited(5));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  const std::string pid = ReadFile(scratch_ / "LEAVER.pid");
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(testing_support::ProcessRuns(std::stoi(pid)));
}

}  // namespace
}  // namespace kestrune
