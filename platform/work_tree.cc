// File services for a work directory; see work_tree.h.
#include "platform/work_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_file.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace dos {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One name of a directory and the type the directory gives it (DT_...).
struct Item {
  std::string name;
  unsigned char type;
};

// Every name of an open directory but "." and "..", with one getdents64 per
// buffer full and no status calls.
bool ReadItems(int fd, std::vector<Item>* items) {
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    for (ssize_t offset = 0; offset < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + offset);
      offset += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      items->push_back({name, d->d_type});
    }
  }
}

// Adds `bits` to the mode of the entry `name` of `dirfd` without following
// a link (a link's own mode cannot be changed and is never needed).
bool AddModeAt(int dirfd, const char* name, const struct stat& st, mode_t bits) {
  if ((st.st_mode & bits) == bits) return true;
  return fchmodat(dirfd, name, (st.st_mode & 07777) | bits, AT_SYMLINK_NOFOLLOW) == 0;
}

bool AddMode(int fd, const struct stat& st, mode_t bits) {
  if ((st.st_mode & bits) == bits) return true;
  return fchmod(fd, (st.st_mode & 07777) | bits) == 0;
}

// How a walk treats what it meets.
struct WalkHooks {
  // The owner's access a directory needs before it is read (given when it
  // lacks it; 0: none asked for, a directory without it is passed over).
  mode_t directoryAccess = 0;
  // Each entry of an open directory; true to go into it (a directory).
  std::function<bool(int dirfd, const Item& item, int depth)> entry;
  // A directory whose entries are all done, by its name in the open parent.
  std::function<void(int parentfd, const std::string& name)> left;
  // An entry that was to be entered and turned out to be no directory (a
  // link put in its place): never entered.
  std::function<void(int dirfd, const Item& item)> notDirectory;
};

// Opens the directory `name` of `dirfd` without following a link; gives the
// owner the asked access first when the directory refuses to be opened.
int OpenChild(int dirfd, const char* name, mode_t access) {
  int fd = openat(dirfd, name, kDirectoryFlags);
  if (fd >= 0 || errno != EACCES || access == 0) return fd;
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  if (!AddModeAt(dirfd, name, st, access)) return -1;
  return openat(dirfd, name, kDirectoryFlags);
}

struct Frame {
  std::vector<Item> items;
  size_t next = 0;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // in the parent
};

// Makes an open directory a frame of the walk: its access, its identity and
// its names. False when it cannot be read.
bool Enter(int fd, const WalkHooks& hooks, Frame* frame) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (hooks.directoryAccess != 0) AddMode(fd, st, hooks.directoryAccess);
  frame->device = st.st_dev;
  frame->inode = st.st_ino;
  return ReadItems(fd, &frame->items);
}

// The walk below the open directory `rootfd` (taken over). One directory
// is open at a time: going down closes the parent, coming back reopens it
// through ".." and checks that it is the same directory. False when a
// directory could not be read or the way back was not the way down.
bool Walk(int rootfd, const WalkHooks& hooks) {
  UniqueFd fd(rootfd);
  std::vector<Frame> stack(1);
  bool ok = Enter(fd.get(), hooks, &stack.back());
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.items.size()) {
      const Item& item = top.items[top.next++];
      if (!hooks.entry(fd.get(), item, static_cast<int>(stack.size()) - 1)) continue;
      int child = OpenChild(fd.get(), item.name.c_str(), hooks.directoryAccess);
      if (child < 0) {
        if ((errno == ELOOP || errno == ENOTDIR) && hooks.notDirectory)
          hooks.notDirectory(fd.get(), item);
        else
          ok = false;
        continue;
      }
      Frame frame;
      frame.name = item.name;
      if (!Enter(child, hooks, &frame)) ok = false;
      fd.Reset(child);
      stack.push_back(std::move(frame));
      continue;
    }
    std::string name = std::move(top.name);
    stack.pop_back();
    if (stack.empty()) break;
    UniqueFd parent(openat(fd.get(), "..", kDirectoryFlags));
    struct stat st;
    if (!parent.valid() || fstat(parent.get(), &st) != 0 || st.st_dev != stack.back().device ||
        st.st_ino != stack.back().inode)
      return false;  // the tree was moved under the walk: stop here
    fd = std::move(parent);
    if (hooks.left) hooks.left(fd.get(), name);
  }
  return ok;
}

// Opens the root of a walk: a directory, not a link. With `access`, a root
// that refuses to be opened gets the owner's access first.
int OpenRoot(std::string_view root, mode_t access) {
  std::string path(root);
  if (path.empty()) return -1;
  return OpenChild(AT_FDCWD, path.c_str(), access);
}

TreeKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TreeKind::File;
  if (S_ISDIR(mode)) return TreeKind::Directory;
  return TreeKind::Other;
}

TreeKind KindOfType(unsigned char type) {
  if (type == DT_REG) return TreeKind::File;
  if (type == DT_DIR) return TreeKind::Directory;
  return TreeKind::Other;
}

void FillStatus(const struct stat& st, TreeEntry* e) {
  e->kind = KindOf(st.st_mode);
  e->attributes = kAttrArchive;
  if (e->kind == TreeKind::Directory) e->attributes |= kAttrDirectory;
  if (e->kind == TreeKind::File && (st.st_mode & S_IWUSR) == 0) e->attributes |= kAttrReadOnly;
  if (!e->name.empty() && e->name[0] == '.') e->attributes |= kAttrHidden;
  e->size = e->kind == TreeKind::File
                ? (st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size))
                : 0;
  ToDosDateTime(st.st_mtime, &e->date, &e->time);
}

}  // namespace

bool WalkWorkTree(std::string_view root, bool withStatus, const TreeVisitor& visit) {
  int fd = OpenRoot(root, 0);
  if (fd < 0) return false;
  WalkHooks hooks;
  TreeEntry e;
  hooks.entry = [&](int dirfd, const Item& item, int depth) {
    e.name = item.name;
    e.depth = depth;
    if (withStatus || item.type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      FillStatus(st, &e);
      if (!withStatus) e.size = e.date = e.time = e.attributes = 0;
    } else {
      e.kind = KindOfType(item.type);
      e.size = e.date = e.time = e.attributes = 0;
    }
    return visit(e) && e.kind == TreeKind::Directory;
  };
  Walk(fd, hooks);
  return true;
}

DosError RemoveWorkTree(std::string_view path) {
  std::string p(path);
  if (p.empty()) return kPathNotFound;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return errno == ENOENT ? kNoError : kAccessDenied;
  if (!S_ISDIR(st.st_mode)) return unlink(p.c_str()) == 0 || errno == ENOENT ? kNoError : kAccessDenied;
  int fd = OpenRoot(p, S_IRWXU);
  if (fd >= 0) {
    WalkHooks hooks;
    hooks.directoryAccess = S_IRWXU;  // reading it, and removing its names
    hooks.entry = [](int dirfd, const Item& item, int) {
      const char* name = item.name.c_str();
      if (item.type == DT_DIR) return true;
      if (unlinkat(dirfd, name, 0) == 0) return false;
      // A directory the file system did not name as one.
      struct stat s;
      return fstatat(dirfd, name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(s.st_mode);
    };
    hooks.left = [](int parentfd, const std::string& name) {
      unlinkat(parentfd, name.c_str(), AT_REMOVEDIR);
    };
    hooks.notDirectory = [](int dirfd, const Item& item) { unlinkat(dirfd, item.name.c_str(), 0); };
    Walk(fd, hooks);
  }
  rmdir(p.c_str());
  return lstat(p.c_str(), &st) != 0 && errno == ENOENT ? kNoError : kAccessDenied;
}

bool MakeWorkTreeReadable(std::string_view root) { return MakeWorkTreeReadable(root, nullptr); }

bool MakeWorkTreeReadable(std::string_view root, const TreeVisitor& visit) {
  constexpr mode_t kDirectoryAccess = S_IRUSR | S_IXUSR;
  int fd = OpenRoot(root, kDirectoryAccess);
  if (fd < 0) return false;
  bool ok = true;
  // The depth of a directory whose entries the visitor does not want; -1
  // for none. The walk goes down at once into a directory it enters, so
  // the first entry at that depth or above is outside it again.
  int passedOver = -1;
  WalkHooks hooks;
  hooks.directoryAccess = kDirectoryAccess;
  hooks.entry = [&](int dirfd, const Item& item, int depth) {
    const char* name = item.name.c_str();
    const bool visiting = visit && (passedOver < 0 || depth <= passedOver);
    if (visiting) passedOver = -1;
    if (!visiting && item.type == DT_DIR) return true;
    if (!visiting && item.type == DT_LNK) return false;
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      return false;
    }
    if (visiting) {
      TreeEntry e;
      e.name = item.name;
      e.depth = depth;
      FillStatus(st, &e);
      if (!visit(e) && S_ISDIR(st.st_mode)) passedOver = depth;
    }
    if (S_ISDIR(st.st_mode)) return true;
    if (S_ISREG(st.st_mode) && !AddModeAt(dirfd, name, st, S_IRUSR)) ok = false;
    return false;
  };
  if (!Walk(fd, hooks)) ok = false;
  return ok;
}

bool WorkEntryExists(std::string_view path) {
  struct stat st;
  return !path.empty() && lstat(std::string(path).c_str(), &st) == 0;
}

bool WorkNameTaken(std::string_view directory, std::string_view name) {
  UniqueFd fd(OpenRoot(directory, 0));
  if (!fd.valid()) return false;
  std::vector<Item> items;
  ReadItems(fd.get(), &items);
  for (const Item& item : items)
    if (EqualsNoCase(item.name, name)) return true;
  return false;
}

DosError MakeWorkDirectory(std::string_view path) {
  if (path.empty()) return kPathNotFound;
  if (mkdir(std::string(path).c_str(), 0777) == 0) return kNoError;
  if (errno == EEXIST) return kAccessDenied;
  return DosErrorFromErrno(errno);
}

DosError RenameWorkEntry(std::string_view directory, std::string_view from, std::string_view to) {
  if (from.empty() || to.empty() || from.find('/') != std::string_view::npos ||
      to.find('/') != std::string_view::npos)
    return kPathNotFound;
  UniqueFd fd(OpenRoot(directory, 0));
  if (!fd.valid()) return kPathNotFound;
  const std::string a(from), b(to);
  if (renameat2(fd.get(), a.c_str(), fd.get(), b.c_str(), RENAME_NOREPLACE) == 0) return kNoError;
  if (errno == EEXIST) return kAccessDenied;
  if (errno != EINVAL && errno != ENOSYS) return DosErrorFromErrno(errno);
  // A file system without RENAME_NOREPLACE: check, then rename.
  struct stat st;
  if (fstatat(fd.get(), b.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kAccessDenied;
  if (renameat(fd.get(), a.c_str(), fd.get(), b.c_str()) == 0) return kNoError;
  return DosErrorFromErrno(errno);
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 0x7F) return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  std::string stem = UpperCase(name.substr(0, name.find('.')));
  if (stem == "NUL" || stem == "CON" || stem == "AUX" || stem == "PRN") return false;
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
      stem[3] >= '1' && stem[3] <= '9')
    return false;
  return true;
}

}  // namespace dos
