// Child processes on POSIX: fork and execv, no shell. A close-on-exec pipe
// carries the errno of a failed execv back to the parent, so that "could not
// be started" is told apart from "started and exited with 127".
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace dos {

namespace {

// Signals whose disposition the child gets back at its default.
constexpr int kResetSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE,
                                 SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGALRM};

// In the child: puts the wanted descriptors at 0, 1, 2 and execs. Only
// async-signal-safe calls here. Never returns.
[[noreturn]] void ChildExec(const ChildProgram& child, char* const* argv, int errPipe) {
  for (int sig : kResetSignals) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Move the sources out of the way first, so that a source that is itself
  // 0, 1 or 2 is not overwritten before it is used.
  const int wanted[3] = {child.stdin_fd, child.stdout_fd, child.stderr_fd};
  int moved[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    if (wanted[i] < 0) continue;
    moved[i] = fcntl(wanted[i], F_DUPFD_CLOEXEC, 3);
    if (moved[i] < 0) {
      int e = errno;
      (void)!write(errPipe, &e, sizeof e);
      _exit(127);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (moved[i] < 0) continue;
    if (dup2(moved[i], i) < 0) {  // dup2 clears close-on-exec on the copy
      int e = errno;
      (void)!write(errPipe, &e, sizeof e);
      _exit(127);
    }
  }
  // Nothing but 0, 1 and 2 passes to the child: the tester's own log, the
  // COM port and work files stay the tester's. (Where the kernel lacks
  // close_range, descriptors without close-on-exec are inherited.)
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execv(child.path.c_str(), argv);
  int e = errno;
  (void)!write(errPipe, &e, sizeof e);
  _exit(127);
}

}  // namespace

int RunAndWait(const ChildProgram& child) {
  if (child.path.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<std::string> strings;
  strings.reserve(child.args.size() + 1);
  strings.push_back(child.path);
  for (const auto& a : child.args) strings.push_back(a);
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;

  // As system() does: the console's Ctrl-C and Ctrl-\ are for the child.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(fds[0]);
    close(fds[1]);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    errno = e;
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    ChildExec(child, argv.data(), fds[1]);
  }
  close(fds[1]);
  int execErrno = 0;
  ssize_t got;
  do {
    got = read(fds[0], &execErrno, sizeof execErrno);
  } while (got < 0 && errno == EINTR);
  close(fds[0]);

  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);

  if (got == static_cast<ssize_t>(sizeof execErrno)) {
    errno = execErrno;
    return -1;
  }
  if (w < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 256 + WTERMSIG(status);
  errno = ECHILD;
  return -1;
}

bool IsExecutableFile(const std::string& nativePath) {
  struct stat st;
  if (nativePath.empty() || stat(nativePath.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  // Root passes access(X_OK) for any file with one x bit; the bits decide.
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  return access(nativePath.c_str(), X_OK) == 0;
}

namespace {

int DosErrorFor(int e, const std::string& path) {
  switch (e) {
    case ENOENT: {
      // A missing file in an existing directory is "file not found"; a
      // missing directory on the way is "path not found".
      std::string dir = ".";
      size_t slash = path.find_last_of('/');
      if (slash == 0)
        dir = "/";
      else if (slash != std::string::npos)
        dir = path.substr(0, slash);
      struct stat st;
      if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 2;
      return 3;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    default:  // EACCES, EPERM, EISDIR, EROFS, ELOOP, ETXTBSY ...
      return 5;
  }
}

}  // namespace

int OpenRedirection(const std::string& nativePath, RedirectMode mode, bool followLinks,
                    int* dosError) {
  int dummy;
  if (!dosError) dosError = &dummy;
  *dosError = 0;
  if (nativePath.empty()) {
    *dosError = 2;
    return -1;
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
      *dosError = 5;
      return -1;
    }
    // DOS read-only: no owner write bit; checked here because root may write.
    if (mode != RedirectMode::Input && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
      *dosError = 5;
      return -1;
    }
  }
  int fd;
  do {
    fd = open(nativePath.c_str(), flags, 0666);  // O_TRUNC leaves devices alone
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *dosError = DosErrorFor(errno, nativePath);
    return -1;
  }
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // it changed under us
    close(fd);
    *dosError = 5;
    return -1;
  }
  return fd;
}

void CloseRedirection(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace dos
