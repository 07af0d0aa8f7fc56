// DOS file services on POSIX; see dos_file.h.
#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace dos {
namespace {

bool Lstat(const std::string& path, struct stat* st) { return lstat(path.c_str(), st) == 0; }

bool IsReadOnlyFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

DosError ErrorFor(int err, const std::string& path) { return DosErrorFromErrno(err, path); }

}  // namespace

bool IsReadOnlyPath(std::string_view path) {
  struct stat st;
  return Lstat(ToHostPath(path), &st) && IsReadOnlyFile(st);
}

DosError DeleteFile(std::string_view path) {
  std::string p = ToHostPath(path);
  struct stat st;
  if (!Lstat(p, &st)) return ErrorFor(errno, p);
  // A device (NUL, CON, COMn map to /dev) is not a file DOS can delete;
  // unlinking its node would take it away from the whole system.
  if (S_ISDIR(st.st_mode) || IsReadOnlyFile(st) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return kAccessDenied;
  if (unlink(p.c_str()) != 0) return ErrorFor(errno, p);
  return kNoError;
}

DosError RenameFile(std::string_view from, std::string_view to) {
  std::string src = ToHostPath(from);
  std::string dst = ToHostPath(to);
  struct stat st;
  if (!Lstat(src, &st)) return ErrorFor(errno, src);
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return kAccessDenied;  // a device stays
  struct stat dstSt;
  if (Lstat(dst, &dstSt)) {
    // The target name found the source itself without regard to case: a
    // change of the name's case, which a case-blind system has to allow.
    // The name as given is the part after the last separator, or after a
    // drive prefix ("W:UPLOAD.ZIP").
    std::string given = BaseName(to);
    if (LastSeparator(to) == std::string_view::npos && to.size() >= 2 && to[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(to[0])))
      given = std::string(to.substr(2));
    std::string literal = DirectoryPart(dst) + given;
    if (dstSt.st_dev != st.st_dev || dstSt.st_ino != st.st_ino || literal == src ||
        BaseName(literal).empty() || Lstat(literal, &dstSt))
      return kAccessDenied;  // DOS never renames over an entry
    dst = literal;
  }
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
    return kNoError;
  int err = errno;
  if (err == EEXIST) return kAccessDenied;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without RENAME_NOREPLACE: the check above has to do.
    if (rename(src.c_str(), dst.c_str()) == 0) return kNoError;
    err = errno;
  }
  return ErrorFor(err, dst);
}

DosError ReplaceFile(std::string_view source, std::string_view target) {
  std::string src = ToHostPath(source);
  std::string dst = FollowLinks(target);
  const bool followed = dst != ToHostPath(target);
  struct stat st;
  if (!Lstat(src, &st)) return ErrorFor(errno, src);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  // A device, FIFO or socket is no file to replace: renamed over, a device
  // such as /dev/null would be gone for the whole system.
  struct stat old;
  bool had = Lstat(dst, &old);
  if (had && (S_ISDIR(old.st_mode) || IsReadOnlyFile(old) ||
              (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))))
    return kAccessDenied;
  // The new content takes the old file's place and keeps what the file was
  // to others: its permissions and, where the caller may give them, its
  // owner and group. A sysop who saves as root must not leave the host's
  // user a configuration it can no longer read.
  if (had && S_ISREG(old.st_mode)) {
    if (chown(src.c_str(), old.st_uid, old.st_gid) != 0) {
      // Not permitted for an ordinary user; the file then stays theirs.
    }
    chmod(src.c_str(), old.st_mode & 07777);
  }
  if (rename(src.c_str(), dst.c_str()) == 0) return kNoError;
  int err = errno;
  if (err != EXDEV || !followed) return ErrorFor(err, dst);
  // The link leads to another file system: the new content is copied to a
  // temporary file beside the target, which then replaces it in one rename.
  std::string temp = DirectoryPart(dst) + "." + BaseName(dst) + ".~" + std::to_string(getpid());
  unlink(temp.c_str());
  DosError result = CopyFile(src, temp);
  if (result != kNoError) return result;
  if (had && S_ISREG(old.st_mode)) chmod(temp.c_str(), old.st_mode & 07777);
  if (rename(temp.c_str(), dst.c_str()) != 0) {
    err = errno;
    unlink(temp.c_str());
    return ErrorFor(err, dst);
  }
  unlink(src.c_str());
  return kNoError;
}

DosError MakeDirectory(std::string_view path) {
  std::string p = ToHostPath(path);
  if (mkdir(p.c_str(), 0777) == 0) return kNoError;
  if (errno == EEXIST) return kAccessDenied;
  if (errno == ENOENT) return kPathNotFound;
  return DosErrorFromErrno(errno);
}

DosError RemoveDirectory(std::string_view path) {
  std::string p = ToHostPath(path);
  struct stat st;
  if (!Lstat(p, &st) || !S_ISDIR(st.st_mode)) return kPathNotFound;
  struct stat cwd;
  if (stat(".", &cwd) == 0 && cwd.st_dev == st.st_dev && cwd.st_ino == st.st_ino)
    return kCurrentDirectory;
  if (rmdir(p.c_str()) == 0) return kNoError;
  if (errno == ENOENT || errno == ENOTDIR) return kPathNotFound;
  return kAccessDenied;  // not empty, busy, no permission
}

int GetAttributes(std::string_view path) {
  std::string p = ToHostPath(path);
  struct stat st;
  if (!Lstat(p, &st)) return -1;
  int attr = kAttrArchive;
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  if (IsReadOnlyFile(st)) attr |= kAttrReadOnly;
  std::string base = BaseName(p);
  if (!base.empty() && base[0] == '.' && base != "." && base != "..") attr |= kAttrHidden;
  return attr;
}

DosError SetAttributes(std::string_view path, uint8_t attributes) {
  std::string p = ToHostPath(path);
  struct stat st;
  if (!Lstat(p, &st)) return ErrorFor(errno, p);
  if (S_ISLNK(st.st_mode)) return kAccessDenied;  // never change what a link points to
  if (!S_ISREG(st.st_mode)) return kNoError;      // directories carry no read-only bit
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (mode == (st.st_mode & 07777)) return kNoError;
  if (chmod(p.c_str(), mode) != 0) return ErrorFor(errno, p);
  return kNoError;
}

bool IsOrdinaryFile(std::string_view path) {
  struct stat st;
  return Lstat(ToHostPath(path), &st) && S_ISREG(st.st_mode);
}

bool IsDirectory(std::string_view path) {
  struct stat st;
  return Lstat(ToHostPath(path), &st) && S_ISDIR(st.st_mode);
}

bool EntryExists(std::string_view path) {
  struct stat st;
  return Lstat(ToHostPath(path), &st);
}

long long FileSize(std::string_view path) {
  struct stat st;
  if (!Lstat(ToHostPath(path), &st) || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

void ToDosDateTime(time_t mtime, uint16_t* date, uint16_t* time) {
  constexpr uint16_t kFirstDate = (0 << 9) | (1 << 5) | 1;     // 1 Jan 1980
  constexpr uint16_t kLastDate = (127 << 9) | (12 << 5) | 31;  // 31 Dec 2107
  constexpr uint16_t kLastTime = (23 << 11) | (59 << 5) | 29;  // 23:59:58
  struct tm tm;
  uint16_t d;
  uint16_t t;
  if (!localtime_r(&mtime, &tm)) {
    d = mtime < 0 ? kFirstDate : kLastDate;
    t = mtime < 0 ? 0 : kLastTime;
  } else if (tm.tm_year < 80) {
    d = kFirstDate;
    t = 0;
  } else if (tm.tm_year > 207) {
    d = kLastDate;
    t = kLastTime;
  } else {
    d = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
    t = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
  }
  if (date) *date = d;
  if (time) *time = t;
}

bool GetFileDateTime(std::string_view path, uint16_t* date, uint16_t* time) {
  struct stat st;
  if (!Lstat(ToHostPath(path), &st)) return false;
  ToDosDateTime(st.st_mtime, date, time);
  return true;
}

DosError CopyFile(std::string_view from, std::string_view to) {
  std::string src = ToHostPath(from);
  std::string dst = ToHostPath(to);
  UniqueFd in(open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!in.valid()) return errno == ELOOP ? kAccessDenied : ErrorFor(errno, src);
  struct stat sst;
  if (fstat(in.get(), &sst) != 0 || !S_ISREG(sst.st_mode)) return kAccessDenied;
  fcntl(in.get(), F_SETFL, fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
  struct stat dstSt;
  bool existed = Lstat(dst, &dstSt);
  if (existed) {
    if (S_ISDIR(dstSt.st_mode) || S_ISLNK(dstSt.st_mode) || IsReadOnlyFile(dstSt) ||
        (dstSt.st_dev == sst.st_dev && dstSt.st_ino == sst.st_ino))
      return kAccessDenied;  // also: a file cannot be copied onto itself
  }
  bool isDevice = existed && S_ISCHR(dstSt.st_mode);
  UniqueFd out(open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.valid()) return errno == ELOOP ? kAccessDenied : ErrorFor(errno, dst);
  DosError result = kNoError;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = kAccessDenied;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out.get(), std::string_view(buf, static_cast<size_t>(n)))) {
      result = DosErrorFromErrno(errno);
      break;
    }
  }
  in.Reset();
  if (result == kNoError && !isDevice) {
    // COPY keeps the source's date and time.
    struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    futimens(out.get(), times);
  }
  if (!out.Close() && result == kNoError) result = DosErrorFromErrno(errno);
  if (result != kNoError && !isDevice) unlink(dst.c_str());  // no half copies left behind
  return result;
}

std::string FollowLinks(std::string_view path) {
  std::string p = ToHostPath(path);
  // As many steps as the kernel follows before it calls it a loop.
  for (int step = 0; step < 40; ++step) {
    struct stat st;
    if (!Lstat(p, &st) || !S_ISLNK(st.st_mode)) return p;
    std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = readlink(p.c_str(), text.data(), text.size());
    if (n <= 0) return p;
    text.resize(static_cast<size_t>(n));
    if (text[0] != '/') text = DirectoryPart(p) + text;
    p = text;
  }
  return p;
}

// ------------------------------------------------------------------ FileLock

namespace {

constexpr int kLockStepMillis = 20;

// One attempt at an exclusive open-file-description lock; true when taken,
// and also on a file system that keeps no locks (there is nothing to wait
// for there, and appends must still work).
bool TryLock(int fd, long long offset, long long length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return true;
    if (errno != EINTR) return false;
  }
  return true;
}

// Waits in short steps until the lock is taken or the time is up. The steps
// vary a little, so that nodes waiting for one another do not keep meeting.
bool LockWithin(int fd, long long offset, long long length, int waitMillis) {
  int waited = 0;
  unsigned spread = static_cast<unsigned>(getpid());
  for (;;) {
    if (TryLock(fd, offset, length)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    if (waited >= waitMillis) return false;
    spread = spread * 1103515245u + 12345u;
    int step = kLockStepMillis + static_cast<int>((spread >> 16) % kLockStepMillis);
    usleep(static_cast<useconds_t>(step) * 1000);
    waited += step;
  }
}

}  // namespace

FileLock::~FileLock() { Release(); }

bool FileLock::LockRegion(std::string_view path, long long offset, long long length,
                          int waitMillis) {
  Release();
  std::string p = FollowLinks(path);
  UniqueFd fd(open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!fd.valid()) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !LockWithin(fd.get(), offset, length, waitMillis))
    return false;
  fd_ = std::move(fd);
  return true;
}

bool FileLock::LockFile(std::string_view path, int waitMillis) {
  Release();
  std::string p = ToHostPath(path);
  const long long deadline = MonotonicMillis() + waitMillis;
  for (;;) {
    UniqueFd fd(open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd.valid()) return false;
    long long left = deadline - MonotonicMillis();
    if (!LockWithin(fd.get(), 0, 1, left > 0 ? static_cast<int>(left) : 0)) return false;
    // The holder before may have removed the file while this one waited:
    // the lock then guards a name nobody else will open.
    struct stat held, named;
    if (fstat(fd.get(), &held) == 0 && Lstat(p, &named) && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = std::move(fd);
      remove_ = p;
      return true;
    }
    fd.Reset();
    if (MonotonicMillis() > deadline) return false;
  }
}

void FileLock::Release() {
  if (!fd_.valid()) return;
  // Removed while still held: a waiter then finds its file gone and opens
  // the name again.
  if (!remove_.empty()) unlink(remove_.c_str());
  remove_.clear();
  fd_.Reset();
}

// ------------------------------------------------------------ text appends

DosError AppendToTextFile(std::string_view path, std::string_view bytes) {
  std::string p = FollowLinks(path);
  struct stat st;
  if (Lstat(p, &st)) {
    if (!S_ISREG(st.st_mode) || IsReadOnlyFile(st)) return kAccessDenied;
  }
  UniqueFd owner(open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!owner.valid()) return errno == ELOOP ? kAccessDenied : ErrorFor(errno, p);
  const int fd = owner.get();
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kAccessDenied;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!LockWithin(fd, 0, kAppendLockEnd, kAppendLockMillis)) return kAccessDenied;

  // The end of the text: the first Ctrl-Z, or the end of the file.
  if (fstat(fd, &st) != 0) return kAccessDenied;
  const off_t size = st.st_size;
  std::string contents(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < contents.size()) {
    ssize_t r = pread(fd, contents.data() + got, contents.size() - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return kAccessDenied;
    got += static_cast<size_t>(r);
  }
  size_t end = contents.find('\x1a');
  if (end == std::string::npos) end = contents.size();
  std::string piece;
  if (end > 0 && contents[end - 1] != '\n') piece = "\r\n";
  piece.append(bytes);
  const std::string tail = contents.substr(end);
  piece += tail;

  if (WriteAllAt(fd, piece, static_cast<off_t>(end))) return kNoError;
  const DosError error = DosErrorFromErrno(errno);
  // Put back what was there: the tail over the bytes written, the old
  // length. Neither needs room the file did not have.
  (void)WriteAllAt(fd, tail, static_cast<off_t>(end));
  if (ftruncate(fd, size) != 0) {
    // Nothing more can be done; the error is reported all the same.
  }
  return error;
}

}  // namespace dos
