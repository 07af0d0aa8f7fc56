// Child processes: statuses, start failures, descriptors put in place in the
// child only, signals, and opening redirection files.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace dos {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::TestProgram;
using testing_support::WriteFile;

// Reads everything from fd until end of file.
std::string Drain(int fd) {
  std::string got;
  char buffer[4096];
  // On a pipe, end of file comes only once no write end is open, so the caller closes its own
  // first. A read error ends the loop too, and gives what came before it.
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  return got;
}

// Each guarantee holds for both ways of starting a child: posix_spawn, and
// fork and exec for a confined child (confined here to the whole tree, so
// that only the way of starting differs).
class RunAndWaitTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !LandlockAvailable()) GTEST_SKIP() << "the kernel has no Landlock";
  }
  ChildProgram Child() const {
    ChildProgram child;
    if (GetParam()) child.confinement = &anywhere_;
    return child;
  }
  const WriteConfinement anywhere_{{"/"}, {}};
};

INSTANTIATE_TEST_SUITE_P(Start, RunAndWaitTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Confined" : "Spawned"; });

TEST_P(RunAndWaitTest, Statuses) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"exitcode", {}, 0},
      {"exitcode", {"1"}, 1},
      {"exitcode", {"127"}, 127},  // a real 127 is an exit code, not a failure
      {"exitcode", {"255"}, 255},
      {"killself", {"15"}, 256 + SIGTERM},
      {"killself", {"9"}, 256 + SIGKILL},
      {"killself", {"11"}, 256 + SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (c.args.empty() ? std::string() : " " + c.args[0]));
    ChildProgram child = Child();
    child.path = TestProgram(c.program);
    child.args = c.args;
    EXPECT_EQ(RunAndWait(child), c.status);
  }
}

TEST_P(RunAndWaitTest, StartFailuresGiveMinusOneAndErrno) {
  ScratchDir scratch;
  WriteFile(scratch / "plain", "data\n");
  chmod((scratch / "plain").c_str(), 0644);
  WriteFile(scratch / "garbage", "no program at all\n");
  chmod((scratch / "garbage").c_str(), 0755);
  fs::create_directories(scratch / "dir");
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {scratch / "missing", ENOENT},
      {scratch / "nodir/missing", ENOENT},
      {"", ENOENT},
      {scratch / "plain", EACCES},
      {scratch / "dir", EACCES},
      {scratch / "garbage", ENOEXEC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ChildProgram child = Child();
    child.path = c.path;
    errno = 0;
    EXPECT_EQ(RunAndWait(child), -1);
    EXPECT_EQ(errno, c.error);
  }
}

TEST_P(RunAndWaitTest, ArgumentsArePassedAsGiven) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ChildProgram child = Child();
  child.path = TestProgram("echoargs");
  child.args = {"a b", "", "$(id)", "-x", "\"q\""};
  child.stdoutFd = p[1];
  EXPECT_EQ(RunAndWait(child), 0);
  close(p[1]);
  EXPECT_EQ(Drain(p[0]), "a b\n\n$(id)\n-x\n\"q\"\n");
  close(p[0]);
}

TEST_P(RunAndWaitTest, DescriptorsArePutInPlaceInTheChildOnly) {
  ScratchDir scratch;
  WriteFile(scratch / "in.txt", "input text\n");
  int in = open((scratch / "in.txt").c_str(), O_RDONLY | O_CLOEXEC);
  int both = open((scratch / "both.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int out = open((scratch / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(in, 0);
  ASSERT_GE(both, 0);
  ASSERT_GE(out, 0);
  struct stat before[3];
  for (int fd = 0; fd < 3; ++fd) ASSERT_EQ(fstat(fd, &before[fd]), 0);

  ChildProgram copy = Child();
  copy.path = TestProgram("readstdin");
  copy.stdinFd = in;
  copy.stdoutFd = out;
  EXPECT_EQ(RunAndWait(copy), 0);
  EXPECT_EQ(ReadFile(scratch / "out.txt"), "input text\n");

  // Both streams into one file.
  ChildProgram writer = Child();
  writer.path = TestProgram("writeboth");
  writer.args = {"to out", "to err"};
  writer.stdoutFd = both;
  writer.stderrFd = both;
  EXPECT_EQ(RunAndWait(writer), 0);
  EXPECT_EQ(ReadFile(scratch / "both.txt"), "to out\nto err\n");

  for (int fd = 0; fd < 3; ++fd) {
    struct stat now;
    ASSERT_EQ(fstat(fd, &now), 0);
    EXPECT_EQ(now.st_ino, before[fd].st_ino) << fd;
    EXPECT_EQ(now.st_dev, before[fd].st_dev) << fd;
  }
  close(in);
  close(both);
  close(out);
}

// A source that is itself one of 0, 1, 2 is read before anything is moved:
// standard output to a file and standard error to the caller's standard
// output must not both end in the file.
TEST_P(RunAndWaitTest, SourcesAmongTheStandardHandlesAreNotOverwritten) {
  ScratchDir scratch;
  int file = open((scratch / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int callerOut = open((scratch / "caller.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_GE(callerOut, 0);
  std::fflush(stdout);
  int savedOut = dup(1);
  ASSERT_GE(savedOut, 0);
  ASSERT_EQ(dup2(callerOut, 1), 1);  // the caller's standard output, for now

  ChildProgram child = Child();
  child.path = TestProgram("writeboth");
  child.args = {"OUT", "ERR"};
  child.stdoutFd = file;
  child.stderrFd = 1;
  int status = RunAndWait(child);

  dup2(savedOut, 1);
  close(savedOut);
  close(callerOut);
  close(file);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(scratch / "out.txt"), "OUT\n");
  EXPECT_EQ(ReadFile(scratch / "caller.txt"), "ERR\n");
}

// The child starts with default signal dispositions even where the caller
// ignores a signal, and the caller's own handlers are back afterwards.
TEST_P(RunAndWaitTest, SignalsAreTheChildsOwn) {
  struct sigaction ignore {}, oldTerm {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTERM, &ignore, &oldTerm);
  ChildProgram shell = Child();
  shell.path = "/bin/sh";
  shell.args = {"-c", "kill -TERM $$; exit 0"};
  EXPECT_EQ(RunAndWait(shell), 256 + SIGTERM);
  sigaction(SIGTERM, &oldTerm, nullptr);

  struct sigaction handler {}, oldInt {}, seen {};
  handler.sa_handler = [](int) {};
  sigemptyset(&handler.sa_mask);
  sigaction(SIGINT, &handler, &oldInt);
  ChildProgram child = Child();
  child.path = TestProgram("killself");
  child.args = {"2"};
  EXPECT_EQ(RunAndWait(child), 256 + SIGINT);
  sigaction(SIGINT, nullptr, &seen);
  EXPECT_EQ(seen.sa_handler, handler.sa_handler);
  sigaction(SIGINT, &oldInt, nullptr);
}

// Descriptors of the caller beyond the standard three stay the caller's.
TEST_P(RunAndWaitTest, OtherDescriptorsAreNotInherited) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);  // without close-on-exec
  ScratchDir scratch;
  ChildProgram shell = Child();
  shell.path = "/bin/sh";
  const std::string fd = std::to_string(p[1]);
  shell.args = {"-c", "if (: >&" + fd + ") 2>/dev/null; then echo open; else echo closed; fi"};
  int out = open((scratch / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  shell.stdoutFd = out;
  EXPECT_EQ(RunAndWait(shell), 0);
  close(out);
  close(p[0]);
  close(p[1]);
  EXPECT_EQ(ReadFile(scratch / "out.txt"), "closed\n");
}

// A detached child's output comes through the callback, both streams, and
// its standard input is the null device.
TEST_P(RunAndWaitTest, DetachedChildWritesIntoTheCallback) {
  ChildProgram child = Child();
  child.path = TestProgram("writeboth");
  child.args = {"to out", "to err"};
  child.detached = true;
  std::string got;
  child.output = [&](std::string_view bytes) { got += bytes; };
  EXPECT_EQ(RunAndWait(child), 0);
  EXPECT_EQ(got, "to out\nto err\n");

  ChildProgram reader = Child();
  reader.path = TestProgram("readstdin");
  reader.detached = true;
  got.clear();
  reader.output = [&](std::string_view bytes) { got += bytes; };
  EXPECT_EQ(RunAndWait(reader), 0);  // end of file at once, not a wait
  EXPECT_EQ(got, "");
}

// Environment entries given replace the inherited ones of the same name and
// add the others; a detached child leads a session of its own.
TEST_P(RunAndWaitTest, EnvironmentEntriesAndTheDetachedChildsSession) {
  setenv("KESTRUNE_TEST_OLD", "inherited", 1);
  setenv("KESTRUNE_TEST_KEPT", "kept", 1);
  ChildProgram shell = Child();
  shell.path = "/bin/sh";
  shell.args = {"-c",
                "echo \"$KESTRUNE_TEST_OLD $KESTRUNE_TEST_KEPT $KESTRUNE_TEST_NEW\"; "
                "echo \"$$ $(awk '{print $6}' /proc/$$/stat)\""};
  shell.environment = {"KESTRUNE_TEST_OLD=replaced", "KESTRUNE_TEST_NEW=added"};
  shell.detached = true;
  std::string got;
  shell.output = [&](std::string_view bytes) { got += bytes; };
  EXPECT_EQ(RunAndWait(shell), 0);
  unsetenv("KESTRUNE_TEST_OLD");
  unsetenv("KESTRUNE_TEST_KEPT");
  const size_t line = got.find('\n');
  ASSERT_NE(line, std::string::npos) << got;
  EXPECT_EQ(got.substr(0, line), "replaced kept added");
  const std::string ids = got.substr(line + 1);
  const size_t blank = ids.find(' ');
  ASSERT_NE(blank, std::string::npos) << got;
  EXPECT_EQ(ids.substr(0, blank) + "\n", ids.substr(blank + 1)) << "not a session leader";
}

// A termination request while a detached child runs: the child's group is
// stopped, RunAndWait gives kChildStopped, and no detached child starts
// afterwards. In a process of its own, since the request stays for the rest
// of the process.
TEST_P(RunAndWaitTest, AStopRequestStopsTheDetachedChild) {
  EXPECT_EXIT(
      {
        CatchStopSignals();
        ChildProgram sleeper = Child();
        sleeper.path = "/bin/sleep";
        sleeper.args = {"30"};
        sleeper.detached = true;
        std::thread ask([] {
          usleep(300000);
          kill(getpid(), SIGTERM);
        });
        const auto start = std::chrono::steady_clock::now();
        const int first = RunAndWait(sleeper);
        const auto took = std::chrono::steady_clock::now() - start;
        ask.join();
        ChildProgram quick = Child();
        quick.path = TestProgram("exitcode");
        quick.detached = true;
        const int second = RunAndWait(quick);
        // Attached children are SETUP's; they are not refused.
        quick.detached = false;
        const int attached = RunAndWait(quick);
        std::exit(first == kChildStopped && second == kChildStopped && attached == 0 &&
                          StopSignal() == SIGTERM && took < std::chrono::seconds(10)
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(IsExecutableFileTest, Table) {
  ScratchDir scratch;
  WriteFile(scratch / "prog", "#!/bin/sh\n");
  chmod((scratch / "prog").c_str(), 0755);
  WriteFile(scratch / "owneronly", "#!/bin/sh\n");
  chmod((scratch / "owneronly").c_str(), 0700);
  WriteFile(scratch / "plain", "x");
  chmod((scratch / "plain").c_str(), 0644);
  // A directory carries execute bits too, where they mean search, so the mode alone must not
  // decide.
  fs::create_directories(scratch / "dir");
  fs::create_symlink(scratch / "prog", scratch / "link");
  fs::create_symlink(scratch / "missing", scratch / "dangling");
  struct Case {
    const char* name;
    bool executable;
  };
  const Case cases[] = {
      {"prog", true}, {"owneronly", true}, {"plain", false},   {"dir", false},
      {"link", true}, {"dangling", false}, {"missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsExecutableFile(scratch / c.name), c.executable);
  }
  EXPECT_FALSE(IsExecutableFile(""));
}

TEST(OpenRedirectionTest, ModesAndErrors) {
  ScratchDir scratch;
  WriteFile(scratch / "old.txt", "old\n");
  WriteFile(scratch / "readonly.txt", "ro\n");
  chmod((scratch / "readonly.txt").c_str(), 0444);
  fs::create_directories(scratch / "dir");
  fs::create_symlink(scratch / "old.txt", scratch / "link.txt");

  struct Case {
    const char* name;
    RedirectMode mode;
    bool followLinks;
    int dosError;  // 0: opens
  };
  const Case cases[] = {
      {"old.txt", RedirectMode::Input, false, 0},
      {"readonly.txt", RedirectMode::Input, false, 0},
      {"missing.txt", RedirectMode::Input, false, 2},
      {"nodir/missing.txt", RedirectMode::Input, false, 3},
      {"dir", RedirectMode::Input, false, 5},
      {"dir", RedirectMode::Output, false, 5},
      {"readonly.txt", RedirectMode::Output, false, 5},
      {"readonly.txt", RedirectMode::Append, false, 5},
      {"nodir/new.txt", RedirectMode::Output, false, 3},
      {"old.txt/x", RedirectMode::Output, false, 3},
      {"link.txt", RedirectMode::Output, false, 5},
      {"link.txt", RedirectMode::Input, false, 5},
      {"link.txt", RedirectMode::Input, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosError error = kGeneralFailure;
    UniqueFd fd = OpenRedirection(scratch / c.name, c.mode, c.followLinks, &error);
    EXPECT_EQ(error, c.dosError);
    EXPECT_EQ(fd.valid(), c.dosError == 0);
    if (fd.valid()) {
      EXPECT_NE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    }
  }
  EXPECT_EQ(ReadFile(scratch / "readonly.txt"), "ro\n");
  EXPECT_EQ(ReadFile(scratch / "old.txt"), "old\n");

  // Output empties, Append keeps and writes at the end, both create.
  DosError error = kNoError;
  UniqueFd fd = OpenRedirection(scratch / "old.txt", RedirectMode::Append, false, &error);
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(write(fd.get(), "more\n", 5), 5);
  fd.Reset();
  EXPECT_EQ(ReadFile(scratch / "old.txt"), "old\nmore\n");
  fd = OpenRedirection(scratch / "old.txt", RedirectMode::Output, false, &error);
  ASSERT_TRUE(fd.valid());
  fd.Reset();
  EXPECT_EQ(ReadFile(scratch / "old.txt"), "");
  for (RedirectMode mode : {RedirectMode::Output, RedirectMode::Append}) {
    fs::remove(scratch / "new.txt");
    fd = OpenRedirection(scratch / "new.txt", mode, false, &error);
    EXPECT_TRUE(fd.valid());
    fd.Reset();
    EXPECT_TRUE(testing_support::Exists(scratch / "new.txt"));
  }
  // Devices open for writing without being touched.
  fd = OpenRedirection("/dev/null", RedirectMode::Output, true, &error);
  EXPECT_TRUE(fd.valid());
}

// Waits up to ten seconds for the one background child to end.
ChildEnd WaitForTheEnd() {
  ChildEnd end;
  // 1000 polls of 10 ms make the ten seconds. Running out of time is not reported, so callers must
  // check the fields of the result.
  for (int i = 0; i < 1000 && !ReapEndedChild(&end); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return end;
}

TEST(StartInBackgroundTest, RunsInItsDirectoryWithExactlyItsEnvironment) {
  ScratchDir scratch;
  fs::create_directories(scratch / "node");
  BackgroundProgram program;
  program.path = "/bin/sh";
  // The script writes four lines: its directory, the two variables, field 5 of its stat entry (the
  // process group) and its own number. "${KESTRUNE_LEAK-unset}" gives "unset" only when the
  // variable does not exist at all.
  program.args = {"-c",
                  "pwd > out.txt; echo \"$ONLY ${KESTRUNE_LEAK-unset}\" >> out.txt; "
                  "cut -d' ' -f5 /proc/$$/stat >> out.txt; echo $$ >> out.txt; "
                  "echo to-null; exit 7"};
  testing_support::ScopedEnv leak("KESTRUNE_LEAK", "x");  // not in its environment
  // PATH is needed for cut, which is no shell builtin.
  program.env = {"ONLY=given", "PATH=/usr/bin:/bin"};
  program.cwd = scratch / "node";
  const int pid = StartInBackground(program);
  ASSERT_GT(pid, 0);
  const ChildEnd end = WaitForTheEnd();
  EXPECT_EQ(end.pid, pid);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 7);
  const std::string out = ReadFile(scratch / "node/out.txt");
  // With no PWD in its environment the shell prints the physical path, so links in the scratch
  // path are resolved here as well.
  const std::string dir = fs::canonical(scratch / "node").string();
  // Its own process group: the group number is its own number.
  const std::string pidText = std::to_string(pid);
  EXPECT_EQ(out, dir + "\ngiven unset\n" + pidText + "\n" + pidText + "\n");
  ChildEnd none;
  EXPECT_FALSE(ReapEndedChild(&none));  // nothing else ended
}

TEST(StartInBackgroundTest, AMissingDirectoryEndsWith127AndAStopEndsTheGroup) {
  ScratchDir scratch;
  BackgroundProgram program;
  program.path = "/bin/sh";
  program.args = {"-c", "exit 0"};
  program.cwd = scratch / "missing";
  // The start itself succeeds and gives a pid; the missing directory shows only in the child's
  // end, as exit code 127.
  ASSERT_GT(StartInBackground(program), 0);
  ChildEnd end = WaitForTheEnd();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 127);

  // The shell stays in wait with the sleep as its own child. The pause below lets it get that far
  // before the group is stopped.
  program.args = {"-c", "sleep 30 & wait"};
  program.cwd = scratch.path();
  const int pid = StartInBackground(program);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  StopProcessGroup(pid, false);
  end = WaitForTheEnd();
  EXPECT_EQ(end.pid, pid);
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.signal, SIGTERM);
}

}  // namespace
}  // namespace dos
