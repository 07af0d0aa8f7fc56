// The main menu and the archive menu, driven with scripted keys.
#include "setup/menus.h"

#include <gtest/gtest.h>

#include "setup/archiver_table.h"
#include "setup/screen_primitives.h"
#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

class MenuTest : public SetupTest {
 protected:
  void SetUp() override {
    ctx.config.ArchiverCount = 3;
    const char* ext[] = {"ZIP", "ARJ", "LZH"};
    // Three different extensions let the tests tell which archiver a delete removed.
    for (int i = 0; i < 3; ++i) kestrune::SetField(ctx.config.Archivers[i].extension, ext[i]);
  }
};

TEST_F(MenuTest, TheMainMenuShowsItsItemsAndLegend) {
  keys.script.Key(kKeyEsc);
  EXPECT_EQ(MenuScreen(ctx), MenuOutcome::Save);
  ASSERT_EQ(keys.screens.size(), 1u);
  // A screen is recorded when a key code is read, before that key acts, so screen 0 is the menu as
  // first drawn.
  const Screen& s = keys.screens[0];
  EXPECT_EQ(TextAt(s, 28, 1, 25), "Kestrune Setup: Main Menu");
  EXPECT_EQ(TextAt(s, 29, 7, 17), " Archive Support ");
  EXPECT_EQ(TextAt(s, 29, 12, 20), " Supplemental Tests ");
  EXPECT_EQ(TextAt(s, 29, 17, 19), " Archive Modifying ");
  EXPECT_EQ(TextAt(s, 1, 24, 9), "Menu Page");
  EXPECT_EQ(TextAt(s, 70, 24, 10), " Esc  Exit");
  EXPECT_EQ(TextAt(s, 15, 24, 7), "       ");  // no Alt-I in the main menu
  // Column 30 lies inside the item texts, which start at column 29; item 1 on row 7 is selected at
  // the start.
  EXPECT_EQ(console.At(30, 7).attr, Attr(kBlue, kWhite));
  EXPECT_EQ(console.At(30, 8).attr, Attr(kWhite, kBlue));
  EXPECT_EQ(console.At(70, 24).attr, Attr(kBlack, kLightGrey));
}

// F10 leaves without saving: at once when nothing changed; after a change
// it asks first (Y saves, N leaves, anything else goes back to the menu).
TEST_F(MenuTest, F10LeavesWithoutSavingAndAsksAfterAChange) {
  // SetUp changed ctx.config, so the loaded settings are made equal to it first; otherwise F10
  // could find a difference and ask.
  ctx.loaded = ctx.config;
  keys.script.Extended(kScanF10);
  EXPECT_EQ(MenuScreen(ctx), MenuOutcome::Quit);
  EXPECT_EQ(TextAt(keys.screens[0], 50, 24, 18), " F10  Quit unsaved");
  EXPECT_EQ(keys.screens.size(), 2u);  // the menu and the extended key: nothing asked

  // Only ctx.config changes. MenuScreen doesn't store an answer anywhere, so the difference lasts
  // through all the rounds below.
  kestrune::SetField(ctx.config.SysopName, "Changed");
  // Esc is among the answers because it means Save in the main menu but only "go back" in the
  // question.
  const std::pair<int, MenuOutcome> answers[] = {
      {'y', MenuOutcome::Save}, {'N', MenuOutcome::Quit}, {kKeyEsc, MenuOutcome::Changed}, {' ', MenuOutcome::Changed}};
  for (const auto& [answer, outcome] : answers) {
    SCOPED_TRACE(answer);
    // Starts the count afresh, so that the question is screen 2 in every round.
    keys.screens.clear();
    keys.script.Extended(kScanF10).Key(answer);
    EXPECT_EQ(MenuScreen(ctx), outcome);
    ASSERT_EQ(keys.screens.size(), 3u);  // the menu, the extended key's code, the question
    EXPECT_EQ(TextAt(keys.screens[2], 15, 12, 19), "Save changes? (Y/N)");
  }
  // Changed back: nothing to ask.
  kestrune::SetField(ctx.config.SysopName, ctx.loaded.SysopName);
  keys.script.Extended(kScanF10);
  EXPECT_EQ(MenuScreen(ctx), MenuOutcome::Quit);
  // The archive menu knows no F10.
  ctx.state.archiveMenu = true;
  // F10 is passed over and the Esc after it ends the call, which the cleared archiveMenu confirms.
  keys.script.Extended(kScanF10).Key(kKeyEsc);
  EXPECT_EQ(MenuScreen(ctx), MenuOutcome::Changed);
  EXPECT_FALSE(ctx.state.archiveMenu);
}

TEST_F(MenuTest, TheSelectionMovesAndWraps) {
  struct Case {
    std::vector<int> scans;  // 0 for Tab
    int selected;
  };
  // Each case starts on item 1 of eleven: one step up wraps to 11, two give 10, and eleven steps
  // down pass 11 and come back to 1.
  const Case cases[] = {
      {{kScanDown}, 2},  {{kScanRight}, 2}, {{0}, 2},          {{kScanUp}, 11},
      {{kScanLeft}, 11}, {{kScanShiftTab}, 11}, {{kScanUp, kScanUp}, 10},
      {{kScanDown, kScanDown, kScanDown, kScanDown, kScanDown, kScanDown, kScanDown, kScanDown, kScanDown,
        kScanDown, kScanDown},
       1},
  };
  for (const Case& c : cases) {
    // The round before leaves a page number or the archive mode behind, so each case needs a fresh
    // state.
    ctx.state = EditingState{};
    for (int scan : c.scans) {
      if (scan == 0) keys.script.Key(kKeyTab);
      else keys.script.Extended(scan);
    }
    keys.script.Key(kKeyEnter);
    EXPECT_EQ(MenuScreen(ctx), MenuOutcome::Changed);
    EXPECT_EQ(ctx.state.MenuSelection, c.selected);
    // Enter on item 1 opens the archive menu and leaves CurrentPage at 0; on the other items the
    // selection is the page number.
    if (c.selected == 1) {
      EXPECT_TRUE(ctx.state.archiveMenu);
      EXPECT_EQ(ctx.state.CurrentPage, 0);
    } else {
      EXPECT_EQ(ctx.state.CurrentPage, c.selected);
    }
    // MenuScreen draws nothing after Enter, so the console still shows the highlight of the last
    // key: row 17 for item 11.
    EXPECT_EQ(console.At(30, c.selected + 6).attr, Attr(kBlue, kWhite));
  }
}

TEST_F(MenuTest, TheArchiveMenuListsAddsAndDeletesArchiversAfterAsking) {
  ctx.state.archiveMenu = true;
  // Down first, so that the deletes act on the second archiver and the ones on both sides of it
  // can be checked.
  keys.script.Extended(kScanDown).Extended(kScanAltI);
  keys.script.Extended(kScanAltD).Key('n');  // asked, kept
  keys.script.Extended(kScanAltD).Key('y').Extended(kScanAltD).Key('Y').Key(kKeyEsc);
  EXPECT_EQ(MenuScreen(ctx), MenuOutcome::Changed);
  // Screens 0 and 1 belong to Down, 2 and 3 to Alt-I, 4 to 6 to the refused delete, 7 to 9 and 10
  // to 12 to the two deletes, and 13 to Esc.
  ASSERT_EQ(keys.screens.size(), 14u);  // one per code read: extended keys give two
  const Screen& first = keys.screens[0];
  EXPECT_EQ(TextAt(first, 26, 1, 28), "Kestrune Setup: Archive Menu");
  EXPECT_EQ(TextAt(first, 29, 7, 10), "1) ZIP    ");
  EXPECT_EQ(TextAt(first, 29, 8, 10), "2) ARJ    ");
  EXPECT_EQ(TextAt(first, 29, 9, 10), "3) LZH    ");
  EXPECT_EQ(TextAt(first, 70, 24, 10), " Esc  Menu");
  EXPECT_EQ(TextAt(first, 15, 24, 48), " Alt-I  Add Archiver      Alt-D  Delete Archiver");
  // After Alt-I: a fourth, empty archiver.
  const Screen& added = keys.screens[4];
  EXPECT_EQ(TextAt(added, 29, 10, 7), "4)     ");
  // Row 11 is the blanked row below four items.
  EXPECT_EQ(TextAt(added, 29, 11, 9), "         ");
  // Alt-D asks first; N keeps the archiver.
  const Screen& asked = keys.screens[6];
  EXPECT_EQ(TextAt(asked, 15, 11, 22), "Delete archiver 2 (ARJ");
  const Screen& kept = keys.screens[7];
  EXPECT_EQ(TextAt(kept, 29, 8, 6), "2) ARJ");
  // Alt-D and Y twice on the second: ARJ goes, then LZH.
  const Screen& deleted = keys.screens[13];
  EXPECT_EQ(TextAt(deleted, 29, 8, 6), "2)    ");
  EXPECT_EQ(TextAt(deleted, 29, 9, 9), "         ");  // the wiped row
  // Three and one added make four; two deletes leave ZIP and the empty entry, which has moved up
  // to second place.
  EXPECT_EQ(ctx.config.ArchiverCount, 2);
  EXPECT_STREQ(ctx.config.Archivers[1].extension, "");
  EXPECT_FALSE(ctx.state.archiveMenu);  // Esc: back to the main menu
  EXPECT_EQ(ctx.state.MenuSelection, 1);
}

TEST_F(MenuTest, DeletingTheLastArchiverKeepsTheSelectionOnAnArchiver) {
  ctx.state.archiveMenu = true;
  ctx.state.MenuSelection = 3;
  // Deleting the third of three leaves the selection past the end until it is clamped to 2; Enter
  // then opens page 1 with that archiver selected.
  keys.script.Extended(kScanAltD).Key('y').Key(kKeyEnter);
  EXPECT_EQ(MenuScreen(ctx), MenuOutcome::Changed);
  EXPECT_EQ(ctx.config.ArchiverCount, 2);
  EXPECT_EQ(ctx.state.MenuSelection, 2);
  EXPECT_EQ(ctx.state.CurrentPage, 1);
}

TEST_F(MenuTest, AltIAndAltDDoNothingInTheMainMenu) {
  ctx.state.MenuSelection = 2;
  // A delete followed by an add would leave the count at 3, so the second extension is checked as
  // well.
  keys.script.Extended(kScanAltD).Extended(kScanAltI).Key(kKeyEsc);
  EXPECT_EQ(MenuScreen(ctx), MenuOutcome::Save);
  EXPECT_EQ(ctx.config.ArchiverCount, 3);
  EXPECT_STREQ(ctx.config.Archivers[1].extension, "ARJ");
}

TEST_F(MenuTest, TenArchiversTakeNoMoreAndOneStays) {
  ctx.state.archiveMenu = true;
  // Seven of the nine Alt-I fill the table from 3 to 10; the last two must change nothing.
  for (int i = 0; i < 9; ++i) keys.script.Extended(kScanAltI);
  keys.script.Key(kKeyEsc);
  MenuScreen(ctx);
  EXPECT_EQ(ctx.config.ArchiverCount, 10);
  // Esc went back to the main menu, where Alt-D does nothing, so the mode is set again.
  ctx.state.archiveMenu = true;
  // Nine rounds go from 10 down to 1. In the other three no question takes the 'y', and the menu
  // ignores it as a plain key.
  for (int i = 0; i < 12; ++i) keys.script.Extended(kScanAltD).Key('y');  // the last ones ask nothing
  keys.script.Key(kKeyEsc);
  MenuScreen(ctx);
  EXPECT_EQ(ctx.config.ArchiverCount, 1);
  EXPECT_EQ(ctx.state.MenuSelection, 1);
}

TEST_F(MenuTest, AnyOtherKeyDoesNothing) {
  // A digit doesn't pick an item, and PgDn turns pages only within a page, not in the menu.
  keys.script.Text("x5 ").Extended(kScanF1).Extended(kScanPgDn).Key(kKeyBackspace).Key(kKeyEsc);
  EXPECT_EQ(MenuScreen(ctx), MenuOutcome::Save);
  EXPECT_EQ(ctx.state.MenuSelection, 1);
  EXPECT_EQ(ctx.state.CurrentPage, 0);
}

}  // namespace
}  // namespace setup
