// The errno translation; see dos_error.h.
#include "platform/dos_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace dos {

DosError DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kNoError;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EEXIST:
      return kFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EXDEV:
      return kNotSameDevice;
    default:
      return kAccessDenied;  // EACCES, EPERM, EISDIR, EROFS, ELOOP, EBUSY, EIO ...
  }
}

DosError DosErrorFromErrno(int err, std::string_view nativePath) {
  if (err != ENOENT) return DosErrorFromErrno(err);
  // A missing file in an existing directory is "file not found"; a missing
  // directory on the way is "path not found".
  const size_t slash = nativePath.find_last_of('/');
  if (slash == std::string_view::npos) return kFileNotFound;
  const std::string dir(slash == 0 ? std::string_view("/") : nativePath.substr(0, slash));
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kFileNotFound;
  return kPathNotFound;
}

DosError ExecErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case ETXTBSY:
      return kAccessDenied;
    case ENOMEM:
      return kInsufficientMemory;
    case E2BIG:
      return kBadEnvironment;
    case ENOEXEC:
    case ELIBBAD:
      return kBadFormat;
    default:
      return kGeneralFailure;
  }
}

}  // namespace dos
