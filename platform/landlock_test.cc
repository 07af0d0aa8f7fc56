// Write confinement: a confined child writes beneath its directories and to
// its files, nowhere else (whatever user it runs as), and reads everywhere.
#include "platform/landlock.h"

#include <errno.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace dos {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Runs a shell command confined to `confinement`; its status.
int RunConfined(const std::string& command, const WriteConfinement& confinement) {
  ChildProgram shell;
  shell.path = "/bin/sh";
  shell.args = {"-c", command};
  // A detached child without handles of its own gets a pipe for output and error, so the shell's
  // complaints about refused writes reach the callback below and are dropped there instead of
  // mixing with the test's output.
  shell.detached = true;
  shell.confinement = &confinement;
  shell.output = [](std::string_view) {};
  return RunAndWait(shell);
}

TEST(LandlockTest, AChildWritesOnlyBeneathItsDirectoriesAndToItsFiles) {
  if (!LandlockAvailable()) GTEST_SKIP() << "the kernel has no Landlock";
  ScratchDir scratch;
  const std::string allowed = scratch / "WORK001";
  const std::string outside = scratch / "KESTRUNE.INI";
  const std::string owned = scratch / "DUBRASK.RES";
  // In /tmp, but not beneath the scratch directory: a name of this run only.
  const std::string inTmp = "/tmp/kestrune-landlock-" + std::to_string(getpid());
  struct Case {
    const char* what;
    std::string command;
    bool works;
    std::string created;  // must exist afterwards exactly when it works
  };
  std::vector<Case> cases = {
      {"a new file in the directory", "echo x >" + allowed + "/NEW.TXT", true,
       allowed + "/NEW.TXT"},
      {"a directory and a file deep beneath it",
       "mkdir -p " + allowed + "/A/B && echo x >" + allowed + "/A/B/C.TXT", true,
       allowed + "/A/B/C.TXT"},
      {"a grandchild inherits it", "sh -c 'echo x >" + allowed + "/GRAND.TXT'", true,
       allowed + "/GRAND.TXT"},
      {"the null device", "echo x >/dev/null", true, ""},
      {"the file it owns, emptied and written", "echo verdict >" + owned, true, ""},
      {"reading outside", "cat " + outside + " >/dev/null", true, ""},
      {"overwriting a file outside", "echo planted >" + outside, false, ""},
      {"appending to a file outside", "echo planted >>" + outside, false, ""},
      {"removing a file outside", "rm -f " + outside, false, ""},
      {"creating beside the directory", "echo x >" + scratch / "PCBPASS.TXT", false,
       scratch / "PCBPASS.TXT"},
      {"creating beside the file it owns", "echo x >" + owned + ".NEW", false, owned + ".NEW"},
      {"creating in /tmp", "echo x >" + inTmp, false, inTmp},
      {"through a link planted in the directory",
       "ln -s " + outside + " " + allowed + "/LINK && echo planted >" + allowed + "/LINK", false,
       ""},
      {"moving a file out of the directory",
       "echo x >" + allowed + "/OUT.TXT && mv " + allowed + "/OUT.TXT " + scratch / "OUT.TXT",
       false, scratch / "OUT.TXT"},
      {"a directory outside", "mkdir " + scratch / "NEWDIR", false, scratch / "NEWDIR"},
      {"signalling its own child", "sleep 5 & kill $!", true, ""},
  };
  // Where the kernel can, nor may it signal the process outside.
  if (LandlockAbi() >= 6) {
    // Signal 0 delivers nothing and only runs the permission check, so the test process survives
    // even if the confinement lets the call through.
    const std::string self = std::to_string(getpid());
    cases.push_back({"signalling the caller", "kill -0 " + self, false, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same state. The names are made before the ruleset because AddRule
    // opens every one of them. remove_all takes away a link left by an earlier case, not the file
    // it points to.
    fs::remove_all(allowed);
    fs::create_directories(allowed);
    WriteFile(outside, "[Kestrune]\r\n");
    WriteFile(owned, "");
    // The shell opens /dev/null for writing when a command redirects to it, so the device needs a
    // rule of its own; without it even the case that only reads outside would fail.
    const WriteConfinement confinement{{allowed}, {owned, "/dev/null"}};
    const int status = RunConfined(c.command, confinement);
    if (c.works) {
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_NE(status, 0);
    }
    if (!c.created.empty()) {
      EXPECT_EQ(fs::exists(c.created), c.works);
    }
    // Checked after permitted cases too. For the planted link it shows that the file reached
    // decides, not the link's place in the allowed directory.
    EXPECT_EQ(ReadFile(outside), "[Kestrune]\r\n");
    // Two case names contain "owns"; c.works leaves just the one that writes to the file. The file
    // was emptied above, so the text must come from this run.
    if (std::string(c.what).find("owns") != std::string::npos && c.works) {
      EXPECT_EQ(ReadFile(owned), "verdict\n");
    }
  }
  fs::remove(inTmp);
}

// A confinement that cannot be made starts nothing, and says why.
TEST(LandlockTest, ARulesetThatCannotBeMadeStartsNothing) {
  if (!LandlockAvailable()) GTEST_SKIP() << "the kernel has no Landlock";
  ScratchDir scratch;
  fs::create_directories(scratch / "dir");
  WriteFile(scratch / "file", "");
  // ENOTDIR comes from opening with O_DIRECTORY, EINVAL from AddRule's own check. In the last case
  // the directory's rule succeeds first, and the missing file still discards the whole ruleset.
  struct Case {
    const char* what;
    WriteConfinement confinement;
    int error;
  } cases[] = {
      {"a missing directory", {{scratch / "missing"}, {}}, ENOENT},
      {"a file given as directory", {{scratch / "file"}, {}}, ENOTDIR},
      {"a directory given as file", {{}, {scratch / "dir"}}, EINVAL},
      {"a missing file", {{scratch / "dir"}, {scratch / "missing"}}, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Neither a descriptor nor the -1 that MakeWriteRuleset stores first, so the check below
    // proves that it wrote the result.
    int fd = -2;
    EXPECT_EQ(MakeWriteRuleset(c.confinement, &fd), c.error);
    EXPECT_EQ(fd, -1);
    // RunChild puts the ruleset's error into errno after the failed start; clearing it first keeps
    // an older value from passing for it.
    errno = 0;
    EXPECT_EQ(RunConfined(": >" + scratch / "ran", c.confinement), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_FALSE(fs::exists(scratch / "ran"));
  }
}

}  // namespace
}  // namespace dos
