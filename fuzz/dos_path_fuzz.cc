// DOS paths as host files and the command line give them, through ToHostPath.
//
// The input is a path, a zero byte and a second path. Drives C, d (mapped
// with a lower-case variable), E (inside C) and F (a link to C) are
// directories of the scratch directory, which holds names that differ only
// in case and files named like devices; the current directory is C:\Sub.
// The translation only looks at the disk, so nothing is written; each
// result is checked against what the layer promises: it is idempotent, has
// no '\' left, stays inside a mapped drive when it has no "..", lies below
// /dev/null for an unmapped drive, and its host form names the same file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace {

using fuzz_support::Require;

namespace fs = std::filesystem;

void BuildTree(const std::string& dir) {
  using fuzz_support::WriteBytes;
  std::error_code ec;
  fs::create_directories(dir + "/c/Sub", ec);
  fs::create_directories(dir + "/c/sub", ec);
  fs::create_directories(dir + "/D/nul", ec);
  WriteBytes(dir + "/c/Sub/File.TXT", "x");
  WriteBytes(dir + "/c/Sub/COM1.TXT", "x");
  WriteBytes(dir + "/c/con", "x");
  WriteBytes(dir + "/D/ReadMe", "x");
  fs::create_symlink(dir + "/c", dir + "/f", ec);
}

bool HasDotDot(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

void Check(const std::string& path) {
  const std::string host = dos::ToHostPath(path);
  Require(dos::ToHostPath(host) == host);
  Require(host.find('\\') == std::string::npos);
  std::string device;
  const bool isDevice = dos::IsDosDevice(path, &device);
  Require(!isDevice || !device.empty());
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive && !isDevice) {
    const char letter = static_cast<char>(path[0] & ~0x20);
    std::string root;
    if (letter == 'C' || letter == 'F') root = "/c";
    if (letter == 'D') root = "/D";
    if (letter == 'E') root = "/c/Sub";
    if (root.empty()) {
      Require(host.rfind("/dev/null/unmapped-drive-", 0) == 0);
    } else if (!HasDotDot(path) && letter != 'F') {
      const std::string top = fuzz_support::ScratchDir() + root;
      Require(host.compare(0, top.size(), top) == 0);
    }
  }
  // The host form of an existing file leads back to it.
  std::error_code ec;
  if (!host.empty() && host.rfind("/dev/", 0) != 0 && fs::exists(host, ec)) {
    const std::string form = dos::HostFormOf(host);
    Require(fs::equivalent(dos::ToHostPath(form), host, ec) && !ec);
  }
  dos::BaseName(path);
  dos::DirectoryPart(path);
  dos::EntryExists(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  const std::string dir = ScratchDir();
  BuildTree(dir);
  setenv("KESTRUNE_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("KESTRUNE_DRIVE_d", (dir + "/D/").c_str(), 1);
  setenv("KESTRUNE_DRIVE_E", (dir + "/c/Sub").c_str(), 1);
  setenv("KESTRUNE_DRIVE_F", (dir + "/f").c_str(), 1);
  std::vector<std::string> parts = SplitInput(data, size, 2);
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir((dir + "/c/Sub").c_str()) != 0) return 0;
  Check(parts[0]);
  Check(parts[1]);
  Check(dos::JoinPath(parts[1], parts[0]));
  dos::HostFormOf(dos::CurrentDirectory());
  if (chdir(old) != 0) std::abort();
  for (const char* name : {"KESTRUNE_DRIVE_C", "KESTRUNE_DRIVE_d", "KESTRUNE_DRIVE_E",
                           "KESTRUNE_DRIVE_F"})
    unsetenv(name);
  return 0;
}
