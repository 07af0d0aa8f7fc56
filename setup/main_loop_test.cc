// The main loop: menus and pages in turn until the save that ends it.
#include "setup/main_loop.h"

#include <gtest/gtest.h>

#include "shared/profile.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

// The default archiver's program and the screen file are there, so that
// leaving a page raises no problem.
class MainLoopTest : public SetupTest {
 protected:
  MainLoopTest() {
    Tool("kestrune-zip");
    testing_support::WriteFile(Path("KESTRUNE.SCR"), "screen");
  }
};

TEST_F(MainLoopTest, EscFromAPageGoesBackToTheMenuModeLastUsed) {
  // Archive menu, archiver 1's page, PgUp to page 11, Esc: the archive
  // menu again; Esc: the main menu; Esc: saved.
  keys.script.Key(kKeyEnter).Key(kKeyEnter).Extended(kScanPgUp).Key(kKeyEsc).Key(kKeyEsc).Key(kKeyEsc);
  const char* args[] = {"kestrune-setup"};
  EXPECT_EQ(RunSetupProgram(ctx, 1, args), 0);
  std::vector<std::string> titles;
  for (const Screen& s : keys.screens) {
    std::string t = s[1];
    while (!t.empty() && t.back() == ' ') t.pop_back();
    t.erase(0, t.find_first_not_of(' '));
    if (titles.empty() || titles.back() != t) titles.push_back(t);
  }
  const std::vector<std::string> expected = {
      "Kestrune Setup: Main Menu", "Kestrune Setup: Archive Menu", "Kestrune Setup: Archive Support",
      "Kestrune Setup: Archive Modifying", "Kestrune Setup: Archive Menu", "Kestrune Setup: Main Menu"};
  EXPECT_EQ(titles, expected);
  kestrune::Configuration c = kestrune::EmptyConfiguration();
  EXPECT_EQ(kestrune::LoadConfiguration(Path("KESTRUNE.INI"), c), 0);
  EXPECT_EQ(TextAt(console, 1, 4, 20), "Configuration saved.");
}

TEST_F(MainLoopTest, EveryPageIsDrawnOnTheBackdropWithItsCounter) {
  // Main menu item 3, then PgDn through all eleven pages and back to 3.
  keys.script.Extended(kScanDown).Extended(kScanDown).Key(kKeyEnter);
  for (int i = 0; i < 11; ++i) keys.script.Extended(kScanPgDn);
  keys.script.Key(kKeyEsc).Key(kKeyEsc);
  const char* args[] = {"kestrune-setup"};
  EXPECT_EQ(RunSetupProgram(ctx, 1, args), 0);
  std::vector<std::string> counters;
  for (const Screen& s : keys.screens) {
    const std::string c = s[24].substr(0, 15);
    if (c.rfind("Page ", 0) == 0 && (counters.empty() || counters.back() != c)) counters.push_back(c);
    if (c.rfind("Page ", 0) == 0) {
      EXPECT_EQ(static_cast<unsigned char>(s[2][0]), 176);  // the backdrop
      EXPECT_EQ(static_cast<unsigned char>(s[23][79]), 176);
    }
  }
  ASSERT_EQ(counters.size(), 12u);
  EXPECT_EQ(counters[0], "Page 3 of 11   ");
  EXPECT_EQ(counters[8], "Page 11 of 11  ");
  EXPECT_EQ(counters[9], "Page 1 of 11   ");
  EXPECT_EQ(counters[11], "Page 3 of 11   ");
}

}  // namespace
}  // namespace setup
