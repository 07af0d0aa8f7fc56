/*
 * Resolves native paths to absolute ones and tests whether they fall under the directories named
 * by the drive variables. InsideDrives sends its path through ResolvePath and then compares plain
 * text, so the roots must already be resolved, as DriveRoots returns them.
 */
#include "bridge/confine.h"

#include <climits>
#include <cstdlib>

namespace bridge {

namespace {

bool RealPath(const std::string& path, std::string* out) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return false;
  *out = r;
  std::free(r);
  return true;
}

}  // namespace

std::vector<std::string> DriveRoots() {
  std::vector<std::string> roots;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The lower-case name counts only when the upper-case one is unset, empty or does not resolve,
    // so a letter gives at most one root.
    for (char c : {letter, static_cast<char>(letter - 'A' + 'a')}) {
      const std::string name = std::string("KESTRUNE_DRIVE_") + c;
      const char* v = std::getenv(name.c_str());
      std::string root;
      if (v && *v && RealPath(v, &root)) {
        roots.push_back(root);
        break;
      }
    }
  }
  return roots;
}

bool ResolvePath(const std::string& nativePath, std::string* resolved) {
  if (nativePath.empty()) return false;
  if (RealPath(nativePath, resolved)) return true;
  // Not there (yet): its directory must be, and its name may not lead
  // anywhere else.
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  // "/c/up/new.zip" splits into "/c/up" and "new.zip", "/new.zip" into "/" and "new.zip"; a bare
  // name is looked up in the current directory.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  std::string d;
  if (!RealPath(dir, &d)) return false;
  *resolved = d == "/" ? "/" + name : d + "/" + name;
  return true;
}

bool InsideDrives(const std::string& nativePath, const std::vector<std::string>& roots,
                  std::string* resolved) {
  std::string r;
  if (!ResolvePath(nativePath, &r)) return false;
  for (const std::string& root : roots) {
    // The '/' required after the prefix keeps root "/c/bbs" from matching "/c/bbs2/x"; root "/"
    // would fail that test, hence its own case.
    if (root == "/" || r == root || (r.size() > root.size() && r.compare(0, root.size(), root) == 0 &&
                                     r[root.size()] == '/')) {
      *resolved = r;
      return true;
    }
  }
  return false;
}

}  // namespace bridge
