// DOS file services on POSIX: delete, rename, directories, attributes, dates
// and atomic replacement, with DOS read-only semantics.
//
// Read-only is the DOS attribute: a file whose owner has no write permission.
// It cannot be deleted, renamed over or opened for writing (DOS error 5),
// checked from the mode bits by this layer, because the programs may run as
// root. Symbolic links are never followed: deleting one removes the link.
// Every function translates its path with ToHostPath.
#ifndef KESTRUNE_PLATFORM_DOS_FILE_H_
#define KESTRUNE_PLATFORM_DOS_FILE_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/unique_fd.h"

namespace dos {

// A read-only ordinary file (owner write bit clear) exists under the path.
bool IsReadOnlyPath(std::string_view path);

// DOS attribute bits.
enum Attribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// Error codes: a missing entry gives kFileNotFound when its directory
// exists, else kPathNotFound.

// 0 or a DosError. A read-only file, a directory or a device (NUL, CON,
// COMn) gives kAccessDenied; a link is removed itself, never what it points
// to.
[[nodiscard]] DosError DeleteFile(std::string_view path);
// Renames a file, directory or link; the target must not exist (DOS rule):
// an existing target (of any kind) gives kAccessDenied, checked atomically
// with RENAME_NOREPLACE where the file system has it. A read-only source may
// be renamed, as under DOS; a device (NUL, CON, COMn) cannot. A target that
// names the source itself in another case changes the case of the name
// ("upload.zip" to "UPLOAD.ZIP").
[[nodiscard]] DosError RenameFile(std::string_view from, std::string_view to);
// Replaces target by source in one atomic rename: there is never a moment
// without the target. A target that is a link (a host or configuration file
// the sysop linked) is followed: its final target is replaced and the link
// stays; when that target lies on another file system than the source, the
// source is first copied beside it. A read-only target, a directory, a device, a FIFO or
// a socket gives kAccessDenied (a device renamed over would be gone for the
// whole system), a source that is not an ordinary file kAccessDenied, a missing source
// kFileNotFound, source and target on different file systems kNotSameDevice
// (nothing is copied then).
[[nodiscard]] DosError ReplaceFile(std::string_view source, std::string_view target);
// An existing entry gives kAccessDenied, a missing parent kPathNotFound.
[[nodiscard]] DosError MakeDirectory(std::string_view path);
// Must be an empty directory (a link to one is not removed):
// kPathNotFound when it is no directory, kCurrentDirectory for the current
// directory, kAccessDenied when not empty.
[[nodiscard]] DosError RemoveDirectory(std::string_view path);

// Attributes as DOS reports them (read-only from the mode bits of an ordinary
// file -- directories are never read-only --, hidden for a name beginning
// with '.', directory, archive always, also on directories; never
// system/volume). Returns -1 when the entry does not exist. Links are not
// followed: a link reports archive (and hidden) only.
int GetAttributes(std::string_view path);
// Only the read-only bit can be changed; 0 or a DosError. Setting it clears
// every write bit, clearing it gives the owner write permission. A directory
// is left alone (0); a link gives kAccessDenied (what it points to is never
// changed).
[[nodiscard]] DosError SetAttributes(std::string_view path, uint8_t attributes);

// An ordinary file (not a directory, not a link) exists under the path.
bool IsOrdinaryFile(std::string_view path);
// A directory (not a link to one) exists under the path.
bool IsDirectory(std::string_view path);
// Any entry (file, directory, link) exists under the path.
bool EntryExists(std::string_view path);
// Size of an ordinary file, or -1.
long long FileSize(std::string_view path);

// DOS date and time words from a modification time in local time; years
// before 1980 become 1 January 1980 00:00:00, after 2107 31 December 2107
// 23:59:58 (the last moment DOS can express). Seconds are stored halved.
void ToDosDateTime(time_t mtime, uint16_t* date, uint16_t* time);
// The file's DOS date and time; false when it does not exist.
bool GetFileDateTime(std::string_view path, uint16_t* date, uint16_t* time);

// Copies a file (the programs' COPY): creates or empties the target. 0 or a
// DosError. The source is opened without following links (a link, a
// directory or a device as source gives kAccessDenied). A read-only target,
// a directory, a link, or the source itself as target give kAccessDenied and
// leave it untouched. The copy keeps the source's modification time, as COPY
// does. When the copy fails half-way the partial target is removed.
[[nodiscard]] DosError CopyFile(std::string_view from, std::string_view to);

// The path of the file a host or configuration file's path names: the host
// path with the links of its last component followed to their final target
// (relative link texts taken from the link's directory). A path that is no
// link comes back as ToHostPath gives it. Never use it for names inside a
// work directory, whose links are never followed.
std::string FollowLinks(std::string_view path);

// An exclusive lock between processes (nodes): an open file description lock
// (fcntl F_OFD_SETLK), so that it conflicts with the record locks of other
// processes, also other instances of this program, and is not dropped when the
// same process closes another descriptor of the file. Released by Release or
// when the object goes (or the process ends). On a file system that keeps no
// locks at all, a lock counts as taken.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks [offset, offset + length) of a host file (links followed; created
  // when missing), waiting in short steps up to waitMillis for another
  // process to let go. False when the file cannot be opened for writing or
  // the time ran out.
  bool LockRegion(std::string_view path, long long offset, long long length, int waitMillis);
  // Locks a lock file of its own (no link followed), which Release removes
  // again; a lock file that its holder removed while this one waited is made
  // anew, so that two holders never hold two files of one name.
  bool LockFile(std::string_view path, int waitMillis);
  bool Held() const { return fd_.valid(); }
  void Release();

 private:
  UniqueFd fd_;
  std::string remove_;  // the lock file to remove on release
};

// Appends bytes (DOS text already: give them CR LF) to a host's text file
// (a description file, a listing) where a reader of DOS text finds them: in
// front of the first Ctrl-Z, which ends the text and stays after them with
// everything that followed it, and on a line of their own, after a CR LF
// added when the last line has none. Links are followed; the file is created
// when missing; a read-only file gives kAccessDenied. The whole piece is
// written in one write under an exclusive lock of the file, and a write that
// fails (a full disk) leaves the file as it was, at its old length. 0 or a
// DosError.
[[nodiscard]] DosError AppendToTextFile(std::string_view path, std::string_view bytes);
// How long AppendToTextFile waits for another node's lock, and the end of
// the region it locks: [0, kAppendLockEnd). Locks above it (FileLock) never
// stand in an append's way, also not in the same process.
inline constexpr int kAppendLockMillis = 30000;
inline constexpr long long kAppendLockEnd = 1LL << 62;

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_DOS_FILE_H_
