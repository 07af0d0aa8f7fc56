// Archives made byte by byte for tests: ZIP files whose entries may carry any
// name (also "../x" or "/abs") and symbolic links, which the real archivers
// refuse to write, and LZH files (stored, level-0 headers), for which no
// archiver is installed (lhasa only extracts).
#ifndef KESTRUNE_TESTS_SUPPORT_ARCHIVE_MAKER_H_
#define KESTRUNE_TESTS_SUPPORT_ARCHIVE_MAKER_H_

#include <string>
#include <vector>

namespace testing_support {

struct ArchiveEntry {
  std::string name;
  std::string data;          // a link's data is its target
  bool symlink = false;
};

// The system a ZIP entry says it was made on: Unix (a link entry is restored
// as a link by Info-ZIP unzip) or DOS/Windows (as Windows PowerShell writes
// them: unzip then takes a backslash in a name for a separator).
enum class ZipHost { kUnix, kDos };

// A stored ZIP archive.
std::string ZipBytes(const std::vector<ArchiveEntry>& entries, ZipHost host = ZipHost::kUnix);
// A stored LZH archive with level-0 headers.
std::string LzhBytes(const std::vector<ArchiveEntry>& entries);

// 7-Zip's command as the sample configuration's adapter finds it: "7z" when
// that is on PATH, else "7zz" (the name Debian 12 gives it).
std::string SevenZipProgram();

// How MakeArchive makes an archive with the real archivers.
struct ArchiveOptions {
  // Encrypts the entries (ZIP: zip -P, or 7-Zip's AES with `zipMethod`;
  // 7Z: 7-Zip -p; ARJ: arj -g), all but the first `plainEntries`.
  std::string password;
  size_t plainEntries = 0;
  bool encryptNames = false;  // 7Z: the list of names needs the password too
  std::string zipMethod;      // ZIP made by 7-Zip with this method (PPMd ...)
};

// Makes an archive of `type` ("ZIP", "ARJ", "7Z", "LZH") holding the files
// (name, data) at `path`, with the real archivers where there is one (zip,
// arj, 7-Zip) and LzhBytes for LZH. Throws std::runtime_error on failure.
void MakeArchive(const std::string& type, const std::string& path,
                 const std::vector<ArchiveEntry>& files, const ArchiveOptions& options = {});

// The adapters directory of the source tree and the directory of the test
// programs, put in front of PATH for the object's life.
class ArchiverPath {
 public:
  ArchiverPath();
  ~ArchiverPath();

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_ARCHIVE_MAKER_H_
