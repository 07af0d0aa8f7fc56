// The menu screen: the main menu of the eleven pages and the archive menu of
// the configured archivers, which share one selection.
#ifndef KESTRUNE_SETUP_MENUS_H_
#define KESTRUNE_SETUP_MENUS_H_

#include "setup/setup_context.h"

namespace setup {

enum class MenuOutcome {
  Changed,  // CurrentPage or the menu mode changed: draw anew
  Save,     // Esc in the main menu: save and end
};

// Draws the menu of the current mode and handles keys until the page or the
// mode changes or the sysop leaves the main menu. Alt-I and Alt-D act only in
// the archive menu, whose selection always names a configured archiver.
MenuOutcome MenuScreen(SetupContext& ctx);

}  // namespace setup

#endif  // KESTRUNE_SETUP_MENUS_H_
