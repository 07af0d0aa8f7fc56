// The node's serial port on POSIX; see serial.h.
#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/write_all.h"

namespace dos {

UniqueFd OpenComPort(int n) {
  if (n < 1) return UniqueFd();
  std::string device = ComDevicePath(n);
  if (device.empty()) return UniqueFd();
  // A KESTRUNE_COM<n> that names a regular file, or nothing yet, keeps the
  // caller's output in that file: created when missing, always written at
  // its end. The default device is never created.
  int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  const std::string variable = "KESTRUNE_COM" + std::to_string(n);
  const char* named = std::getenv(variable.c_str());
  struct stat st;
  if (named && *named && (stat(device.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode)))
    flags |= O_APPEND | O_CREAT;
  int fd;
  do {
    // O_NONBLOCK: a port with no carrier must not hang the open.
    fd = open(device.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return UniqueFd();
  int now = fcntl(fd, F_GETFL);
  if (now >= 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  return UniqueFd(fd);
}

namespace {

// The modem status bits, or -1 when the device has none (a pseudo-terminal,
// a pipe, a file): then every line counts as present.
int ModemBits(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return -1;
  return bits;
}

}  // namespace

bool CarrierDetect(int fd) {
  if (fd < 0) return false;
  int bits = ModemBits(fd);
  return bits < 0 || (bits & TIOCM_CAR) != 0;
}

bool ClearToSend(int fd) {
  if (fd < 0) return false;
  int bits = ModemBits(fd);
  return bits < 0 || (bits & TIOCM_CTS) != 0;
}

namespace {

// A device whose other end went away (a FIFO without a reader) must give a
// failed write, not end the tester with SIGPIPE: the signal is blocked for
// the write and a SIGPIPE it raised is taken back. A SIGPIPE can only be
// pending already when it was blocked before, so only then is the pending
// set asked for.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    if (sigismember(&old_, SIGPIPE) == 1) {
      sigset_t pending;
      sigemptyset(&pending);
      sigpending(&pending);
      was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
  }
  ~SigpipeGuard() {
    if (raised_ && !was_pending_) {
      struct timespec zero {0, 0};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void Raised() { raised_ = true; }

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

}  // namespace

bool ComWriteWithin(int fd, const void* data, size_t n, int stallMillis) {
  if (fd < 0) return false;
  SigpipeGuard guard;
  // Non-blocking for the length of the call, so that a stall has a limit;
  // the descriptor is blocking again afterwards.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  struct Restore {
    int fd, flags;
    ~Restore() {
      if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
    }
  } restore{fd, flags};

  // After a short write the rest goes out only while the carrier holds; a
  // port that takes nothing for stallMillis has stalled.
  bool wrote = false;
  auto writeSome = [&](const char* p, size_t left) -> ssize_t {
    if (wrote) {
      wrote = false;
      if (!CarrierDetect(fd)) {
        errno = EIO;
        return -1;
      }
    }
    for (;;) {
      const ssize_t w = write(fd, p, left);
      if (w > 0) wrote = true;
      if (w >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        if (w < 0 && errno == EPIPE) guard.Raised();
        return w;
      }
      struct pollfd pfd {fd, POLLOUT, 0};
      const int ready = poll(&pfd, 1, stallMillis);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) || !CarrierDetect(fd)) {
        errno = EIO;  // stalled too long, or the line went
        return -1;
      }
    }
  };
  return WriteAllWith(std::string_view(static_cast<const char*>(data), n), writeSome);
}

bool ComWrite(int fd, const void* data, size_t n) {
  return ComWriteWithin(fd, data, n, kComStallMillis);
}

}  // namespace dos
