// Write confinement of child processes with the kernel's Landlock.
//
// The ruleset is built in the parent, before the child is made: it handles
// every write-side right the running kernel knows (writing and truncating
// files, making and removing entries of every kind, moving entries between
// directories) and grants them beneath the directories given, and writing
// (and truncating) to the files given. Reading and executing stay allowed
// everywhere. The child applies the ruleset to itself right before it runs
// its program (RestrictSelf); from then on it and everything it starts can
// write nowhere else, whatever user it runs as. Where the kernel can (ABI 6)
// they can neither signal nor reach by an abstract socket a process outside
// the confinement.
#ifndef KESTRUNE_PLATFORM_LANDLOCK_H_
#define KESTRUNE_PLATFORM_LANDLOCK_H_

#include <string>
#include <vector>

namespace dos {

// Where a confined child may write. Each name must exist when the ruleset
// is made; a directory counts with everything beneath it.
struct WriteConfinement {
  std::vector<std::string> directories;
  std::vector<std::string> files;
};

// The Landlock ABI version of the running kernel; 0 when it has none (not
// built in, or turned off at boot).
int LandlockAbi();
inline bool LandlockAvailable() { return LandlockAbi() > 0; }

// Builds the ruleset for `confinement`: 0 and *rulesetFd (close-on-exec,
// owned by the caller), or an error number: ENOSYS or EOPNOTSUPP when the
// kernel has no Landlock, the error of opening a name that cannot be
// opened, EINVAL for a "file" that is a directory.
[[nodiscard]] int MakeWriteRuleset(const WriteConfinement& confinement, int* rulesetFd);

// In the child, right before the exec (it only makes system calls, so it
// may run between fork and exec): no new privileges for the process, then
// the ruleset. 0 or the error number.
[[nodiscard]] int RestrictSelf(int rulesetFd);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_LANDLOCK_H_
