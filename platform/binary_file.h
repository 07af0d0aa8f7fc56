// Binary files with positioned reads and writes and the message base's region
// lock: an fcntl byte-range lock taken without waiting.
#ifndef KESTRUNE_PLATFORM_BINARY_FILE_H_
#define KESTRUNE_PLATFORM_BINARY_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dos {

class BinaryFile {
 public:
  enum class Mode { Read, ReadWrite };
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // ReadWrite fails for a read-only file (DOS error 5).
  bool Open(std::string_view path, Mode mode);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // Reads up to n bytes at the current position; returns the count read.
  size_t Read(void* buffer, size_t n);
  // Writes all n bytes at the current position; false on a short write.
  bool Write(const void* buffer, size_t n);
  bool Seek(long long offset);
  long long Tell() const;
  long long Size() const;
  // Locks [offset, offset+length) for writing without waiting. False when
  // another process holds any part of it.
  bool LockRegion(long long offset, long long length);
  void UnlockRegion(long long offset, long long length);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  long long pos_ = 0;
};

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_BINARY_FILE_H_
