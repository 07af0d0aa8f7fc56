// File services for a work directory: the tree an upload was extracted into.
//
// Names found inside a work directory are what an archive held. They are
// native names and never pass through ToHostPath: a backslash in them is an
// ordinary character, and NUL, CON, AUX, PRN, COM1 or LPT1 are ordinary
// files, never devices. The services below take native paths and translate
// nothing; the work directory's own path (formed from the configuration) is
// followed as the sysop set it up, but its last component must be a
// directory, never a link.
//
// Inside the tree no symbolic link is ever followed. Every walk works
// relative to open directory handles (openat, unlinkat, fstatat with
// AT_SYMLINK_NOFOLLOW, directories opened with O_NOFOLLOW|O_DIRECTORY), so
// that each entry costs its own few system calls, whatever its depth, and no
// link can be swapped in between a check and the step that acts on it. A
// walk keeps one directory open at a time: it goes back up through ".." and
// checks that it arrived where it came from (device and inode), so that a
// tree of any depth never runs out of descriptors.
#ifndef KESTRUNE_PLATFORM_WORK_TREE_H_
#define KESTRUNE_PLATFORM_WORK_TREE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace dos {

enum class TreeKind : uint8_t { File, Directory, Other };  // Other: a link, device, FIFO, socket

// An entry as a walk meets it. The status fields (size, date, time,
// attributes: read-only from the mode bits of a file, hidden for a name
// beginning with '.', directory, archive always) are filled only when the
// walk was asked for them.
struct TreeEntry {
  std::string name;
  TreeKind kind = TreeKind::Other;
  int depth = 0;  // 0 for the entries of the walk's root itself
  uint32_t size = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint8_t attributes = 0;
};

// Called once for every entry below the root; for a directory its answer
// says whether the walk goes into it. Entries come in the order the
// directory holds them.
using TreeVisitor = std::function<bool(const TreeEntry&)>;

// Walks the tree below `root`. `withStatus` reads each entry's status (one
// fstatat); without it only the kind is known. A directory that cannot be
// opened contributes nothing. False when the root cannot be opened (missing,
// no directory, a link).
bool WalkWorkTree(std::string_view root, bool withStatus, const TreeVisitor& visit);

// Removes `path` and everything below it; an entry of the name that is no
// directory (a file, a link) is removed itself. Links are removed, never
// followed; read-only files and directories without the owner's access are
// removed all the same. kNoError when nothing of the name is left (also when
// there was nothing), kAccessDenied when something stays, kPathNotFound for
// an empty path.
[[nodiscard]] DosError RemoveWorkTree(std::string_view path);

// Gives the owner read access to every file and read and search access to
// every directory of the tree, the root included, without following links,
// so that a scanner not running as root can read every entry. False when an
// entry could not be given access (the rest are still done).
bool MakeWorkTreeReadable(std::string_view root);
// The same, and in the same walk (one status call per entry) `visit` is
// told of every entry as WalkWorkTree with status tells it, entries below a
// directory it answers false for left out; the access is still given to
// everything.
bool MakeWorkTreeReadable(std::string_view root, const TreeVisitor& visit);

// A directory entry of any kind under its exact name (links not followed).
bool WorkEntryExists(std::string_view path);
// An entry of `directory` whose name equals `name` without regard to case.
bool WorkNameTaken(std::string_view directory, std::string_view name);
// Creates the directory `path` (mode 0777 less the umask, as MakeDirectory
// does). 0 or a DosError.
[[nodiscard]] DosError MakeWorkDirectory(std::string_view path);
// Renames the entry `from` of `directory` to `to` (a name in the same
// directory) unless an entry of that name exists. 0 or a DosError.
[[nodiscard]] DosError RenameWorkEntry(std::string_view directory, std::string_view from,
                                       std::string_view to);

// A name that every file service of this layer, and a child's command line,
// takes as exactly itself: printable ASCII without blanks and without
// \ / : * ? " < > |, not "." or "..", at most 64 bytes, and not a DOS
// device name (NUL, CON, AUX, PRN, COM1 to COM9, LPT1 to LPT9, with any
// extension, any case).
bool IsPlainName(std::string_view name);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_WORK_TREE_H_
