// Paths between the DOS programs and the POSIX host; see dos_path.h.
#include "platform/dos_path.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text.h"

namespace dos {
namespace {

// Translates names between DOS form and the host, and compares directory entries without regard to
// case. ToHostPath puts the drive's directory in front, turns the separators, has FixCase match
// the spelling against the disk, and only then considers device names. HostFormOf goes the other
// way from the same drive variables. Nothing is cached: the environment and the disk are read anew
// on each call, so the same name can translate differently once a file appears or goes.
constexpr const char kUnmappedRoot[] = "/dev/null/unmapped-drive-";

// With lstat a dangling link still counts as an entry. Any failure, such as a directory that may
// not be searched, counts as missing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The directory a drive letter maps to, or "" when the drive is not mapped.
std::string DriveDirectory(char letter) {
  char up = UpperAscii(letter);
  char low = LowerAscii(letter);
  for (char c : {up, low}) {
    std::string name = "KESTRUNE_DRIVE_";
    name += c;
    const char* v = std::getenv(name.c_str());
    // A variable that is set but empty counts as unset, so the lower-case name is still tried
    // after it.
    if (v && *v) return v;
  }
  return {};
}

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         std::isalpha(static_cast<unsigned char>(path[0]));
}

// The entry of `dir` whose name equals `name` without regard to case: the
// first in sorted (byte) order. "" when there is none.
std::string CaseBlindEntry(const std::string& dir, std::string_view name) {
  // An empty dir stands for the first component of a relative path. A directory that cannot be
  // listed looks the same to the caller as one without a match.
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  bool found = false;
  while (struct dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (!EqualsNoCase(n, name)) continue;
    // readdir gives no fixed order, so the smallest name is kept to make the choice stable: of
    // "Readme" and "README" the latter wins, as 'E' sorts before 'e'.
    if (!found || n < best) {
      // Copied, because the next readdir may overwrite the entry that n points into.
      best = std::string(n);
      found = true;
    }
  }
  closedir(d);
  return best;
}

}  // namespace

int DirectoryHoldsAnyOf(const std::string& dir, const std::vector<std::string>& names) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return -1;
  int holds = 0;
  while (struct dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    for (const std::string& name : names) {
      if (EqualsNoCase(n, name)) holds = 1;
    }
    if (holds) break;
  }
  closedir(d);
  return holds;
}

bool ReadDirectoryListing(const std::string& dir, std::string* listing) {
  listing->clear();
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  while (struct dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    listing->append(n);
    // A file name cannot contain a NUL, so the names stay apart whatever characters they hold.
    listing->push_back('\0');
  }
  closedir(d);
  return true;
}

bool ListingHolds(std::string_view listing, std::string_view name) {
  while (!listing.empty()) {
    const size_t end = listing.find('\0');
    if (end == std::string_view::npos) return false;
    if (end == name.size() && EqualsNoCase(listing.substr(0, end), name)) return true;
    listing.remove_prefix(end + 1);
  }
  return false;
}

std::string DirectoryIdentity(const std::string& dir) {
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  // The file system keeps coarse times: a directory changed a moment ago
  // may change again without a new time.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The change time is checked too, since a program can set the modification time back. A time in
  // the future gives a negative difference and so no identity either.
  if (now.tv_sec - st.st_mtim.tv_sec < 2 || now.tv_sec - st.st_ctim.tv_sec < 2) return {};
  char id[128];
  std::snprintf(id, sizeof id, "%llu:%llu:%lld.%09ld:%lld.%09ld",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec),
                st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  return id;
}

namespace {

// Resolves each component that does not exist under its exact name against
// its directory's entries without regard to case. Separators stay as given.
std::string FixCase(const std::string& path) {
  // A path that exists as it is passes unchanged, every component of it
  // existing: one status call instead of one per component.
  if (Exists(path)) return path;
  std::string out;
  out.reserve(path.size());
  size_t i = 0;
  bool parentMissing = false;
  while (i < path.size()) {
    if (path[i] == '/') {
      out += '/';
      ++i;
      continue;
    }
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string_view comp(path.data() + i, end - i);
    std::string dir = out;  // the directory part so far, with its separator
    std::string candidate = out + std::string(comp);
    // For "/srv/FILES/New/X.txt" where only "/srv/files" exists, FILES becomes files, New finds no
    // match and sets parentMissing, and X.txt is appended without a look at the disk:
    // "/srv/files/New/X.txt".
    if (!parentMissing && comp != "." && comp != ".." && !Exists(candidate)) {
      std::string match = CaseBlindEntry(dir, comp);
      if (!match.empty()) {
        candidate = out + match;
      } else {
        parentMissing = true;  // nothing below a missing entry can exist
      }
    }
    out = candidate;
    i = end;
  }
  return out;
}

}  // namespace

bool IsDosDevice(std::string_view path, std::string* hostDevice) {
  // The colon ends a directory part too, so "C:NUL" is seen as NUL. The stem stops at the first
  // dot: "con.tar.gz" is CON.
  size_t start = path.find_last_of("/\\:");
  std::string_view last = start == std::string_view::npos ? path : path.substr(start + 1);
  std::string_view stem = last.substr(0, last.find('.'));
  std::string up = UpperCase(stem);
  std::string device;
  if (up == "NUL") {
    device = "/dev/null";
  } else if (up == "CON") {
    device = "/dev/tty";
  } else if (up.size() == 4 && up.compare(0, 3, "COM") == 0 && up[3] >= '1' && up[3] <= '4') {
    device = ComDevicePath(up[3] - '0');
  } else {
    return false;
  }
  // Written only on a match; otherwise the caller's string keeps its old value.
  if (hostDevice) *hostDevice = device;
  return true;
}

std::string ToHostPath(std::string_view path) {
  if (path.empty()) return {};
  std::string p;
  std::string rest;
  if (HasDrive(path)) {
    std::string dir = DriveDirectory(path[0]);
    if (dir.empty()) {
      dir = kUnmappedRoot;
      dir += UpperAscii(path[0]);
    }
    rest = std::string(path.substr(2));
    for (char& c : rest)
      if (c == '\\') c = '/';
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    p = dir;
    // With drive C on "/srv/bbs/", "c:\Files\a.zip" leaves dir "/srv/bbs" and rest "Files/a.zip",
    // joined by one separator. A drive mapped to "/" already ends in its separator and gets no
    // second one.
    if (!rest.empty() && p != "/") p += '/';
    p += rest;
  } else {
    p = std::string(path);
    for (char& c : p)
      if (c == '\\') c = '/';
  }
  // A device name, unless an entry of that name (in any case) exists: then
  // the host's own file wins, since a native directory -- an extracted
  // upload, say -- may hold a file called "con" or "COM1.TXT".
  std::string fixed = FixCase(p);
  std::string device;
  // The name is tested as given but the existence on the case-fixed path, so a host file "con" is
  // found for "CON". On an unmapped drive nothing exists, so "Q:NUL" still reaches the null
  // device.
  if (IsDosDevice(p, &device) && !Exists(fixed)) return device;
  return fixed;
}

size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string r(dir);
  if (!r.empty() && r.back() != '/' && r.back() != '\\' && r.back() != ':') r += kSeparator;
  r += name;
  return r;
}

std::string BaseName(std::string_view path) {
  size_t p = LastSeparator(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string DirectoryPart(std::string_view path) {
  size_t p = LastSeparator(path);
  // The separator is kept so that this part followed by BaseName gives the path back, and "/x"
  // yields "/" rather than "", which would mean the current directory.
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExecutableDir(const char* argv0) {
  std::string dir;
  char buf[PATH_MAX];
  // readlink does not terminate its result; one byte is held back for the NUL.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = '\0';
    dir = DirectoryPart(std::string_view(buf, static_cast<size_t>(n)));
  } else if (argv0 && std::strchr(argv0, '/')) {
    dir = DirectoryPart(argv0);
    // When realpath fails, the directory stays as argv0 spelled it.
    char* real = realpath(dir.c_str(), nullptr);
    if (real) {
      dir = real;
      std::free(real);
    }
  } else {
    dir = CurrentDirectory();
  }
  // back() below needs a non-empty string.
  if (dir.empty()) dir = CurrentDirectory();
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string ProgramDir(const char* argv0) {
  const char* home = std::getenv("KESTRUNE_HOME");
  if (!home || !*home) return ExecutableDir(argv0);
  std::string dir = ToHostPath(home);
  if (dir.empty()) dir = CurrentDirectory();
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string ComDevicePath(int n) {
  std::string name = "KESTRUNE_COM" + std::to_string(n);
  const char* v = std::getenv(name.c_str());
  if (v && *v) return v;
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::string CurrentDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  while (!getcwd(buf.data(), buf.size())) {
    // Only a buffer that is too small is worth another try, doubled until it has passed 1 MiB.
    // Other errors, such as a removed current directory, give ".".
    if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
    buf.resize(buf.size() * 2);
  }
  std::string r(buf.data());
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

std::string HostFormOf(std::string_view nativePath) {
  std::string path(nativePath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string real;
  // realpath fails for a path that does not exist; real then stays empty and only the written form
  // is compared.
  if (char* r = realpath(path.c_str(), nullptr)) {
    real = r;
    std::free(r);
  }
  size_t bestLen = 0;
  std::string best;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string dir = DriveDirectory(letter);
    if (dir.empty()) continue;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::vector<std::string> roots{dir};
    if (char* r = realpath(dir.c_str(), nullptr)) {
      roots.emplace_back(r);
      std::free(r);
    }
    for (const std::string& root : roots) {
      for (const std::string* candidate : {&path, &real}) {
        const std::string& c = *candidate;
        if (c.empty()) continue;
        std::string tail;
        if (c == root) {
          tail = "";
        } else if (root == "/" && c.size() > 1 && c[0] == '/') {
          // The root has its own case because its separator is already the whole of root: the test
          // below would look for a second '/' at index 1.
          tail = c.substr(1);
        } else if (c.size() > root.size() && c.compare(0, root.size(), root) == 0 &&
                   c[root.size()] == '/') {
          // The '/' required after the root keeps "/srv/bbs2" from counting as inside "/srv/bbs".
          tail = c.substr(root.size() + 1);
        } else {
          continue;
        }
        if (root.size() + 1 <= bestLen) continue;
        bestLen = root.size() + 1;
        best = std::string(1, letter) + ":\\";
        for (char ch : tail) best += ch == '/' ? '\\' : ch;
      }
    }
  }
  if (!best.empty()) return best;
  return std::string(nativePath);
}

}  // namespace dos
