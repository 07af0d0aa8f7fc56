// Plain file operations on native paths; see native_file.h.
#include "platform/native_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace dos {

bool GetNativeStatus(const std::string& path, NativeStatus* status) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  status->size = static_cast<long long>(st.st_size);
  status->mtime = st.st_mtime;
  // The inode number is unique only within one file system.
  status->id = static_cast<unsigned long long>(st.st_ino);
  status->directory = S_ISDIR(st.st_mode);
  return true;
}

// Both names must be on one file system; otherwise this fails with EXDEV and nothing is copied.
bool RenameNative(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveNative(const std::string& path) { return unlink(path.c_str()) == 0; }

// Without `truncate` a longer file keeps its tail: "AB" over "12345" leaves "AB345".
bool WriteNative(const std::string& path, std::string_view bytes, bool truncate) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644));
  if (!fd.valid()) return false;
  const bool ok = WriteAll(fd.get(), bytes);
  // Close comes before `ok` so that it runs even after a failed write; an error from closing
  // counts as failure too.
  return fd.Close() && ok;
}

bool MayExecute(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace dos
