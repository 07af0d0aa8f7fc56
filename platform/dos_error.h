// DOS error codes, and the one translation of a POSIX errno into them.
//
// The convention of this layer: a call that can fail with a reason returns a
// DosError (kNoError when it worked), or gives one through a DosError*
// out-parameter when its result is something else (a descriptor, a file
// object's lastError()). A call that only says yes or no returns bool.
#ifndef KESTRUNE_PLATFORM_DOS_ERROR_H_
#define KESTRUNE_PLATFORM_DOS_ERROR_H_

#include <string_view>

namespace dos {

// DOS error codes the programs look at.
enum DosError : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInsufficientMemory = 8,
  kBadEnvironment = 10,
  kBadFormat = 11,
  kCurrentDirectory = 16,
  kNotSameDevice = 17,
  kGeneralFailure = 31,
  kDiskFull = 39,
  kFileExists = 80,
};

// The DOS error for a POSIX errno of a file call: 0 kNoError, ENOENT 2,
// ENOTDIR/ENAMETOOLONG 3, EMFILE/ENFILE 4, EEXIST 80, ENOSPC/EDQUOT/EFBIG 39,
// EXDEV 17, anything else (EACCES, EPERM, EISDIR, EROFS, ELOOP, EIO ...) 5.
[[nodiscard]] DosError DosErrorFromErrno(int err);
// The same for a call on a native path: a missing entry (ENOENT) is
// kFileNotFound when the path's directory exists, else kPathNotFound.
[[nodiscard]] DosError DosErrorFromErrno(int err, std::string_view nativePath);
// The DOS error of a program that could not be started (the load-and-execute
// service): ENOENT 2, ENOTDIR 3, EACCES/EPERM/ETXTBSY 5, ENOMEM 8, E2BIG 10
// (the environment or the command tail), ENOEXEC/ELIBBAD 11 (no program),
// anything else 31.
[[nodiscard]] DosError ExecErrorFromErrno(int err);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_DOS_ERROR_H_
