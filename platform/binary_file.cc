// Binary files and region locks; see binary_file.h.
#include "platform/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/write_all.h"

namespace dos {

// Keeps the file position in pos_ and passes it to positioned reads and writes, which advance it
// by the bytes moved; the kernel's own offset is not used. A successful Open must come first:
// without a descriptor, Read returns 0, Size returns -1, and Write, Seek and LockRegion return
// false. Opening again or destroying the object closes the file, and its locks go with it.
BinaryFile::~BinaryFile() { Close(); }

bool BinaryFile::Open(std::string_view path, Mode mode) {
  Close();
  std::string host = ToHostPath(path);
  struct stat st;
  // Tested by hand because a privileged user can open a read-only file for writing. lstat sees a
  // symbolic link as a link, so that case is left to open.
  if (mode == Mode::ReadWrite && lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_mode & S_IWUSR) == 0) {
    error_ = kAccessDenied;
    return false;
  }
  // O_NONBLOCK keeps open from waiting on a FIFO; it is cleared again once the file is accepted.
  int flags = (mode == Mode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  UniqueFd fd(open(host.c_str(), flags));
  if (!fd.valid()) {
    error_ = errno == ENOENT ? kFileNotFound : DosErrorFromErrno(errno);
    return false;
  }
  // A directory opens without error for reading, so it is refused here. fd_ is still closed at
  // this point.
  if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    error_ = kAccessDenied;
    return false;
  }
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  fd_ = std::move(fd);
  pos_ = 0;
  writable_ = mode == Mode::ReadWrite;
  error_ = kNoError;
  return true;
}

void BinaryFile::Close() {
  fd_.Reset();  // also releases every lock of this process on the file
  pos_ = 0;
  writable_ = false;
}

size_t BinaryFile::Read(void* buffer, size_t n) {
  if (!fd_.valid()) return 0;
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t r = pread(fd_.get(), out + done, n - done, static_cast<off_t>(pos_));
    if (r < 0) {
      if (errno == EINTR) continue;
      // Bytes read before an error are still returned, so a short count can mean end of file or an
      // error.
      break;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
    pos_ += r;
  }
  return done;
}

bool BinaryFile::Write(const void* buffer, size_t n) {
  if (!fd_.valid() || !writable_) return false;
  size_t written = 0;
  const bool ok = WriteAllAt(fd_.get(), std::string_view(static_cast<const char*>(buffer), n),
                             static_cast<off_t>(pos_), &written);
  // Advances past whatever was written, even when the write failed part way.
  pos_ += static_cast<long long>(written);
  return ok;
}

bool BinaryFile::Seek(long long offset) {
  if (!fd_.valid() || offset < 0) return false;
  pos_ = offset;
  return true;
}

long long BinaryFile::Tell() const { return pos_; }

long long BinaryFile::Size() const {
  struct stat st;
  if (!fd_.valid() || fstat(fd_.get(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool BinaryFile::LockRegion(long long offset, long long length) {
  if (!fd_.valid() || offset < 0 || length <= 0) return false;
  struct flock fl {};
  // fcntl grants a write lock only on a descriptor open for writing.
  fl.l_type = writable_ ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  while (fcntl(fd_.get(), F_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void BinaryFile::UnlockRegion(long long offset, long long length) {
  if (!fd_.valid() || offset < 0 || length <= 0) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  while (fcntl(fd_.get(), F_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

}  // namespace dos
