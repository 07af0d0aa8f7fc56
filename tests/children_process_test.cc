// The installed tester and its children: a standard output of the tester
// that goes nowhere, the time limit, termination requests to the tester, and
// paths with blanks on the children's command lines. Real unzip, real
// clamscan with the stage's EICAR database, real sleeping children.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_node.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::Stage;
using testing_support::Exists;
using testing_support::ProcessRuns;
using testing_support::ReadFile;

const std::string kVirusNotice =
    "\r\n\r\r\nYour upload failed virus scanning!  Though this does not positively mean\r\n"
    "it contains a virus, it is likely.  Please check your file and your\r\n"
    "system carefully.  The sysop will examine your upload further.\r\n";

// A tester started by hand, for what Stage::Execute cannot do: a standard
// output that is closed, a pipe without reader or a terminal, and a signal
// in the middle of a run.
class ManualRun {
 public:
  // stdoutFd: the descriptor for standard output and error; -1 closes them.
  ManualRun(Stage& s, const std::vector<std::string>& args, int stdoutFd) : s_(s) {
    std::string command = s.CommandLine(args);
    // The shell and env hand over to the tester: its process id is the one
    // started here, and a signal sent to it reaches the tester.
    const size_t env = command.find("&& env ");
    command.replace(env, 3, "&& exec ");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      if (stdoutFd >= 0) {
        dup2(stdoutFd, 1);
        dup2(stdoutFd, 2);
      } else {
        close(1);
        close(2);
      }
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  pid_t pid() const { return pid_; }

  // Waits for the end (reading the caller's line and `terminal`, when given,
  // meanwhile); the exit status, 128 + n for signal n, or -1 after `seconds`.
  int Wait(int seconds, int terminal = -1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
      Pump(terminal);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        if (terminal >= 0) ReadTerminal(terminal);
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        return -1;
      }
    }
  }

  // Reads the caller's line and `terminal` (when given) for a moment.
  void Pump(int terminal = -1) {
    pollfd p[2] = {{s_.line.master(), POLLIN, 0}, {terminal, POLLIN, 0}};
    poll(p, terminal >= 0 ? 2 : 1, 20);
    s_.line.Drain();
    if (terminal >= 0) ReadTerminal(terminal);
  }

  std::string shown;  // what reached the terminal

 private:
  void ReadTerminal(int fd) {
    char buffer[4096];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<size_t>(n));
    }
  }

  Stage& s_;
  pid_t pid_ = -1;
};

// A scanner that writes a lot before the real clamscan runs and reports.
void UseNoisyClamscan(Stage& s) {
  s.UseScanner("NOISY", "seq 1 20000\nseq 1 20000 >&2\nexec clamscan \"$@\"\n", 1);
  s.Set("Parms", "-r --no-summary -d E2E.NDB", "NOISY");
}

// A standard output of the tester that goes nowhere (closed, or a pipe whose
// reader has gone) never reaches the scanner: the EICAR upload is rejected
// for its virus, a clean one passes, and the tester ends with exit code 1
// or 0 (writing its screen into the dead pipe does not end it).
TEST(ChildrenProcess, AStandardOutputThatGoesNowhereNeverPassesAVirus) {
  for (bool closed : {true, false}) {
    for (bool virus : {true, false}) {
      SCOPED_TRACE(std::string(closed ? "closed" : "pipe without reader") +
                   (virus ? ", virus" : ", clean"));
      Stage s;
      UseNoisyClamscan(s);
      s.Description("FOO.ZIP", 1234, "Maybe a virus");
      std::vector<e2e::PackedFile> files = {{"README.TXT", "hello\r\n"}};
      if (virus) files.push_back({"EICAR.COM", e2e::Eicar()});
      s.Zip("FOO.ZIP", files);
      int fd = -1;
      int p[2];
      if (!closed) {
        ASSERT_EQ(pipe(p), 0);
        close(p[0]);
        fd = p[1];
      }
      ManualRun run(s, {"FOO.ZIP", "UPLOAD", "DESC.TXT"}, fd);
      if (!closed) close(p[1]);
      EXPECT_EQ(run.Wait(120), virus ? 1 : 0) << s.OwnLog();
      if (virus) {
        EXPECT_FALSE(s.HasPass()) << s.Pass();
        EXPECT_EQ(s.Fail(), kVirusNotice) << s.OwnLog();
      } else {
        EXPECT_FALSE(s.HasFail());
        EXPECT_EQ(s.Pass(), "\r\n\r") << s.OwnLog();
      }
      EXPECT_TRUE(s.LeftoverWorkDirs().empty());
    }
  }
}

// A child that runs past TimeLimit is stopped with what it started, and the
// upload is rejected: through the description file, the caller log and
// PCBFAIL.TXT. The same for a dearchiver and for a scanner.
TEST(ChildrenProcess, AChildPastTheTimeLimitRejectsTheUpload) {
  // The child tells what it started on its screen (in the output): it may
  // write only in the work tree.
  const std::string slow =
      "PATH=/usr/bin:/bin\nsleep 60 & echo \"SLOW.PID $!\"\nwait\n";
  for (const char* what : {"dearchiver", "scanner"}) {
    SCOPED_TRACE(what);
    Stage s;
    s.Set("TimeLimit", "2");
    if (std::string(what) == "dearchiver") {
      const std::string path = s.tester + "/SLOWUNZIP";
      testing_support::WriteFile(path, "#!/bin/sh\n" + slow);
      fs::permissions(path, fs::perms::owner_all);
      s.Set("dearchiver", "SLOWUNZIP", "ZIP");
    } else {
      s.UseScanner("SLOWSCAN", slow, 1);
    }
    s.Description("FOO.ZIP", 1234, "Takes its time");
    s.Zip("FOO.ZIP", {{"README.TXT", "hello\r\n"}});
    const auto start = std::chrono::steady_clock::now();
    e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
    EXPECT_EQ(r.exitCode, 1) << r.output << s.OwnLog();
    EXPECT_EQ(s.Fail(), "\r\n\rKestrune> Test took too long");
    EXPECT_FALSE(s.HasPass());
    EXPECT_NE(s.ReadDescription().find("| Kestrune> Test took too long\r\n"), std::string::npos)
        << s.ReadDescription();
    EXPECT_NE(s.OwnLog().find("was stopped: the test of the upload ran past its time limit of 2 "
                              "seconds"),
              std::string::npos)
        << s.OwnLog();
    EXPECT_NE(s.CallerLog().find("Kestrune> Test took too long"), std::string::npos);
    const size_t told = r.output.find("SLOW.PID ");
    ASSERT_NE(told, std::string::npos) << r.output;
    const std::string pid = r.output.substr(told + 9, r.output.find('\n', told) - told - 9);
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(ProcessRuns(std::stoi(pid)));
    EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  }
}

// SIGTERM, SIGINT or SIGHUP to a tester whose scanner runs: the scanner and
// what it started are stopped, the work directory goes, PCBFAIL.TXT (never
// PCBPASS.TXT) is left, and on a terminal its scroll region and cursor are
// put back.
TEST(ChildrenProcess, ASignalStopsTheChildrenAndFailsTheUpload) {
  struct Case {
    int signal;
    bool terminal;
  } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.terminal ? " on a terminal" : ""));
    Stage s;
    // The process number goes into the scanner's temporary directory, beside
    // the work directory: it may write only in the work tree.
    s.UseScanner("HANG", "PATH=/usr/bin:/bin\nsleep 60 & echo $! >\"$TMPDIR/HANG.PID\"\nwait\n",
                 1);
    s.Description("FOO.ZIP", 1234, "Never finished");
    s.Zip("FOO.ZIP", {{"README.TXT", "hello\r\n"}});
    int master = -1, slave = -1;
    if (c.terminal) {
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    }
    int out = c.terminal ? slave : open("/dev/null", O_WRONLY);
    ManualRun run(s, {"FOO.ZIP", "UPLOAD", "DESC.TXT"}, out);
    close(out);
    const std::string pidFile = s.tester + "/WORK001.TMP/HANG.PID";
    for (int i = 0; i < 1000 && ReadFile(pidFile).find('\n') == std::string::npos; ++i)
      run.Pump(master);
    const std::string pid = ReadFile(pidFile);
    ASSERT_FALSE(pid.empty()) << s.OwnLog();
    // The work directory exists while the scanner runs.
    EXPECT_FALSE(s.LeftoverWorkDirs().empty());
    ASSERT_EQ(kill(run.pid(), c.signal), 0);
    EXPECT_EQ(run.Wait(30, master), 1) << s.OwnLog();
    EXPECT_FALSE(s.HasPass()) << s.Pass();
    EXPECT_EQ(s.Fail(), "\r\n\rKestrune> Testing was interrupted");
    EXPECT_FALSE(ProcessRuns(std::stoi(pid)));
    EXPECT_TRUE(s.LeftoverWorkDirs().empty());
    EXPECT_NE(s.OwnLog().find("ended by signal " + std::to_string(c.signal)), std::string::npos)
        << s.OwnLog();
    if (c.terminal) {
      const size_t reset = run.shown.rfind("\x1b[r");
      ASSERT_NE(reset, std::string::npos);
      EXPECT_NE(run.shown.find("\x1b[?25h", reset), std::string::npos);
      close(master);
    }
  }
}

// The upload's path and the tester's directory (so the work directory) hold
// blanks: the ZIP is extracted and scanned, and its EICAR file fails it.
TEST(ChildrenProcess, PathsWithBlanksAreExtractedAndScanned) {
  Stage s;
  const std::string tester = s.scratch / "kestrune with blanks";
  fs::rename(s.tester, tester);
  s.tester = tester;
  s.program = tester + "/kestrune";
  const std::string dir = s.node.dir + "/up loads";
  fs::create_directories(dir);
  s.Description("A B.ZIP", 1234, "Blanks everywhere");
  for (bool virus : {false, true}) {
    SCOPED_TRACE(virus ? "virus" : "clean");
    std::vector<e2e::PackedFile> files = {{"README.TXT", "hello\r\n"}};
    if (virus) files.push_back({"EICAR.COM", e2e::Eicar()});
    const std::string upload = s.Zip(dir + "/A B.ZIP", files);
    e2e::Run r = s.Execute({upload, "UPLOAD", "DESC.TXT"});
    EXPECT_EQ(r.exitCode, virus ? 1 : 0) << r.output << s.OwnLog();
    if (virus) {
      EXPECT_EQ(s.Fail(), kVirusNotice) << r.output;
    } else {
      EXPECT_EQ(s.Pass(), "\r\n\r") << r.output << s.OwnLog();
      // clamscan saw the extracted file (each child's screen is in the output).
      EXPECT_NE(r.output.find("kestrune with blanks/WORK001/README.TXT: OK"), std::string::npos)
          << r.output;
    }
    EXPECT_TRUE(Exists(upload));
    EXPECT_TRUE(s.LeftoverWorkDirs().empty());
  }
}

}  // namespace
