// SETUP's main loop: the menu screen and the pages, until the sysop leaves
// the main menu and the configuration is saved.
#ifndef KESTRUNE_SETUP_MAIN_LOOP_H_
#define KESTRUNE_SETUP_MAIN_LOOP_H_

#include "setup/setup_context.h"

namespace setup {

// Runs the menus and pages from the current editing state; returns the exit
// status of the save that ends it.
int RunSetup(SetupContext& ctx);

// The whole program after the console and keyboard are set up: start-up,
// editing, saving. Returns the exit status (the error code on failure).
int RunSetupProgram(SetupContext& ctx, int argc, const char* const* argv);

}  // namespace setup

#endif  // KESTRUNE_SETUP_MAIN_LOOP_H_
