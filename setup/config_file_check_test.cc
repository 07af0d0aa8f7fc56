// Which configuration files SETUP takes for loaded, and which it names as
// not loaded (to be replaced only on the sysop's yes).
#include "setup/config_file_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "setup/save.h"
#include "setup/startup.h"
#include "shared/profile.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

using testing_support::WriteFile;

// Goes through StartUp instead of calling WhyNotLoaded, so the load result and the version come
// from a real load of the written file. StartUp has to return kNone even for a bad file: a load
// problem is noted in ctx.loadProblem and does not end SETUP.
class ConfigFileCheckTest : public SetupTest {
 protected:
  // The problem StartUp finds with `text` as KESTRUNE.INI.
  std::string ProblemWith(const std::string& text) {
    WriteFile(Path("KESTRUNE.INI"), text);
    const char* argv[] = {"kestrune-setup"};
    EXPECT_EQ(StartUp(ctx, 1, argv), SetupError::kNone);
    return ctx.loadProblem;
  }
};

// A path of PATH_MAX characters: in the main section its line is read whole.
const std::string kPathLine = "DataPath=/" + std::string(PATH_MAX - 1, 'd') + "\r\n";

TEST_F(ConfigFileCheckTest, FilesThatLoadWholeAreNoProblem) {
  struct Case {
    const char* name;
    std::string text;
  };
  // "; " and 77 x's make 79 without the line end, the longest line still read in one piece.
  const std::string long_comment = "; " + std::string(77, 'x') + "\r\n";  // 79 characters
  // Version "KESTRUNE 3.10" passes because it begins with the expected version. The bytes from
  // Ctrl-Z on are all below 32, so that case holds only if the text checked ends before them.
  for (const Case& c : std::vector<Case>{
           {"minimal", "[Kestrune]\r\nVersion=Kestrune 3.1\r\n"},
           {"either case, longer version text", "[KESTRUNE]\r\nVersion=KESTRUNE 3.10\r\n"},
           {"comments and tabs", "; notes\r\n[Kestrune]\r\nVersion=Kestrune 3.1\r\n\tSysopName=Jo\r\n"},
           {"a line of 79 characters", "[Kestrune]\r\nVersion=Kestrune 3.1\r\n" + long_comment},
           {"a path line", "[Kestrune]\r\nVersion=Kestrune 3.1\r\n" + kPathLine},
           {"ends at Ctrl-Z", "[Kestrune]\r\nVersion=Kestrune 3.1\r\n\x1a\x01\x02"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProblemWith(c.text), "");
  }
}

TEST_F(ConfigFileCheckTest, FilesSetupCannotLoadAreNamedWithTheReason) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // Each reason is a fragment that the whole phrase must contain. SysopName= with 80 letters makes
  // 90 characters, over the 79 of an ordinary line. The same path line that loads in the main
  // section is too long under [Other]. The binary case gives its length, since a string built from
  // the bare literal would stop at the NUL.
  for (const Case& c : std::vector<Case>{
           {"no Version line", "[Kestrune]\r\nSFX=No\r\n", "has no Version line"},
           {"no main section", "[Other]\r\nVersion=Kestrune 3.1\r\n", "has no Version line"},
           {"an older version", "[Kestrune]\r\nVersion=Kestrune 2.0\r\nSFX=No\r\n", "is of another version (Kestrune 2.0"},
           {"a line too long", "[Kestrune]\r\nVersion=Kestrune 3.1\r\nSysopName=" + std::string(80, 's') + "\r\n",
            "has a line longer than 79 characters (line 3)"},
           {"a path line too long", "[Kestrune]\r\nVersion=Kestrune 3.1\r\nQuarantine=" + std::string(5000, 'q') + "\r\n",
            "has a line longer than 4116 characters (line 3)"},
           {"a path key's line outside the main section",
            "[Kestrune]\r\nVersion=Kestrune 3.1\r\n[Other]\r\n" + kPathLine,
            "has a line longer than 79 characters (line 4)"},
           {"binary bytes", std::string("[Kestrune]\r\nVersion=Kestrune 3.1\r\nSysop\0Name=x\r\n", 45),
            "holds bytes that are not text (line 3)"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(ProblemWith(c.text).find(c.reason), std::string::npos) << ctx.loadProblem;
  }
}

TEST_F(ConfigFileCheckTest, AMissingFileIsNoProblemAndAnUnreadableOneIs) {
  const char* argv[] = {"kestrune-setup"};
  ASSERT_EQ(StartUp(ctx, 1, argv), SetupError::kNone);
  EXPECT_EQ(ctx.loadProblem, "");
  // Mode 0 does not keep root from reading, so the last expectation would fail there.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WriteFile(Path("KESTRUNE.INI"), "[Kestrune]\r\nVersion=Kestrune 3.1\r\n");
  chmod(Path("KESTRUNE.INI").c_str(), 0);
  // A load result of 1 alone would give the missing Version line as the reason; this shows that
  // the failed read is reported first.
  EXPECT_EQ(WhyNotLoaded(Path("KESTRUNE.INI"), 1, ""), "cannot be read");
}

// Such a file is written only on Y; anything else leaves it byte for byte.
TEST_F(ConfigFileCheckTest, AnUnloadableFileIsReplacedOnlyOnY) {
  const std::string old = "[Kestrune]\r\nVersion=Kestrune 2.0\r\nSFX=No\r\n";
  // The braces turn the letters into int, so that the list has one element type together with the
  // key constants.
  for (int answer : {int{'n'}, kKeyEsc, kKeyEnter, int{'y'}}) {
    SCOPED_TRACE(answer);
    // A backup left from an earlier round would spoil the check that a refused save makes none.
    std::remove(Path("KESTRUNE.BAK").c_str());
    ctx.closingNotes.clear();
    // Writes the old file again and sets ctx.loadProblem anew, so each round starts from the same
    // state.
    ASSERT_EQ(ProblemWith(old).empty(), false);
    keys.script.Key(answer);
    // A refused save also returns 0: the sysop's no is not an error.
    EXPECT_EQ(SaveConfiguration(ctx), 0);
    if (answer == 'y') {
      EXPECT_NE(testing_support::ReadFile(Path("KESTRUNE.INI")), old);
      EXPECT_EQ(testing_support::ReadFile(Path("KESTRUNE.BAK")), old);
      EXPECT_NE(console.PlainText().find("Configuration saved."), std::string::npos);
    } else {
      EXPECT_EQ(testing_support::ReadFile(Path("KESTRUNE.INI")), old);
      EXPECT_FALSE(testing_support::Exists(Path("KESTRUNE.BAK")));
      EXPECT_NE(console.PlainText().find("Configuration not saved."), std::string::npos);
      EXPECT_NE(console.PlainText().find("KESTRUNE.INI was left as it was."), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace setup
