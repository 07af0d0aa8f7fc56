/*
 * Draws the menu and turns keys into a MenuOutcome for the caller's loop. MenuScreen brings the
 * selection into range, draws the frame once, then redraws the items before it reads a key. Two
 * modes, told apart by archiveMenu, share one MenuSelection, so it goes back to 1 whenever a key
 * switches the mode. Opening a page only sets CurrentPage and returns Changed; the caller runs the
 * page. The questions cover the menu with a box, so the menu must be drawn anew after them.
 */
#include "setup/menus.h"

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "setup/answer.h"
#include "setup/archiver_table.h"
#include "setup/key_source.h"
#include "setup/page_frame.h"
#include "setup/screen_primitives.h"
#include "setup/settings_changed.h"

namespace setup {
namespace {

// An ArchiverCount of 0 still gives 1 and a too large one gives kMaxArchivers, so a selection
// within the result can index Archivers.
int ItemCount(const SetupContext& ctx) {
  if (!ctx.state.archiveMenu) return kPageCount;
  int n = ctx.config.ArchiverCount;
  return n < 1 ? 1 : (n > kestrune::kMaxArchivers ? kestrune::kMaxArchivers : n);
}

// Needed after a delete as well as on entry: selection 3 with two archivers left becomes 2.
void ClampSelection(SetupContext& ctx) {
  int& s = ctx.state.MenuSelection;
  const int n = ItemCount(ctx);
  if (s < 1) s = 1;
  if (s > n) s = n;
}

// `n` counts from 1. `format` must take an int and then a string, in that order.
std::string ArchiverItem(const SetupContext& ctx, int n, const char* format) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, format, n, ctx.config.Archivers[n - 1].extension);
  return buffer;
}

// Draws what stays put while the selection moves. It doesn't wipe the other mode's legend;
// RunSetup clears the screen before it calls MenuScreen.
void DrawFrame(SetupContext& ctx) {
  dos::Console& con = ctx.console;
  const bool archive = ctx.state.archiveMenu;
  DrawTitleBar(con, archive ? "Kestrune Setup: Archive Menu" : "Kestrune Setup: Main Menu");
  DrawBox(con, 7, 73, 5, 19, kBlue);
  const uint8_t key = Attr(kBlack, kLightGrey);
  const uint8_t text = Attr(kWhite, kBlack);
  WriteAt(con, 1, 24, text, "Menu Page");
  WriteAt(con, 70, 24, key, " Esc ");
  WriteAt(con, 75, 24, text, archive ? " Menu" : " Exit");
  if (!archive) {
    WriteAt(con, 50, 24, key, " F10 ");
    WriteAt(con, 55, 24, text, " Quit unsaved");
  }
  if (archive) {
    WriteAt(con, 15, 24, key, " Alt-I ");
    WriteAt(con, 40, 24, key, " Alt-D ");
    WriteAt(con, 23, 24, text, "Add Archiver");
    WriteAt(con, 48, 24, text, "Delete Archiver");
  }
}

void DrawItems(SetupContext& ctx) {
  dos::Console& con = ctx.console;
  const uint8_t normal = Attr(kWhite, kBlue);
  const uint8_t selected = Attr(kBlue, kWhite);
  const int s = ctx.state.MenuSelection;
  if (!ctx.state.archiveMenu) {
    // Item i stands on row i + 6, so 1 to 11 fill rows 7 to 17. All are drawn unselected first,
    // which also removes the old highlight.
    for (int i = 1; i <= kPageCount; ++i) WriteAt(con, 29, i + 6, normal, LayoutOf(i).menuItem);
    WriteAt(con, 29, s + 6, selected, LayoutOf(s).menuItem);
    return;
  }
  const int n = ItemCount(ctx);
  // The trailing blanks cover what a longer extension left in the row after a delete.
  for (int i = 1; i <= n; ++i) WriteAt(con, 29, i + 6, normal, ArchiverItem(ctx, i, "%d) %s    "));
  // The row below the last item is blanked too: row 10 with three archivers.
  Blanks(con, 29, n + 7, normal, 9);
  WriteAt(con, 29, s + 6, selected, ArchiverItem(ctx, s, "%d) %s "));
}

// Alt-D's question, over the menu: Y (either case) deletes the selected
// archiver; any other key keeps it. The menu is drawn anew either way.
bool ConfirmDelete(SetupContext& ctx) {
  dos::Console& con = ctx.console;
  const kestrune::ArchiverEntry& a = ctx.config.Archivers[ctx.state.MenuSelection - 1];
  DrawBox(con, 12, 68, 9, 14, kBlue);
  WriteAt(con, 30, 9, Attr(kWhite, kMagenta), " Delete Archiver ");
  const uint8_t text = Attr(kWhite, kBlue);
  char line[96];
  // The precisions bound the line to 46 characters for a two-digit number, so it ends at column
  // 60, inside the box.
  std::snprintf(line, sizeof line, "Delete archiver %d (%.4s %.19s)?", ctx.state.MenuSelection, a.extension,
                a.name);
  WriteAt(con, 15, 11, text, line);
  WriteAt(con, 15, 12, text, "Y deletes it, any other key keeps it: ");
  const int key = ReadAnswer(ctx, 53, 12, false);
  // The box has overwritten the menu, and only the backdrop comes back here; the caller must draw
  // the frame again.
  ClearScreen(con, Attr(kLightGrey, kBlack));
  FillBackdrop(con);
  return key == 'Y' || key == 'y';
}

}  // namespace

MenuOutcome AskSaveChanges(SetupContext& ctx) {
  dos::Console& con = ctx.console;
  DrawBox(con, 12, 68, 9, 15, kBlue);
  WriteAt(con, 31, 9, Attr(kWhite, kMagenta), " Leave SETUP ");
  const uint8_t text = Attr(kWhite, kBlue);
  WriteAt(con, 15, 11, text, "Settings were changed in this run of SETUP.");
  WriteAt(con, 15, 12, text, "Save changes? (Y/N) ");
  WriteAt(con, 15, 14, Attr(kLightGrey, kBlue), "Any other key goes back to the menu.");
  const int key = ReadAnswer(ctx, 35, 12, false);
  if (key == 'Y' || key == 'y') return MenuOutcome::Save;
  if (key == 'N' || key == 'n') return MenuOutcome::Quit;
  // Neither page nor mode has changed here, but Changed makes the main loop clear the screen and
  // call MenuScreen again.
  return MenuOutcome::Changed;  // the menu is drawn anew
}

// Compares the settings as loaded with the present ones instead of noting edits, so a value
// changed and then changed back asks nothing.
MenuOutcome LeaveUnsaved(SetupContext& ctx) {
  if (!SettingsDiffer(ctx.loaded, ctx.config)) return MenuOutcome::Quit;
  return AskSaveChanges(ctx);
}

MenuOutcome MenuScreen(SetupContext& ctx) {
  EditingState& st = ctx.state;
  ClampSelection(ctx);
  DrawFrame(ctx);
  for (;;) {
    DrawItems(ctx);
    ctx.console.SetCursorVisible(false);
    int key = ctx.keys.ReadKey();
    int scan = -1;
    // An extended key arrives as 0 followed by its scan code; for a plain key `scan` stays -1.
    if (key == 0) scan = ctx.keys.ReadKey();
    // A failed read of either code counts as Esc, so the loop ends instead of spinning on a source
    // that gives no more keys.
    if (key < 0 || (key == 0 && scan < 0)) key = kKeyEsc;
    // Counted for every key, since Alt-I and Alt-D change the number of items.
    const int n = ItemCount(ctx);
    if ((key == 0 && (scan == kScanUp || scan == kScanLeft || scan == kScanShiftTab))) {
      st.MenuSelection = st.MenuSelection <= 1 ? n : st.MenuSelection - 1;
    } else if ((key == 0 && (scan == kScanDown || scan == kScanRight)) || key == kKeyTab) {
      st.MenuSelection = st.MenuSelection >= n ? 1 : st.MenuSelection + 1;
    } else if (key == kKeyEnter) {
      if (st.archiveMenu) {
        st.CurrentPage = 1;
      } else if (st.MenuSelection == 1) {
        // Item 1 doesn't open page 1 at once: an archiver is chosen first, and Enter there opens
        // it.
        st.archiveMenu = true;
        st.MenuSelection = 1;
      } else {
        st.CurrentPage = st.MenuSelection;
      }
      return MenuOutcome::Changed;
    } else if (key == kKeyEsc) {
      if (!st.archiveMenu) return MenuOutcome::Save;
      st.archiveMenu = false;
      st.MenuSelection = 1;
      return MenuOutcome::Changed;
    } else if (key == 0 && scan == kScanF10 && !st.archiveMenu) {
      return LeaveUnsaved(ctx);
    } else if (key == 0 && scan == kScanAltI && st.archiveMenu) {
      AddArchiver(ctx.config);
    } else if (key == 0 && scan == kScanAltD && st.archiveMenu) {
      // With one archiver left the question isn't even asked, so the archive menu keeps an item to
      // select.
      if (ctx.config.ArchiverCount > 1 && ConfirmDelete(ctx)) DeleteArchiver(ctx.config, st.MenuSelection);
      ClampSelection(ctx);
      DrawFrame(ctx);
    }
  }
}

}  // namespace setup
