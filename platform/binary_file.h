// Binary files with positioned reads and writes and the message base's region
// lock: an fcntl byte-range lock taken without waiting.
//
// fcntl locks belong to the process, not to the descriptor: a second
// BinaryFile of the same process on the same file neither sees nor is stopped
// by the first one's lock (only another process -- another node -- is), and
// closing ANY descriptor of the process on that file releases all of the
// process's locks on it. Keep one BinaryFile per locked file.
#ifndef KESTRUNE_PLATFORM_BINARY_FILE_H_
#define KESTRUNE_PLATFORM_BINARY_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/unique_fd.h"

namespace dos {

class BinaryFile {
 public:
  enum class Mode { Read, ReadWrite };
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens an existing file (nothing is created). ReadWrite fails for a
  // read-only file (DOS error 5); a directory fails with 5, a missing file
  // with 2. lastError() tells the DOS error of the last Open.
  bool Open(std::string_view path, Mode mode);
  DosError lastError() const { return error_; }
  bool IsOpen() const { return fd_.valid(); }
  void Close();
  // Reads up to n bytes at the current position; returns the count read.
  size_t Read(void* buffer, size_t n);
  // Writes all n bytes at the current position; false on a short write (and
  // always for a file opened for reading).
  bool Write(const void* buffer, size_t n);
  // Sets the position (beyond the end is allowed; false for a negative one).
  bool Seek(long long offset);
  long long Tell() const;
  long long Size() const;
  // Locks [offset, offset+length) for writing without waiting (a file opened
  // for reading takes a read lock). False when another process holds any part
  // of it, or when length is not positive.
  bool LockRegion(long long offset, long long length);
  void UnlockRegion(long long offset, long long length);
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  long long pos_ = 0;
  bool writable_ = false;
  DosError error_ = kNoError;
};

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_BINARY_FILE_H_
