// --help and --version of the tester and SETUP: the text on standard output,
// exit status 0, and nothing else done. The tester's normal start deletes
// the host's verdict files, so a PCBPASS.TXT beside the run shows whether it
// started; SETUP's normal run would write its configuration file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::SetupPath;
using testing_support::TesterPath;
using testing_support::WriteFile;

const char kVerdict[] = "\n\rThe verdict of an earlier upload.\r\n";

struct ProgramRun {
  int status = -1;  // exit status, -1 when ended by a signal
  std::string out;  // standard output (the terminal's output with a terminal)
  std::string err;  // standard error (empty with a terminal)
};

// Reads a descriptor to its end; a terminal whose other side has closed ends
// with EIO.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return text;
    }
  }
}

// Runs `program args...` in `dir` with KESTRUNE_HOME set to it (so that
// whatever a normal start writes stays there) and no host variables. With
// `terminal` standard input and output are a pseudo-terminal, else pipes.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir, bool terminal) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("KESTRUNE_", 0) == 0 || entry.rfind("PCBDAT=", 0) == 0 ||
        entry.rfind("PCBOS2=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("KESTRUNE_HOME=" + dir);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  int master = -1, slave = -1;
  if (terminal) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  } else if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (terminal) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
    } else {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
    }
    closefrom(3);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ProgramRun run;
  if (terminal) {
    close(slave);
    run.out = ReadAll(master);
    close(master);
  } else {
    close(outPipe[1]);
    close(errPipe[1]);
    // The texts are short: standard error is read after standard output
    // without either pipe filling up.
    run.out = ReadAll(outPipe[0]);
    run.err = ReadAll(errPipe[0]);
    close(outPipe[0]);
    close(errPipe[0]);
  }
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  return run;
}

std::set<std::string> DirectoryEntries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

struct Case {
  const char* name;
  bool setup;  // SETUP, else the tester
  const char* option;
  // The whole text for --version; for --help, pieces it must hold.
  std::vector<std::string> expected;
  bool exact;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"TesterVersion", false, "--version", {"Kestrune 3.10\n"}, true},
      {"TesterHelp",
       false,
       "--help",
       {"kestrune FILE UPLOAD DESC [PORT]", "kestrune FILE TEST", "kestrune FILE ATTACH",
        "kestrune FILE [LOCAL]", "kestrune PATTERN OFFLINE", "kestrune REFRESH", "PORT", "2F", "1016", "KESTRUNE_HOME", "KESTRUNE_DRIVE_X",
        "KESTRUNE_COMn", "PCBDAT", "PCBOS2", "PCBPASS.TXT", "PCBFAIL.TXT"},
       false},
      {"SetupVersion", true, "--version", {"Kestrune SETUP 3.10\n"}, true},
      {"SetupHelp",
       true,
       "--help",
       {"Usage: kestrune-setup [configuration file]", "KESTRUNE.INI", "PCBTEST.BAT", "F1", "F2",
        "PgDn", "PgUp", "Esc", "Alt-I", "Alt-D", "kestrune --board NAME UPLOAD"},
       false},
  };
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProgramOptions : public ::testing::TestWithParam<Case> {};

// Checks the text and that the directory is as it was: PCBPASS.TXT unchanged
// and nothing written beside it.
void ExpectInfoOnly(const Case& c, const ProgramRun& run, const std::string& text,
                    const ScratchDir& dir) {
  EXPECT_EQ(run.status, 0);
  if (c.exact) {
    EXPECT_EQ(text, c.expected[0]);
  } else {
    for (const std::string& piece : c.expected)
      EXPECT_NE(text.find(piece), std::string::npos) << "missing \"" << piece << "\" in\n" << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // A usage text for an 80-column screen.
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
      start = end + 1;
    }
  }
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "terminal control in the text";
  EXPECT_EQ(ReadFile(dir / "PCBPASS.TXT"), kVerdict);
  EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"PCBPASS.TXT"});
}

TEST_P(ProgramOptions, PrintsTheTextAndDoesNothingElse) {
  const Case& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "PCBPASS.TXT", kVerdict);
  ProgramRun run = RunProgram(c.setup ? SetupPath() : TesterPath(), {c.option}, dir.path(), false);
  EXPECT_EQ(run.err, "");
  ExpectInfoOnly(c, run, run.out, dir);
}

// On a terminal too the text comes as it is: no screen is drawn or cleared
// and the terminal's modes are left alone.
TEST_P(ProgramOptions, OnATerminalOnlyTheText) {
  const Case& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "PCBPASS.TXT", kVerdict);
  ProgramRun run = RunProgram(c.setup ? SetupPath() : TesterPath(), {c.option}, dir.path(), true);
  // The terminal turns each line feed into CR LF on output.
  std::string text;
  for (size_t i = 0; i < run.out.size(); ++i) {
    if (run.out[i] == '\r' && i + 1 < run.out.size() && run.out[i + 1] == '\n') continue;
    text += run.out[i];
  }
  ExpectInfoOnly(c, run, text, dir);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramOptions, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Only exactly --help or --version as the one argument is asked for the text:
// anything else is an ordinary command line, which the tester starts by
// deleting the old verdict. Here it then finds no file to test and rejects
// the upload as untested.
TEST(ProgramOptions, OtherArgumentsGoToTheTester) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"--help", "TEST"}, {"--version", "LOCAL"}, {"--HELP"}, {"-h"}, {"--help="}};
  for (const auto& args : commandLines) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    ScratchDir dir;
    WriteFile(dir / "PCBPASS.TXT", kVerdict);
    ProgramRun run = RunProgram(TesterPath(), args, dir.path(), false);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "PCBPASS.TXT"));
    const std::string verdict = ReadFile(dir / "PCBFAIL.TXT");
    EXPECT_EQ(verdict, "\r\n\rKestrune> Upload could not be tested");
    EXPECT_EQ(run.out.find("Usage:"), std::string::npos) << run.out;
  }
}

}  // namespace
