// The owned descriptor; see unique_fd.h.
#include "platform/unique_fd.h"

#include <unistd.h>

namespace dos {

void UniqueFd::Reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace dos
