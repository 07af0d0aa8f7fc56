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

namespace dos {

// DOS error codes the programs look at.
enum DosError : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kCurrentDirectory = 16,
  kFileExists = 80,
  kDiskFull = 39,
};

// DOS attribute bits.
enum Attribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// 0 or a DosError. A read-only file gives kAccessDenied.
int DeleteFile(std::string_view path);
// Renames a file or directory; the target must not exist (DOS rule).
int RenameFile(std::string_view from, std::string_view to);
// Replaces target by source in one atomic rename: there is never a moment
// without the target. A read-only target gives kAccessDenied.
int ReplaceFile(std::string_view source, std::string_view target);
int MakeDirectory(std::string_view path);
int RemoveDirectory(std::string_view path);  // must be empty

// Attributes as DOS reports them (readonly from the mode bits, hidden for a
// name beginning with '.', directory, archive always; never system/volume).
// Returns -1 when the entry does not exist. Links are not followed.
int GetAttributes(std::string_view path);
// Only the read-only bit can be changed; 0 or a DosError.
int SetAttributes(std::string_view path, uint8_t attributes);

// An ordinary file (not a directory, not a link) exists under the path.
bool IsOrdinaryFile(std::string_view path);
// A directory (not a link to one) exists under the path.
bool IsDirectory(std::string_view path);
// Any entry (file, directory, link) exists under the path.
bool EntryExists(std::string_view path);
// Size of an ordinary file, or -1.
long long FileSize(std::string_view path);

// DOS date and time words from a modification time in local time; years
// before 1980 become 1 January 1980, after 2107 31 December 2107.
void ToDosDateTime(time_t mtime, uint16_t* date, uint16_t* time);
// The file's DOS date and time; false when it does not exist.
bool GetFileDateTime(std::string_view path, uint16_t* date, uint16_t* time);

// Copies a file (the programs' COPY): creates or empties the target. 0 or a
// DosError. The source is opened without following links.
int CopyFile(std::string_view from, std::string_view to);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_DOS_FILE_H_
