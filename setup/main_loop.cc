/*
 * Starts SETUP, then alternates between the menu and the pages until leaving yields an exit
 * status. CurrentPage in the shared editing state steers each turn: 1 to kPageCount runs that
 * page, any other value shows the menu. The screen is cleared and the backdrop redrawn before each
 * turn.
 */
#include "setup/main_loop.h"

#include <array>
#include <memory>

#include "platform/console.h"
#include "setup/error_report.h"
#include "setup/menus.h"
#include "setup/pages.h"
#include "setup/save.h"
#include "setup/save_problems.h"
#include "setup/screen_primitives.h"
#include "setup/startup.h"

namespace setup {

int RunSetup(SetupContext& ctx) {
  std::array<std::unique_ptr<Page>, kPageCount> pages;
  for (int i = 1; i <= kPageCount; ++i) pages[static_cast<size_t>(i - 1)] = MakePage(i);
  for (;;) {
    ClearScreen(ctx.console, Attr(kLightGrey, kBlack));
    ctx.console.SetCursorVisible(false);
    FillBackdrop(ctx.console);
    const int page = ctx.state.CurrentPage;
    if (page < 1 || page > kPageCount) {
      ctx.state.CurrentPage = 0;
      const MenuOutcome outcome = MenuScreen(ctx);
      // The problems first, with the chance to go back and mend them.
      if (outcome == MenuOutcome::Save && SaveDespiteProblems(ctx)) return SaveConfiguration(ctx);
      // A Save that SaveDespiteProblems turns down matches neither return, so the loop shows the
      // menu again.
      if (outcome == MenuOutcome::Quit) return LeaveWithoutSaving(ctx);
    } else {
      RunPage(ctx, *pages[static_cast<size_t>(page - 1)]);
    }
  }
}

int RunSetupProgram(SetupContext& ctx, int argc, const char* const* argv) {
  const int error = StartUp(ctx, argc, argv);
  if (error != 0) return ReportError(ctx, error);
  return RunSetup(ctx);
}

}  // namespace setup
