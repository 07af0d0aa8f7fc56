// The work directory's name and its removal.
#include "tester/work_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing_support::Picture;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Checks how the work directory's name is formed from the configuration and that its removal stays
// inside the tree. Both tests work in a scratch directory; the first points drives R and C into it
// through the environment, so DOS paths in the tables resolve to places the test owns.
TEST(FormWorkDirectory, RamDiskAndDataPath) {
  ScratchDir scratch;
  ScopedEnv r("KESTRUNE_DRIVE_R", (scratch / "ram").c_str());
  ScopedEnv c("KESTRUNE_DRIVE_C", (scratch / "c").c_str());
  fs::create_directories(scratch / "ram");
  fs::create_directories(scratch / "c/KESTRUNE");
  struct Case {
    char ramDisk;
    const char* dataPath;
    std::string expected;
  };
  // Both a blank and 0 mean no RAM disk, so those rows fall back to DataPath: "C:\KESTRUNE\WORK\"
  // loses its last separator, gains "001" and ends as WORK001.
  const Case cases[] = {
      {'R', "C:\\KESTRUNE\\WORK", scratch / "ram/KESTW001"},
      {'r', "C:\\KESTRUNE\\WORK", scratch / "ram/KESTW001"},
      {' ', "C:\\KESTRUNE\\WORK", scratch / "c/KESTRUNE/WORK001"},
      {0, "C:\\KESTRUNE\\WORK\\", scratch / "c/KESTRUNE/WORK001"},
      {0, "WORK", scratch / "kestrune/WORK001"},
      {0, "WORK/", scratch / "kestrune/WORK001"},
  };
  {
    // A relative tester directory still gives an absolute work directory.
    testing_support::ScopedCwd cwd(scratch.path());
    RunContext ctx;
    ctx.state.ProgramDir = "./kestrune/";
    ctx.state.NodeText = "002";
    SetField(ctx.config.DataPath, "WORK");
    std::string work = FormWorkDirectory(ctx);
    // Normalized before comparing, since the "./" of ProgramDir can remain in the middle of the
    // name once the current directory is put in front.
    EXPECT_EQ(fs::path(work).lexically_normal(), fs::path(scratch / "kestrune/WORK002"));
    EXPECT_EQ(work[0], '/');
  }
  for (const Case& k : cases) {
    RunContext ctx;
    ctx.state.ProgramDir = scratch / "kestrune/";
    ctx.state.NodeText = "001";
    ctx.config.RAMDisk = k.ramDisk;
    SetField(ctx.config.DataPath, k.dataPath);
    EXPECT_EQ(FormWorkDirectory(ctx), k.expected) << k.dataPath << " '" << k.ramDisk << "'";
  }
}

TEST(RemoveTree, RefusesAndRemoves) {
  ScratchDir scratch;
  testing_support::ScopedCwd cwd(scratch.path());
  // These four are refused by their first character or for being empty, before the file system is
  // touched, so nothing needs to exist under the names.
  EXPECT_EQ(RemoveTree(""), 1);
  EXPECT_EQ(RemoveTree("./x"), 1);
  EXPECT_EQ(RemoveTree(".."), 1);
  EXPECT_EQ(RemoveTree("\nx"), 1);

  // Outside the tree: a file and a directory that links point at.
  WriteFile(scratch / "outside/keep.txt", "keep");
  // Taken before the links are made, to show later that removal changed nothing behind them.
  const std::string before = Picture(scratch / "outside");
  std::string tree = scratch / "WORK001";
  WriteFile(tree + "/a.txt", "a");
  WriteFile(tree + "/sub/deeper/b.txt", "b");
  WriteFile(tree + "/.hidden/c.txt", "c");
  WriteFile(tree + "/.profile", "p");
  WriteFile(tree + "/sub/ro.txt", "r");
  fs::create_symlink(scratch / "outside", tree + "/link_dir");
  fs::create_symlink(scratch / "outside/keep.txt", tree + "/sub/link_file");
  fs::create_symlink(scratch / "nowhere", tree + "/dangling");
  chmod((tree + "/sub/ro.txt").c_str(), 0444);
  // Without write permission on the directory an ordinary user cannot unlink b.txt in it, so the
  // removal has to cope with the mode; root is not held back by it.
  chmod((tree + "/sub/deeper").c_str(), 0555);  // a read-only directory
  EXPECT_EQ(RemoveTree(tree), 0);
  // symlink_status does not follow links, so even a dangling link left under this name would count
  // as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(Picture(scratch / "outside"), before);
  // Gone already is gone.
  EXPECT_EQ(RemoveTree(tree), 0);
  // A link of the work directory's name is removed, not what it points to.
  fs::create_symlink(scratch / "outside", tree);
  EXPECT_EQ(RemoveTree(tree), 0);
  EXPECT_EQ(Picture(scratch / "outside"), before);
}

}  // namespace
}  // namespace kestrune
