// Child processes on POSIX, no shell: posix_spawn, or fork and exec for a
// child confined with Landlock (posix_spawn cannot apply a ruleset). The
// fork path keeps what posix_spawn gives: the signals blocked in the parent
// around the fork, the dispositions reset and the mask emptied in the child
// before the exec, the standard handles put in place, every other
// descriptor closed on the exec, and the exec's error number sent back over
// a close-on-exec pipe, so that "could not be started" stays apart from
// "started and exited with 127".
//
// A detached child calls setsid before the exec (it leads a new session and
// process group, with no controlling terminal). The parent polls its output
// pipe, a pidfd for its end (20 ms polling where the kernel has none) and a
// pipe that the stop-signal handler writes to; it learns of the end with
// waitid(WNOWAIT), so the group is signalled only while the child is still
// unreaped and its group id cannot have been taken by another process.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/landlock.h"
#include "platform/unique_fd.h"

namespace dos {

namespace {

// Signals whose disposition the child gets back at its default.
constexpr int kResetSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE,
                                 SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGALRM};

// The descriptors `wanted` (-1: the caller's own) put in place of 0, 1 and
// 2 of the child that `actions` make, and every other descriptor closed
// there, so that the tester's own log, the COM port and work files stay the
// tester's. Each source is first copied above 2 here, so that a source that
// is itself 0, 1 or 2 is not overwritten before it is used; `moved` holds
// the copies, for the caller to close once the child is started. 0, or the
// error number when a copy or an action cannot be made.
int PlaceDescriptors(const int (&wanted)[3], UniqueFd (&moved)[3],
                     posix_spawn_file_actions_t* actions) {
  for (int i = 0; i < 3; ++i) {
    if (wanted[i] < 0) continue;
    moved[i].Reset(fcntl(wanted[i], F_DUPFD_CLOEXEC, 3));
    if (!moved[i].valid()) return errno;
  }
  for (int i = 0; i < 3; ++i) {
    if (!moved[i].valid()) continue;
    if (int e = posix_spawn_file_actions_adddup2(actions, moved[i].get(), i)) return e;
  }
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

// The child's signals: the usual terminal signals at their default
// disposition, an empty mask, and for a detached child a session of its own.
void SetChildSignals(bool detached, posix_spawnattr_t* attr) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : kResetSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (detached) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(attr, flags);
}

// The child's environment: the caller's, with the entries of `overrides`
// ("NAME=value") in place of those of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  auto overridden = [&](const char* entry) {
    for (const std::string& o : overrides) {
      const size_t eq = o.find('=');
      if (eq != std::string::npos && std::strncmp(entry, o.c_str(), eq + 1) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) env.emplace_back(*e);
  for (const std::string& o : overrides) env.push_back(o);
  return env;
}

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// In the child of the fork: sends the error number to the parent and ends.
[[noreturn]] void ChildFailed(int reportFd, int err) {
  (void)!write(reportFd, &err, sizeof err);
  _exit(127);
}

// Starts a confined child with fork and exec: 0 and *pid, or the error
// number (nothing runs then). `wanted` as for PlaceDescriptors.
int ForkConfined(const std::string& path, char* const* argv, char* const* envp,
                 const int (&wanted)[3], bool detached, const WriteConfinement& confinement,
                 pid_t* pid) {
  int rulesetFd = -1;
  if (int e = MakeWriteRuleset(confinement, &rulesetFd)) return e;
  UniqueFd ruleset(rulesetFd);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  // What the child reports its failure to exec on, and the parent reads.
  UniqueFd reportRead(ends[0]), reportWrite(ends[1]);
  UniqueFd moved[3];
  for (int i = 0; i < 3; ++i) {
    if (wanted[i] < 0) continue;
    moved[i].Reset(fcntl(wanted[i], F_DUPFD_CLOEXEC, 3));
    if (!moved[i].valid()) return errno;
  }
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t child = fork();
  if (child == 0) {
    // Only system calls from here to the exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : kResetSignals) sigaction(sig, &dfl, nullptr);
    const int report = reportWrite.get();
    if (detached && setsid() < 0) ChildFailed(report, errno);
    for (int i = 0; i < 3; ++i)
      if (moved[i].valid() && dup2(moved[i].get(), i) < 0) ChildFailed(report, errno);
    // Every descriptor above 2 (the copies, the ruleset, the report pipe
    // and whatever the caller holds) goes with the exec. The kernel has
    // this call wherever it has Landlock.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      ChildFailed(report, errno);
    if (int e = RestrictSelf(ruleset.get())) ChildFailed(report, e);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path.c_str(), argv, envp);
    ChildFailed(report, errno);
  }
  const int forkError = child < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  reportWrite.Reset();
  if (forkError != 0) return forkError;
  int childError = 0;
  ssize_t got;
  do {
    got = read(reportRead.get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  reportRead.Reset();
  ruleset.Reset();
  for (UniqueFd& fd : moved) fd.Reset();
  if (got == static_cast<ssize_t>(sizeof childError)) {
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return childError != 0 ? childError : ECHILD;
  }
  *pid = child;
  return 0;
}

}  // namespace

namespace {

// The termination request: the first signal's number, and a pipe that the
// handler writes a byte into, so that a wait in poll wakes up at once.
volatile sig_atomic_t g_stop_signal = 0;
int g_stop_pipe[2] = {-1, -1};
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnStopSignal(int sig) {
  const int saved = errno;
  if (g_stop_signal == 0) g_stop_signal = sig;
  if (g_stop_pipe[1] >= 0) {
    const char byte = 1;
    (void)!write(g_stop_pipe[1], &byte, 1);
  }
  errno = saved;
}

// A descriptor that becomes readable when the process ends; none where the
// kernel has none (the wait then polls).
UniqueFd OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return UniqueFd(static_cast<int>(fd));
  }
#endif
  (void)pid;
  return UniqueFd();
}

// Whether the child has ended; it stays a zombie (not reaped), so that its
// process group cannot be taken by another process meanwhile.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  int r;
  do {
    r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  return r < 0 || info.si_pid == pid;
}

void SignalGroup(pid_t pid, int sig) {
  // The child makes itself a session and group leader before it runs its
  // program; a group not made yet is signalled through the child itself.
  if (kill(-pid, sig) != 0) kill(pid, sig);
}

// The running detached child: its output pipe, its end and its stopping.
class DetachedWait {
 public:
  DetachedWait(pid_t pid, UniqueFd out, const ChildProgram& child)
      : pid_(pid), out_(std::move(out)), child_(child), pidfd_(OpenPidFd(pid)) {}

  // Waits until the child ends, the deadline passes (-1: none) or a stop is
  // requested. Returns 0 when it ended by itself, else the kChild... result.
  int Wait(long long deadline) {
    while (true) {
      if (g_stop_signal != 0) return kChildStopped;
      if (HasEnded(pid_)) return 0;
      long long now = MonotonicMillis();
      if (deadline >= 0 && now >= deadline) return kChildTimedOut;
      int timeout = pidfd_.valid() ? -1 : 20;
      if (deadline >= 0) {
        long long left = deadline - now;
        if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
      }
      Poll(timeout);
    }
  }

  // SIGTERM to the group, a grace for the child to end, then SIGKILL.
  void Stop() {
    SignalGroup(pid_, SIGTERM);
    const long long until = MonotonicMillis() + kStopGraceSeconds * 1000LL;
    while (!HasEnded(pid_)) {
      long long left = until - MonotonicMillis();
      if (left <= 0) break;
      Poll(static_cast<int>(pidfd_.valid() ? left : std::min(left, 20LL)));
    }
  }

  // After the child's end: whatever of its group still runs is killed, and
  // what is waiting in the pipe is read (a process that left the group may
  // hold the pipe open: nothing is waited for).
  void Finish() {
    kill(-pid_, SIGKILL);
    // Bounded: a process outside the group may go on writing.
    for (int chunks = 0; out_.valid() && chunks < 256; ++chunks) {
      struct pollfd p = {out_.get(), POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || !ReadSome()) break;
    }
  }

 private:
  void Poll(int timeout) {
    struct pollfd fds[3];
    int n = 0;
    int outIndex = -1;
    if (out_.valid()) {
      outIndex = n;
      fds[n++] = {out_.get(), POLLIN, 0};
    }
    if (pidfd_.valid()) fds[n++] = {pidfd_.get(), POLLIN, 0};
    int stopIndex = -1;
    if (g_stop_pipe[0] >= 0) {
      stopIndex = n;
      fds[n++] = {g_stop_pipe[0], POLLIN, 0};
    }
    int r = poll(fds, static_cast<nfds_t>(n), timeout);
    if (r <= 0) return;
    if (outIndex >= 0 && (fds[outIndex].revents & (POLLIN | POLLHUP | POLLERR))) ReadSome();
    if (stopIndex >= 0 && (fds[stopIndex].revents & POLLIN)) {
      // The request stays in g_stop_signal; the bytes only woke us.
      char bytes[64];
      while (read(g_stop_pipe[0], bytes, sizeof bytes) > 0) {
      }
    }
  }

  // Reads one chunk; false (and the pipe closed) at its end.
  bool ReadSome() {
    char buffer[4096];
    ssize_t got;
    do {
      got = read(out_.get(), buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      out_.Reset();
      return false;
    }
    if (child_.output) child_.output(std::string_view(buffer, static_cast<size_t>(got)));
    return true;
  }

  pid_t pid_;
  UniqueFd out_;
  const ChildProgram& child_;
  UniqueFd pidfd_;
};

// Waits for the child's end and gives its status (or -1 with errno).
int Reap(pid_t pid) {
  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 256 + WTERMSIG(status);
  errno = ECHILD;
  return -1;
}

}  // namespace

static int RunChild(const ChildProgram& child) {
  if (child.path.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (child.detached && g_stop_signal != 0) return kChildStopped;
  std::vector<std::string> strings;
  strings.reserve(child.args.size() + 1);
  strings.push_back(child.path);
  for (const auto& a : child.args) strings.push_back(a);
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // A detached child's own standard handles: the null device for input,
  // the pipe for output and error.
  ChildProgram placed = child;
  UniqueFd nullIn, outRead, outWrite;
  if (child.detached) {
    if (placed.stdinFd < 0) {
      nullIn.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC | O_NOCTTY));
      if (!nullIn.valid()) return -1;
      placed.stdinFd = nullIn.get();
    }
    if (placed.stdoutFd < 0 || placed.stderrFd < 0) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return -1;
      outRead.Reset(ends[0]);
      outWrite.Reset(ends[1]);
      if (placed.stdoutFd < 0) placed.stdoutFd = outWrite.get();
      if (placed.stderrFd < 0) placed.stderrFd = outWrite.get();
    }
  }

  // As system() does for an attached child: the console's Ctrl-C and
  // Ctrl-\ are for the child.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (!child.detached) {
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
  }
  auto restoreSignals = [&] {
    if (!child.detached) {
      sigaction(SIGINT, &oldInt, nullptr);
      sigaction(SIGQUIT, &oldQuit, nullptr);
    }
  };

  // posix_spawn shares the memory until the exec instead of copying it, and
  // returns the exec's errno when it fails: "could not be started" is told
  // apart from "started and exited with 127".
  std::fflush(nullptr);
  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  if (!child.environment.empty()) {
    envStrings = ChildEnvironment(child.environment);
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  char* const* env = envp.empty() ? environ : envp.data();
  const int wanted[3] = {placed.stdinFd, placed.stdoutFd, placed.stderrFd};
  pid_t pid = -1;
  int spawnError = 0;
  if (child.confinement) {
    spawnError = ForkConfined(child.path, argv.data(), env, wanted, child.detached,
                              *child.confinement, &pid);
  } else {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    SetChildSignals(child.detached, &attr);
    UniqueFd moved[3];
    spawnError = PlaceDescriptors(wanted, moved, &actions);
    if (spawnError == 0)
      spawnError = posix_spawn(&pid, child.path.c_str(), &actions, &attr, argv.data(), env);
    for (UniqueFd& fd : moved) fd.Reset();
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  if (spawnError != 0) {
    restoreSignals();
    errno = spawnError;
    return -1;
  }
  outWrite.Reset();

  int stopped = 0;
  if (child.detached) {
    DetachedWait wait(pid, std::move(outRead), child);
    long long deadline =
        child.timeLimitSeconds > 0 ? MonotonicMillis() + child.timeLimitSeconds * 1000LL : -1;
    if (child.deadlineMillis >= 0 && (deadline < 0 || child.deadlineMillis < deadline))
      deadline = child.deadlineMillis;
    stopped = wait.Wait(deadline);
    if (stopped != 0) wait.Stop();
    wait.Finish();
  }
  int result = Reap(pid);
  restoreSignals();
  if (stopped != 0) return stopped;
  return result;
}

int RunAndWait(const ChildProgram& child, DosError* startError) {
  const int rc = RunChild(child);
  if (rc == -1 && startError) *startError = ExecErrorFromErrno(errno);
  return rc;
}

void CatchStopSignals() {
  if (g_stop_pipe[0] < 0 && pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_stop_pipe[0] = g_stop_pipe[1] = -1;
  }
  for (int sig : kStopSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // ignored (nohup): leave it so
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction pipeIgnore {};
  pipeIgnore.sa_handler = SIG_IGN;
  sigemptyset(&pipeIgnore.sa_mask);
  sigaction(SIGPIPE, &pipeIgnore, nullptr);
}

int StopSignal() { return g_stop_signal; }

void KeepStandardHandlesOpen() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    UniqueFd opened(open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
    if (opened.get() == fd)
      (void)opened.Release();  // it took the free number itself
    else if (opened.valid())
      dup2(opened.get(), fd);
  }
}

int ProcessId() { return static_cast<int>(getpid()); }

int StartInBackground(const BackgroundProgram& program) {
  std::vector<std::string> argv{program.path};
  for (const std::string& a : program.args) argv.push_back(a);
  std::vector<std::string> env = program.env;
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    int null = open("/dev/null", O_RDWR);
    if (chdir(program.cwd.c_str()) != 0 || null < 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so that a stop never misses the group
  return static_cast<int>(pid);
}

void StopProcessGroup(int pid, bool force) {
  if (pid > 0) kill(-pid, force ? SIGKILL : SIGTERM);
}

bool ReapEndedChild(ChildEnd* end) {
  int status = 0;
  const pid_t pid = waitpid(-1, &status, WNOHANG);
  if (pid <= 0) return false;
  *end = ChildEnd{};
  end->pid = static_cast<int>(pid);
  if (WIFEXITED(status)) {
    end->exited = true;
    end->code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end->signal = WTERMSIG(status);
  }
  return true;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

void CatchStopSignalsWith(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool IsExecutableFile(const std::string& nativePath) {
  struct stat st;
  if (nativePath.empty() || stat(nativePath.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  // Root passes access(X_OK) for any file with one x bit; the bits decide.
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  return access(nativePath.c_str(), X_OK) == 0;
}

UniqueFd OpenRedirection(const std::string& nativePath, RedirectMode mode, bool followLinks,
                         DosError* dosError) {
  DosError dummy;
  if (!dosError) dosError = &dummy;
  *dosError = kNoError;
  if (nativePath.empty()) {
    *dosError = kFileNotFound;
    return UniqueFd();
  }
  int flags = O_CLOEXEC | O_NOCTTY;
  if (!followLinks) flags |= O_NOFOLLOW;
  switch (mode) {
    case RedirectMode::Input:
      flags |= O_RDONLY;
      break;
    case RedirectMode::Output:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case RedirectMode::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  struct stat st;
  bool exists = (followLinks ? stat(nativePath.c_str(), &st) : lstat(nativePath.c_str(), &st)) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) {
      *dosError = kAccessDenied;
      return UniqueFd();
    }
    // DOS read-only: no owner write bit; checked here because root may write.
    if (mode != RedirectMode::Input && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
      *dosError = kAccessDenied;
      return UniqueFd();
    }
  }
  int fd;
  do {
    fd = open(nativePath.c_str(), flags, 0666);  // O_TRUNC leaves devices alone
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Creating a file on a full disk answers "access denied", as DOS's
    // create call does when no room for the entry is left.
    const int err = errno;
    *dosError = err == ENOSPC || err == EDQUOT || err == EFBIG ? kAccessDenied
                                                                : DosErrorFromErrno(err, nativePath);
    return UniqueFd();
  }
  UniqueFd opened(fd);
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // it changed under us
    *dosError = kAccessDenied;
    return UniqueFd();
  }
  return opened;
}

}  // namespace dos
