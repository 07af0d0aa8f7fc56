// The menu screen: the main menu of the eleven pages and the archive menu of
// the configured archivers, which share one selection.
#ifndef KESTRUNE_SETUP_MENUS_H_
#define KESTRUNE_SETUP_MENUS_H_

#include "setup/setup_context.h"

namespace setup {

enum class MenuOutcome {
  Changed,  // CurrentPage or the menu mode changed: draw anew
  Save,     // Esc in the main menu (or Y to "Save changes?"): save and end
  Quit,     // F10 in the main menu: end without saving
};

// Draws the menu of the current mode and handles keys until the page or the
// mode changes or the sysop leaves the main menu. Alt-I and Alt-D act only in
// the archive menu, whose selection always names a configured archiver.
// F10 in the main menu leaves without saving; when a setting was changed it
// first asks "Save changes?": Y saves, N leaves without saving, any other
// key goes back to the menu.
MenuOutcome MenuScreen(SetupContext& ctx);

// F10's question: Quit at once when no setting was changed; otherwise
// "Save changes?" over the screen: Save on Y, Quit on N, Changed (go back)
// on any other key.
MenuOutcome LeaveUnsaved(SetupContext& ctx);
MenuOutcome AskSaveChanges(SetupContext& ctx);

}  // namespace setup

#endif  // KESTRUNE_SETUP_MENUS_H_
