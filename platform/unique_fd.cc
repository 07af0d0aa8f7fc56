// The owned descriptor; see unique_fd.h.
#include "platform/unique_fd.h"

#include <unistd.h>

namespace dos {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) close(fd_);
  fd_ = fd;
}

bool UniqueFd::Close() {
  const int fd = std::exchange(fd_, -1);
  return fd < 0 || close(fd) == 0;
}

}  // namespace dos
