// Writing every byte of a buffer to a descriptor: the one loop behind the
// layer's writes to files, devices and the terminal.
//
// A write that a signal interrupts is made again, and a short write goes on
// with the rest. An error ends the loop with errno as the write left it. A
// write that takes no byte of a buffer that is not empty ends it too, with
// errno ENOSPC: a descriptor that takes nothing never holds the caller in
// the loop. An empty buffer writes nothing and succeeds.
#ifndef KESTRUNE_PLATFORM_WRITE_ALL_H_
#define KESTRUNE_PLATFORM_WRITE_ALL_H_

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace dos {

// The loop over one write call: `writeSome(data, n)` writes up to `n` bytes
// and answers as write(2) does. `*written` (when given) is what went, also
// after a failure. True when every byte went.
template <typename WriteSome>
bool WriteAllWith(std::string_view bytes, WriteSome&& writeSome, size_t* written = nullptr) {
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t w = writeSome(bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (written) *written = done;
  return ok;
}

// All of `bytes` to `fd` at its own position.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);

// All of `bytes` to `fd` at `offset` (pwrite: the descriptor's position does
// not move); `*written` as for WriteAllWith.
[[nodiscard]] bool WriteAllAt(int fd, std::string_view bytes, off_t offset,
                              size_t* written = nullptr);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_WRITE_ALL_H_
