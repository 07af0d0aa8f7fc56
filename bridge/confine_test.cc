#include "bridge/confine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;

// A drive C: with a node directory, a link inside it that leads out of the
// drive and one that stays in, and a directory beside the drive.
TEST(Confine, PathsResolveInsideTheDrivesOrAreRefused) {
  testing_support::ScratchDir s;
  const std::string c = s / "c", outside = s / "outside";
  fs::create_directories(c + "/PCB/NODE1");
  fs::create_directories(outside);
  testing_support::WriteFile(outside + "/VICTIM.TXT", "x");
  testing_support::WriteFile(c + "/PCB/NODE1/DESC.TXT", "x");
  ASSERT_EQ(symlink(outside.c_str(), (c + "/PCB/OUT").c_str()), 0);
  ASSERT_EQ(symlink((c + "/PCB/NODE1").c_str(), (c + "/N1").c_str()), 0);
  // A directory whose name begins with the drive's: not inside it.
  fs::create_directories(s / "c2");
  const std::vector<std::string> roots{fs::canonical(c).string()};
  const std::string root = roots[0];
  struct Case {
    std::string path;
    bool inside;
    std::string resolved;
  } cases[] = {
      {c + "/PCB/NODE1/DESC.TXT", true, root + "/PCB/NODE1/DESC.TXT"},
      {c + "/PCB/NODE1", true, root + "/PCB/NODE1"},
      {c, true, root},
      {c + "/PCB/NODE1/NEW.TXT", true, root + "/PCB/NODE1/NEW.TXT"},  // not there yet
      {c + "/N1/DESC.TXT", true, root + "/PCB/NODE1/DESC.TXT"},        // a link that stays in
      {c + "/PCB/NODE1/../../../outside/VICTIM.TXT", false, ""},
      {c + "/PCB/OUT/VICTIM.TXT", false, ""},                           // a link that leads out
      {c + "/PCB/OUT", false, ""},
      {c + "/PCB/OUT/NEW.TXT", false, ""},
      {c + "/..", false, ""},
      {s / "c2", false, ""},
      {c + "/NOWHERE/FOO.ZIP", false, ""},  // its directory does not exist
      {"", false, ""},
  };
  for (const Case& k : cases) {
    std::string resolved;
    EXPECT_EQ(InsideDrives(k.path, roots, &resolved), k.inside) << k.path;
    if (k.inside) {
      EXPECT_EQ(resolved, k.resolved) << k.path;
    }
  }
  // Without any drive nothing is inside.
  std::string resolved;
  EXPECT_FALSE(InsideDrives(c + "/PCB/NODE1", {}, &resolved));
}

}  // namespace
}  // namespace bridge
