// The work-directory services: walks and removal that never follow a link,
// names taken as they stand (devices, backslashes), trees deeper than any
// path, and access given to entries an archive left unreadable.
#include "platform/work_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "tests/support/test_support.h"

namespace dos {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Every entry below dir: relative path, kind and, for files, the contents.
std::string Picture(const std::string& dir) {
  std::string out;
  std::error_code ec;
  std::map<std::string, std::string> all;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string rel = fs::relative(it->path(), dir).string();
    fs::file_status s = it->symlink_status();
    if (fs::is_symlink(s))
      all[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(s))
      all[rel] = "/";
    else
      all[rel] = "= " + ReadFile(it->path().string());
  }
  for (const auto& [k, v] : all) out += k + " " + v + "\n";
  return out;
}

// A tree of what uploads carry: links out of it (to a directory, a file,
// nowhere), DOS device names, and names with backslashes -- among them
// "L\JUNK.ZIP" beside a link L to the directory outside.
struct HostileTree {
  explicit HostileTree(const ScratchDir& scratch) : outside(scratch / "outside"), root(scratch / "WORK001") {
    WriteFile(outside + "/keep.txt", "keep");
    WriteFile(outside + "/sub/inner.txt", "inner");
    WriteFile(root + "/a.txt", "a");
    WriteFile(root + "/sub/deeper/b.txt", "b");
    WriteFile(root + "/.hidden/c.txt", "c");
    for (const char* device : {"NUL", "CON", "con.txt", "AUX", "PRN.DOC", "COM1", "LPT1.TXT"})
      WriteFile(root + "/sub/" + device, device);
    WriteFile(root + "/L\\JUNK.ZIP", "junk");
    WriteFile(root + "/dir\\with\\slashes/x.txt", "x");
    fs::create_symlink(outside, root + "/L");
    fs::create_symlink(outside, root + "/sub/link_dir");
    fs::create_symlink(outside + "/keep.txt", root + "/sub/link_file");
    fs::create_symlink(scratch / "nowhere", root + "/dangling");
    chmod((outside + "/keep.txt").c_str(), 0600);
    before = Picture(outside);
  }
  std::string outside, root, before;
};

TEST(WorkTree, WalkMeetsEveryEntryOnceAndFollowsNoLink) {
  ScratchDir scratch;
  HostileTree t(scratch);
  std::map<std::string, TreeKind> seen;
  std::map<std::string, int> depth;
  std::vector<std::string> path(1);
  ASSERT_TRUE(WalkWorkTree(t.root, true, [&](const TreeEntry& e) {
    path.resize(e.depth + 1);
    path[e.depth] = e.name;
    std::string rel;
    for (int i = 0; i <= e.depth; ++i) rel += (i ? "/" : "") + path[i];
    EXPECT_EQ(seen.count(rel), 0u) << rel;
    seen[rel] = e.kind;
    depth[rel] = e.depth;
    if (e.kind == TreeKind::File) {
      EXPECT_NE(e.date, 0) << rel;
    }
    if (rel == "L\\JUNK.ZIP") {
      EXPECT_EQ(e.size, 4u);
    }
    return true;  // into every directory it offers
  }));
  EXPECT_EQ(seen["L"], TreeKind::Other);
  EXPECT_EQ(seen["L\\JUNK.ZIP"], TreeKind::File);
  EXPECT_EQ(seen["sub/link_dir"], TreeKind::Other);
  EXPECT_EQ(seen["sub/link_file"], TreeKind::Other);
  EXPECT_EQ(seen["dangling"], TreeKind::Other);
  EXPECT_EQ(seen["sub/NUL"], TreeKind::File);
  EXPECT_EQ(seen["sub/con.txt"], TreeKind::File);
  EXPECT_EQ(seen["dir\\with\\slashes"], TreeKind::Directory);
  EXPECT_EQ(seen["dir\\with\\slashes/x.txt"], TreeKind::File);
  EXPECT_EQ(seen["sub/deeper/b.txt"], TreeKind::File);
  EXPECT_EQ(depth["sub/deeper/b.txt"], 2);
  // Nothing of what the links point at.
  for (const auto& [rel, kind] : seen) EXPECT_EQ(rel.find("keep.txt"), std::string::npos) << rel;
  EXPECT_EQ(seen.size(), 20u);
  // The visitor decides which directories are entered.
  int count = 0;
  WalkWorkTree(t.root, false, [&](const TreeEntry& e) {
    ++count;
    return e.name != "sub";
  });
  EXPECT_EQ(count, 20 - 11);  // sub itself, not what is in it
  // A root that is a link, a file or missing is not walked.
  EXPECT_FALSE(WalkWorkTree(t.root + "/L", false, [](const TreeEntry&) { return true; }));
  EXPECT_FALSE(WalkWorkTree(t.root + "/a.txt", false, [](const TreeEntry&) { return true; }));
  EXPECT_FALSE(WalkWorkTree(t.root + "/none", false, [](const TreeEntry&) { return true; }));
  EXPECT_EQ(Picture(t.outside), t.before);
}

TEST(WorkTree, SearchTakesNamesAsTheyStand) {
  ScratchDir scratch;
  HostileTree t(scratch);
  // "L\JUNK.ZIP" is one name of the work directory, never L/JUNK.ZIP.
  std::vector<DirEntry> found = FindWorkFiles(t.root, "*.ZIP", 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "L\\JUNK.ZIP");
  EXPECT_TRUE(FindWorkFiles(t.root + "/L", "*", 0).empty());  // the link is not searched
  found = FindWorkFiles(t.root + "/sub", "NUL", 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, 3u);
  EXPECT_TRUE(WorkNameTaken(t.root, "l\\junk.zip"));
  EXPECT_FALSE(WorkNameTaken(t.root, "JUNK.ZIP"));
  EXPECT_TRUE(WorkEntryExists(t.root + "/dangling"));
  EXPECT_FALSE(WorkEntryExists(t.root + "/L/JUNK.ZIP"));

  EXPECT_EQ(RenameWorkEntry(t.root, "L\\JUNK.ZIP", "L_JUNK.ZIP"), kNoError);
  EXPECT_EQ(ReadFile(t.root + "/L_JUNK.ZIP"), "junk");
  EXPECT_EQ(RenameWorkEntry(t.root, "a.txt", "L_JUNK.ZIP"), kAccessDenied);  // never over one
  EXPECT_EQ(RenameWorkEntry(t.root, "a.txt", "L/escape.txt"), kPathNotFound);
  EXPECT_EQ(MakeWorkDirectory(t.root + "/NUL.ZIQ"), kNoError);
  EXPECT_TRUE(fs::is_directory(t.root + "/NUL.ZIQ"));
  EXPECT_EQ(MakeWorkDirectory(t.root + "/NUL.ZIQ"), kAccessDenied);
  EXPECT_EQ(Picture(t.outside), t.before);
}

TEST(WorkTree, RemovalTakesTheTreeAndNothingItPointsAt) {
  ScratchDir scratch;
  HostileTree t(scratch);
  WriteFile(t.root + "/sub/ro.txt", "r");
  chmod((t.root + "/sub/ro.txt").c_str(), 0444);
  chmod((t.root + "/sub/deeper").c_str(), 0555);  // a read-only directory
  chmod((t.root + "/.hidden").c_str(), 0);        // one that cannot even be read
  EXPECT_EQ(RemoveWorkTree(t.root), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.root)));
  EXPECT_EQ(Picture(t.outside), t.before);
  struct stat st;
  ASSERT_EQ(stat((t.outside + "/keep.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Gone is gone; a link of the name goes, not what it points to; so does a file.
  EXPECT_EQ(RemoveWorkTree(t.root), 0);
  fs::create_symlink(t.outside, t.root);
  EXPECT_EQ(RemoveWorkTree(t.root), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.root)));
  WriteFile(t.root, "file");
  EXPECT_EQ(RemoveWorkTree(t.root), 0);
  EXPECT_EQ(Picture(t.outside), t.before);
  EXPECT_EQ(RemoveWorkTree(""), kPathNotFound);
}

// Far deeper than a path may be long: each level is reached through its
// parent's handle, and the walk never holds more than one directory open.
TEST(WorkTree, TreesDeeperThanAnyPath) {
  ScratchDir scratch;
  const std::string root = scratch / "DEEP";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string level(40, 'd');
  const int levels = 1500;  // 61,500 bytes of path
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(mkdirat(fd, level.c_str(), 0700), 0);
    int file = openat(fd, "f.txt", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    close(file);
    int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  close(fd);
  int files = 0, directories = 0, deepest = 0;
  ASSERT_TRUE(WalkWorkTree(root, true, [&](const TreeEntry& e) {
    (e.kind == TreeKind::File ? files : directories)++;
    deepest = std::max(deepest, e.depth);
    return true;
  }));
  EXPECT_EQ(files, levels);
  EXPECT_EQ(directories, levels);
  EXPECT_EQ(deepest, levels - 1);
  EXPECT_TRUE(MakeWorkTreeReadable(root));
  EXPECT_EQ(RemoveWorkTree(root), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

TEST(WorkTree, PlainNames) {
  const std::pair<const char*, bool> cases[] = {
      {"FILE.ZIP", true},      {"file.ziq", true},       {"A-B_C~1.$$$", true},
      {"", false},             {".", false},             {"..", false},
      {"L\\JUNK.ZIP", false},  {"a/b", false},           {"MY FILE.ZIP", false},
      {"x<y.zip", false},      {"C:FOO.ZIP", false},     {"what?.zip", false},
      {"NUL", false},          {"nul.zip", false},       {"CON.ZIQ", false},
      {"AUX.ARJ", false},      {"prn", false},           {"COM1.ZIP", false},
      {"com9", false},         {"LPT3.TXT", false},      {"COM10.ZIP", true},
      {"NULL.ZIP", true},      {"CONFIG.SYS", true},     {"tab\there", false},
      {"\xe9t\xe9.zip", false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(IsPlainName(name), plain) << name;
  EXPECT_TRUE(IsPlainName(std::string(64, 'A')));
  EXPECT_FALSE(IsPlainName(std::string(65, 'A')));
}

// Modes that leave the owner without access, on files and directories at
// every level, and a link to a file outside whose mode must stay.
void MakeLockedTree(const std::string& root, const std::string& outsideFile) {
  WriteFile(root + "/top.txt", "top");
  WriteFile(root + "/a/b/deep.txt", "deep");
  WriteFile(root + "/a/mid.txt", "mid");
  WriteFile(root + "/shut/inside.txt", "inside");
  fs::create_symlink(outsideFile, root + "/a/link");
  chmod((root + "/top.txt").c_str(), 0);
  chmod((root + "/a/b/deep.txt").c_str(), 0200);
  chmod((root + "/a/mid.txt").c_str(), 0);
  chmod((root + "/shut/inside.txt").c_str(), 0);
  chmod((root + "/a/b").c_str(), 0300);   // no read
  chmod((root + "/shut").c_str(), 0);     // nothing at all
  chmod((root + "/a").c_str(), 0600);     // no search
}

// Whether every file below root can be read (through ordinary opens).
bool EveryFileReadable(const std::string& root) {
  for (const char* f : {"/top.txt", "/a/b/deep.txt", "/a/mid.txt", "/shut/inside.txt"}) {
    int fd = open((root + f).c_str(), O_RDONLY);
    if (fd < 0) return false;
    close(fd);
  }
  return true;
}

TEST(WorkTree, EverythingExtractedIsMadeReadable) {
  ScratchDir scratch;
  const std::string root = scratch / "WORK001";
  const std::string outside = scratch / "outside.txt";
  WriteFile(outside, "outside");
  chmod(outside.c_str(), 0);
  MakeLockedTree(root, outside);
  EXPECT_TRUE(MakeWorkTreeReadable(root));
  struct stat st;
  for (const char* f : {"/top.txt", "/a/b/deep.txt", "/a/mid.txt", "/shut/inside.txt"}) {
    ASSERT_EQ(stat((root + f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & S_IRUSR, S_IRUSR) << f;
  }
  for (const char* d : {"/a", "/a/b", "/shut"}) {
    ASSERT_EQ(stat((root + d).c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & (S_IRUSR | S_IXUSR), S_IRUSR | S_IXUSR) << d;
  }
  // Only the bits needed were added: deep.txt keeps its write bit, mid.txt gets none.
  ASSERT_EQ(stat((root + "/a/b/deep.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((root + "/a/mid.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  ASSERT_EQ(stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0u);  // the link's target is never changed
  EXPECT_TRUE(EveryFileReadable(root));
}

// The same as a user who is not root, who cannot read past the modes: run in
// a child that gives up root for nobody (or as the user the test runs as).
TEST(WorkTree, ATesterThatIsNotRootReadsEveryEntry) {
  ScratchDir scratch;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (uid == 0) {
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    ASSERT_EQ(chown(scratch.path().c_str(), uid, gid), 0);
  }
  const std::string root = scratch / "WORK001";
  const std::string outside = scratch / "outside.txt";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (getuid() == 0 && (setgid(gid) != 0 || setuid(uid) != 0)) _exit(10);
    if (geteuid() == 0) _exit(11);
    WriteFile(outside, "outside");
    chmod(outside.c_str(), 0);
    MakeLockedTree(root, outside);
    if (EveryFileReadable(root)) _exit(12);  // the modes must really lock it
    if (!MakeWorkTreeReadable(root)) _exit(13);
    if (!EveryFileReadable(root)) _exit(14);
    struct stat st;
    if (stat(outside.c_str(), &st) != 0 || (st.st_mode & 0777) != 0) _exit(15);
    // And the tree can be removed again, modes or not.
    chmod((root + "/a").c_str(), 0);
    if (RemoveWorkTree(root) != 0) _exit(16);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

}  // namespace
}  // namespace dos
