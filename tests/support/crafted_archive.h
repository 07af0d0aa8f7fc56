// Archives made byte by byte where Debian's archivers cannot make them: an
// ARJ archive whose names hold anything (arj itself stores only names it
// found on disk), and LZH archives with directory entries of the forms DOS
// archivers wrote.
#ifndef KESTRUNE_TESTS_SUPPORT_CRAFTED_ARCHIVE_H_
#define KESTRUNE_TESTS_SUPPORT_CRAFTED_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct CraftedEntry {
  std::string name;  // stored exactly as given
  std::string data;
  bool directory = false;
  uint8_t dosAttributes = 0x20;  // ZIP: the MS-DOS attributes (archive)
  // LZH: with a mode, the level-0 header carries the extended area of LHa
  // for UNIX (mode, owner, time); a symbolic link is a -lhd- entry named
  // "LINK|TARGET" with the mode of a link (0120777).
  uint16_t unixMode = 0;
};

// A stored ARJ archive made on MS-DOS: a main header, one header per entry
// (file type 3 for a directory), the end marker.
std::string ArjBytes(const std::vector<CraftedEntry>& entries);

// A stored LZH archive with level-0 headers; a directory entry has the
// method -lhd- and its name in the file-name field as given (LHA wrote
// "DIR\"; some archivers wrote "DIR" without the separator).
std::string LzhLevel0Bytes(const std::vector<CraftedEntry>& entries);

// A stored ZIP archive made on MS-DOS (FAT): each entry with its MS-DOS
// attributes (read-only, hidden, system, directory), and, with `padding`,
// that many bytes of an alignment extra field in every local header (as
// tools that align entries write them).
std::string DosZipBytes(const std::vector<CraftedEntry>& entries, size_t padding = 0);

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_CRAFTED_ARCHIVE_H_
