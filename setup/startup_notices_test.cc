// What SETUP says before the first menu, for configuration files as a
// sysop leaves them: one the save cannot replace, values longer than the
// record keeps, and files with nothing to say.
#include "setup/startup_notices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shared/profile.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

using testing_support::WriteFile;

// Ends each line with CR LF as in a DOS file; the lengths given in the notices leave the CR out.
std::string Dos(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class StartupNoticesTest : public SetupTest {
 protected:
  // Writes the file (when given), loads it as start-up does and returns the
  // notices.
  std::vector<std::string> NoticesFor(const std::string* text, mode_t mode = 0644) {
    // A file left by an earlier case may be read-only, and the case without a file needs it gone.
    unlink(Path("KESTRUNE.INI").c_str());
    ctx.configFile = "KESTRUNE.INI";
    // Starts empty so that an archiver from an earlier case cannot make a section count.
    ctx.loaded = kestrune::EmptyConfiguration();
    if (text) {
      WriteFile(Path("KESTRUNE.INI"), *text);
      (void)kestrune::LoadConfiguration("KESTRUNE.INI", ctx.loaded);
      // Set only after writing and loading, so that a mode such as 0444 cannot hinder them.
      chmod(Path("KESTRUNE.INI").c_str(), mode);
    }
    return StartupNotices(ctx);
  }
};

TEST_F(StartupNoticesTest, NamesWhatNoSaveCouldWriteAndWhatLoadingCut) {
  const std::string program(70, 'p');
  const std::string plain = Dos({"[Kestrune]", "Version=Kestrune 3.1", "SysopName=Jane"});
  // SysopName has 40 characters where 31 are kept. Both archiver sections hold a 70-character
  // dearchiver where 59 are kept, but no loaded archiver is named ZIPOLD, so that section gives no
  // notice.
  const std::string cut = Dos({"[Kestrune]", "Version=Kestrune 3.1", "SysopName=" + std::string(40, 'S'),
                               "Archiver=ARJ", "[ZIPOLD]", "dearchiver=" + program, "[ARJ]", "extension=ARJ",
                               "dearchiver=" + program, "dearchivecommand=x"});
  // The 59 characters of dearchiveparms do not exceed the width, and only longer values are
  // reported.
  const std::string kept = Dos({"[Kestrune]", "Version=Kestrune 3.1", "Archiver=ARJ", "[ARJ]", "extension=ARJ",
                                "dearchiver=/usr/local/bin/arj-adapter", "dearchiveparms=" + std::string(59, 'q')});
  struct Case {
    const char* what;
    const std::string* text;  // nullptr: no file
    mode_t mode;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {"no file yet, in a directory that can be written", nullptr, 0644, {}},
      {"a plain file", &plain, 0644, {}},
      {"values as long as the record keeps", &kept, 0644, {}},
      {"a read-only file",
       &plain,
       0444,
       {"KESTRUNE.INI is read-only: no save can replace it.",
        "Changes made now cannot be saved until that is mended."}},
      {"values longer than kept, in the main section and in a used archiver's section only",
       &cut,
       0644,
       {"These values are longer than SETUP and the tester keep; a save",
        "writes them cut. Mend them in the file, or in SETUP:",
        "[Kestrune] SysopName holds 40 characters; 31 are kept.",
        "[ARJ] dearchiver holds 70 characters; 59 are kept."}},
  };
  // Whole lists are compared, so an extra line or another order fails too. The read-only case
  // holds for root as well, since the owner's write bit is tested and not what the user may do.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NoticesFor(c.text, c.mode), c.notices);
  }
}

// The staging copy and the backup are replaced by every save: a read-only
// one (or a directory of that name) stops it.
TEST_F(StartupNoticesTest, TheSavesOwnFilesInTheWayAreNamed) {
  const std::string plain = Dos({"[Kestrune]", "Version=Kestrune 3.1"});
  for (const char* own : {"KESTRUNE.IN$", "KESTRUNE.BAK"}) {
    SCOPED_TRACE(own);
    WriteFile(Path(own), "left over");
    chmod(Path(own).c_str(), 0444);
    const std::vector<std::string> notices = NoticesFor(&plain);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0], std::string(own) + " is in the way of a save: remove it.");
    // The file stays but is writable again, which must give no notice; it also keeps this name out
    // of the list when the next one is tested.
    chmod(Path(own).c_str(), 0644);
    EXPECT_TRUE(NoticesFor(&plain).empty());
  }
}

TEST_F(StartupNoticesTest, ADirectoryThatCannotBeWrittenIsNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes every directory";
  const std::string plain = Dos({"[Kestrune]", "Version=Kestrune 3.1"});
  WriteFile(Path("KESTRUNE.INI"), plain);
  // The notices are asked for directly because NoticesFor would have to remove and rewrite the
  // file in this directory. Search permission stays, so the file can still be examined.
  chmod(Dir().c_str(), 0555);
  ctx.configFile = "KESTRUNE.INI";
  const std::vector<std::string> notices = StartupNotices(ctx);
  // Restored before the first assertion, which may end the test early and would then leave the
  // directory unwritable.
  chmod(Dir().c_str(), 0755);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices[0], "Its directory cannot be written: no save can replace KESTRUNE.INI.");
}

}  // namespace
}  // namespace setup
