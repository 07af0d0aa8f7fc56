// An owned descriptor (a device, a file): closed when the owner goes, moved
// but never copied, so that it is closed exactly once.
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
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor (if any); the object then holds none.
  void Reset();

 private:
  int fd_ = -1;
};

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_UNIQUE_FD_H_
