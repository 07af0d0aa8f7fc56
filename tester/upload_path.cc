// The parts of an upload's path.
#include "tester/upload_path.h"

#include <cctype>

#include "platform/dos_path.h"
#include "platform/text.h"

namespace kestrune {

// Splits a path into directory and file name, and reads and compares three-character extensions.
// FileNamePart cuts off exactly as many characters as FileDirectoryPart returns, so a change to
// one moves the other.
std::string FileDirectoryPart(std::string_view path) {
  std::string dir = dos::DirectoryPart(path);
  if (dir.empty() && path.size() >= 2 && path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(path[0])))
    dir = std::string(path.substr(0, 2));
  return dir;
}

std::string FileNamePart(std::string_view path) {
  return std::string(path.substr(FileDirectoryPart(path).size()));
}

std::string UploadExtension(std::string_view path) {
  std::string ext;
  // A path of four characters or fewer is searched from its start, as the unsigned subtraction
  // would wrap below zero.
  size_t start = path.size() > 4 ? path.size() - 4 : 0;
  for (size_t i = start; i < path.size(); ++i) {
    if (path[i] == '.') {
      ext = std::string(path.substr(i + 1, 3));
      break;
    }
  }
  ext = dos::UpperCase(ext);
  ext.resize(3, ' ');
  return ext;
}

bool SameExtension(const char* a, const char* b) {
  bool endA = false, endB = false;
  for (int i = 0; i < 3; ++i) {
    // Once set, the flag stops reads past the terminator: "7Z" ends at i = 2 and gives a blank
    // there.
    if (!endA && a[i] == 0) endA = true;
    if (!endB && b[i] == 0) endB = true;
    int ca = endA ? ' ' : dos::UpperAscii(a[i]);
    int cb = endB ? ' ' : dos::UpperAscii(b[i]);
    if (ca != cb) return false;
  }
  return true;
}

}  // namespace kestrune
