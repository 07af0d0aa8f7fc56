// Landlock through its raw system calls (no library): the header gives the
// structures; rights newer than the header are defined here with the
// kernel's values.
#include "platform/landlock.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/unique_fd.h"

#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#endif
#ifndef LANDLOCK_SCOPE_SIGNAL
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

namespace dos {

namespace {

// The ruleset's attributes as ABI 6 knows them; the header may be older.
// The kernel takes the size given, so an older kernel is given only the
// first field.
struct RulesetAttributes {
  uint64_t handledAccessFs = 0;
  uint64_t handledAccessNet = 0;
  uint64_t scoped = 0;
};

// The write-side rights of ABI 1: changing a file's data and every change
// of a directory's entries.
constexpr uint64_t kWriteRightsAbi1 =
    LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
    LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
    LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
    LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

// The write-side rights the kernel of that ABI knows: ABI 2 adds moving and
// linking entries between directories, ABI 3 truncating. Later ABIs add no
// right that writes to the file system.
uint64_t WriteRights(int abi) {
  uint64_t rights = kWriteRightsAbi1;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  return rights;
}

// The rights that a rule on a file (not a directory) may grant.
uint64_t FileRights(int abi) {
  uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  return rights;
}

int AddRule(int ruleset, const std::string& path, uint64_t rights, bool directory) {
  UniqueFd fd(open(path.c_str(), O_PATH | O_CLOEXEC | (directory ? O_DIRECTORY : 0)));
  if (!fd.valid()) return errno;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return errno;
  if (!directory && S_ISDIR(st.st_mode)) return EINVAL;
  struct landlock_path_beneath_attr beneath {};
  beneath.allowed_access = rights;
  beneath.parent_fd = fd.get();
  const long r = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
  return r == 0 ? 0 : errno;
}

}  // namespace

int LandlockAbi() {
  static const int abi = [] {
    const long v =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return v > 0 ? static_cast<int>(v) : 0;
  }();
  return abi;
}

int MakeWriteRuleset(const WriteConfinement& confinement, int* rulesetFd) {
  *rulesetFd = -1;
  const int abi = LandlockAbi();
  if (abi <= 0) return ENOSYS;
  RulesetAttributes attr;
  attr.handledAccessFs = WriteRights(abi);
  size_t size = sizeof attr.handledAccessFs;
  if (abi >= 6) {
    // Nor may the child signal, or reach by an abstract socket, a process
    // outside its confinement (the tester, the host).
    attr.scoped = LANDLOCK_SCOPE_SIGNAL | LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET;
    size = sizeof attr;
  }
  const long fd = syscall(SYS_landlock_create_ruleset, &attr, size, 0);
  if (fd < 0) return errno;
  UniqueFd ruleset(static_cast<int>(fd));
  fcntl(ruleset.get(), F_SETFD, FD_CLOEXEC);
  int err = 0;
  for (const std::string& dir : confinement.directories)
    if (err == 0) err = AddRule(ruleset.get(), dir, WriteRights(abi), true);
  for (const std::string& file : confinement.files)
    if (err == 0) err = AddRule(ruleset.get(), file, FileRights(abi), false);
  if (err != 0) return err;
  *rulesetFd = ruleset.Release();
  return 0;
}

int RestrictSelf(int rulesetFd) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (syscall(SYS_landlock_restrict_self, rulesetFd, 0) != 0) return errno;
  return 0;
}

}  // namespace dos
