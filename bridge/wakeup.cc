/*
 * Sleeps in one poll on an inotify descriptor and a process-wide pipe, so file changes and signals
 * end the same wait. Wait empties whichever became readable without telling which, so its caller
 * must look at everything again.
 */
#include "bridge/wakeup.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace bridge {

namespace {

// The self-pipe of Notify: one per process, as signals are.
int g_pipe[2] = {-1, -1};

void Drain(int fd) {
  char buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

Wakeup::Wakeup() {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
}

Wakeup::~Wakeup() {
  if (inotify_ >= 0) close(inotify_);
}

void Wakeup::Watch(const std::string& dir) {
  // A failed watch is not remembered, so a later call tries again.
  if (inotify_ < 0 || watched_.count(dir)) return;
  if (inotify_add_watch(inotify_, dir.c_str(),
                        IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) >= 0)
    watched_.insert(dir);
}

void Wakeup::Wait(int milliseconds) {
  pollfd p[2] = {{inotify_, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
  if (poll(p, 2, milliseconds) > 0) {
    if (inotify_ >= 0 && (p[0].revents & POLLIN)) Drain(inotify_);
    if (g_pipe[0] >= 0 && (p[1].revents & POLLIN)) Drain(g_pipe[0]);
  }
}

void Wakeup::Notify() {
  if (g_pipe[1] >= 0) {
    // write may change errno under the code that the signal interrupted. When the pipe is full the
    // byte is dropped, but others already wait there to end the poll.
    const int saved = errno;
    const char c = 1;
    (void)!write(g_pipe[1], &c, 1);
    errno = saved;
  }
}

}  // namespace bridge
