// Archives as an attacker crafts them, byte by byte, where no archiver in
// Debian writes such a thing: an ARJ entry whose stored name climbs out of
// the target directory, LZH archives with level-2 headers (a directory entry
// carrying its name where a file's name goes), a ZIP with a local entry that
// its central directory does not list.
#ifndef KESTRUNE_TESTS_SUPPORT_HOSTILE_ARCHIVES_H_
#define KESTRUNE_TESTS_SUPPORT_HOSTILE_ARCHIVES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// An ARJ archive made by arj with the stored name `from` of one of its file
// headers replaced by `to` (of the same length) and the header's CRC made
// right again, so that arj takes the header as sound. Throws
// std::runtime_error when no file header holds `from`.
std::string ArjRenamed(std::string arj, const std::string& from, const std::string& to);

// One entry of a level-2 LZH archive, stored: its method ("-lh0-" for a
// file, "-lhd-" for a directory), the name in the file-name extended header
// and, when not empty, a directory in the directory-name extended header
// (written with 0xFF as separator).
struct LzhLevel2Entry {
  std::string method = "-lh0-";
  std::string fileName;
  std::string directory;
  std::string data;
};

// A level-2 LZH archive, each header with its header CRC.
std::string LzhLevel2Bytes(const std::vector<LzhLevel2Entry>& entries);

// `zip` (one without a comment, as ZipBytes makes it) with the local entry
// of `hidden` (its local header and data, as ZipBytes writes them) put
// between the last entry's data and the central directory, which does not
// list it; the central directory's offset is moved to match.
std::string ZipWithUnlistedEntry(const std::string& zip, const std::string& hidden);

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_HOSTILE_ARCHIVES_H_
