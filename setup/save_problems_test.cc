// The settings SETUP names before a page is left and before the save: each
// case changes one thing in a configuration that has no problem, and the
// page that holds the setting names it (and no other page does).
#include "setup/save_problems.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shared/configuration.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

using kestrune::Configuration;
using kestrune::SetField;

// The configuration each case starts from must raise no problem, so unzip has to be found and the
// two extensions must not clash with ZIP or each other. A line raised here would upset the counts
// of all cases.
class SaveProblemsTest : public SetupTest {
 protected:
  SaveProblemsTest() {
    Tool("unzip");
    Configuration& c = ctx.config;
    c.ArchiverCount = 1;
    SetField(c.Archivers[0].name, "ZIP");
    SetField(c.Archivers[0].extension, "ZIP");
    SetField(c.Archivers[0].dearchiver, "unzip");
    c.ExtensionCount = 2;
    SetField(c.Extension[0], "GIF");
    SetField(c.Extension[1], "TXT");
    // Needed by the case that names this file as AddFileFile and expects no problem.
    testing_support::WriteFile(Path("KESTRUNE.ADD"), "added");
  }
};

struct ProblemCase {
  const char* what;
  std::function<void(Configuration&)> change;
  const char* drive;  // the value of KESTRUNE_DRIVE_R, or nullptr for none
  int page;           // 0: no problem anywhere
  // Only the beginning of the expected text, so a case may stop before the part it does not test;
  // not looked at when page is 0.
  const char* line;
};

TEST_F(SaveProblemsTest, EachPageNamesWhatTheTesterCannotUse) {
  const ProblemCase cases[] = {
      {"nothing to name", [](Configuration&) {}, nullptr, 0, ""},
      {"a RAM disk whose drive variable is set", [](Configuration& c) { c.RAMDisk = 'r'; }, "/tmp", 0, ""},
      {"a RAM disk without its drive variable", [](Configuration& c) { c.RAMDisk = 'R'; }, nullptr, 8,
       "The RAM disk R: has no KESTRUNE_DRIVE_R: every upload is rejected."},
      {"a lower-case letter names the same variable", [](Configuration& c) { c.RAMDisk = 'r'; }, nullptr, 8,
       "The RAM disk R: has no KESTRUNE_DRIVE_R"},
      {"a RAM disk that is no letter", [](Configuration& c) { c.RAMDisk = '5'; }, "/tmp", 8,
       "The RAM disk 5 is no drive letter"},
      {"a file to add that exists", [](Configuration& c) {
         c.AddFile = true;
         SetField(c.AddFileFile, "KESTRUNE.ADD");
       }, nullptr, 0, ""},
      {"AddFile without a file", [](Configuration& c) { c.AddFile = true; }, nullptr, 11,
       "Add file to archive is Yes, but no file to add is named."},
      {"a non-archive extension twice, case ignored", [](Configuration& c) { SetField(c.Extension[1], "gif"); },
       nullptr, 2, "Extension 2 repeats gif of extension 1."},
      {"an archive extension in the non-archive list", [](Configuration& c) { SetField(c.Extension[1], "zip"); },
       nullptr, 2, "Extension 2 (zip) is archiver 1 ZIP's: such uploads would not be unpacked."},
      {"a wildcard that takes in an archive extension", [](Configuration& c) { SetField(c.Extension[0], "Z?P"); },
       nullptr, 2, "Extension 1 (Z?P) is archiver 1 ZIP's"},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ScopedEnv upper("KESTRUNE_DRIVE_R", c.drive);
    // DriveMapped accepts either case of the letter, so a KESTRUNE_DRIVE_r left in the environment
    // would hide the line about the missing drive variable.
    testing_support::ScopedEnv lower("KESTRUNE_DRIVE_r", nullptr);
    SetupContext& context = ctx;
    // The cases share one context. Without putting this copy back at the end of the round, RAMDisk
    // = 'R' would add a second line to the cases after it.
    const Configuration before = context.config;
    c.change(context.config);
    const std::vector<std::string> all = ProblemsBeforeSave(context);
    if (c.page == 0) {
      // The message is built only when the check fails, so front() is not called on an empty list.
      EXPECT_TRUE(all.empty()) << all.front();
    } else {
      // ASSERT rather than EXPECT, because all[0] below needs an element.
      ASSERT_EQ(all.size(), 1u);
      EXPECT_EQ(all[0].rfind(c.line, 0), 0u) << all[0];
      // The total does not show which page a line belongs to. Asking each page does: for a RAM
      // disk problem page 8 must give one line and the others none.
      for (int page = 1; page <= kPageCount; ++page)
        EXPECT_EQ(ProblemsOfPage(context, page).size(), page == c.page ? 1u : 0u) << page;
    }
    context.config = before;
  }
}

}  // namespace
}  // namespace setup
