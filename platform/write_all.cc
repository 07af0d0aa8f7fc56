// The write-all loop; see write_all.h.
#include "platform/write_all.h"

#include <unistd.h>

namespace dos {

bool WriteAll(int fd, std::string_view bytes) {
  return WriteAllWith(bytes, [fd](const char* data, size_t n) { return write(fd, data, n); });
}

bool WriteAllAt(int fd, std::string_view bytes, off_t offset, size_t* written) {
  return WriteAllWith(
      bytes,
      [fd, &offset](const char* data, size_t n) {
        // The loop passes only the bytes still left, so the offset has to advance with them: after
        // 3 bytes taken at offset 8, the next call writes at 11.
        const ssize_t w = pwrite(fd, data, n, offset);
        if (w > 0) offset += w;
        return w;
      },
      written);
}

}  // namespace dos
