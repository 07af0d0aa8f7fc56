// Archives made byte by byte where Debian's archivers cannot make them: an
// ARJ archive whose names hold anything (arj itself stores only names it
// found on disk), and LZH archives with directory entries of the forms DOS
// archivers wrote.
#ifndef KESTRUNE_TESTS_SUPPORT_CRAFTED_ARCHIVE_H_
#define KESTRUNE_TESTS_SUPPORT_CRAFTED_ARCHIVE_H_

#include <string>
#include <vector>

namespace testing_support {

struct CraftedEntry {
  std::string name;  // stored exactly as given
  std::string data;
  bool directory = false;
};

// A stored ARJ archive made on MS-DOS: a main header, one header per entry
// (file type 3 for a directory), the end marker.
std::string ArjBytes(const std::vector<CraftedEntry>& entries);

// A stored LZH archive with level-0 headers; a directory entry has the
// method -lhd- and its name in the file-name field as given (LHA wrote
// "DIR\"; some archivers wrote "DIR" without the separator).
std::string LzhLevel0Bytes(const std::vector<CraftedEntry>& entries);

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_CRAFTED_ARCHIVE_H_
