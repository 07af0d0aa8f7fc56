// An owned descriptor (a device, a file, a pipe end): closed when the owner
// goes, moved but never copied, so that it is closed exactly once.
#ifndef KESTRUNE_PLATFORM_UNIQUE_FD_H_
#define KESTRUNE_PLATFORM_UNIQUE_FD_H_

#include <utility>

namespace dos {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor held (if any) and holds `fd` instead (-1: none).
  void Reset(int fd = -1);
  // Closes the descriptor now and tells whether the close went well (the
  // last error of a write may show only there); true when none was held.
  [[nodiscard]] bool Close();
  // Gives the descriptor up without closing it; the object then holds none.
  [[nodiscard]] int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_UNIQUE_FD_H_
