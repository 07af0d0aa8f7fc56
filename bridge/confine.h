// Where the bridge may reach: every path that a request or the queue names
// (the node directory, the upload, the description file) is written on the
// DOS side, by whoever may write there, and the bridge acts on it with the
// host user's rights. Each must lie, after "..", "." and every link are
// resolved, inside one of the directories the DOS drives stand for (the
// KESTRUNE_DRIVE_ variables).
#ifndef KESTRUNE_BRIDGE_CONFINE_H_
#define KESTRUNE_BRIDGE_CONFINE_H_

#include <string>
#include <vector>

namespace bridge {

// The directories of the drives in the environment (KESTRUNE_DRIVE_A ..
// KESTRUNE_DRIVE_Z, either case of the letter), resolved; a variable that
// names no directory is left out.
std::vector<std::string> DriveRoots();

// The native path with every link, "." and ".." resolved. A path whose last
// part does not exist (yet) is resolved through its directory. False when
// its directory does not exist.
bool ResolvePath(const std::string& nativePath, std::string* resolved);

// True when nativePath resolves inside (or to) one of `roots` (resolved
// directories, as DriveRoots gives them); *resolved is then the result.
bool InsideDrives(const std::string& nativePath, const std::vector<std::string>& roots,
                  std::string* resolved);

}  // namespace bridge

#endif  // KESTRUNE_BRIDGE_CONFINE_H_
