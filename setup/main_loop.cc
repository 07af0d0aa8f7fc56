#include "setup/main_loop.h"

#include <array>
#include <memory>

#include "platform/console.h"
#include "setup/error_report.h"
#include "setup/key_source.h"
#include "setup/menus.h"
#include "setup/pages.h"
#include "setup/save.h"
#include "setup/save_problems.h"
#include "setup/screen_primitives.h"
#include "setup/startup.h"
#include "setup/startup_notices.h"

namespace setup {

namespace {

// Ctrl-C wherever SETUP waits for a key: the page and the field being
// edited are left as with Esc, so that the field's value is stored, and
// then F10's question is asked. Any other key than Y or N goes back where
// the sysop was (the page from its first field, or the menu).
class CtrlCWatch {
 public:
  explicit CtrlCWatch(SetupContext& ctx) : ctx_(ctx) { Start(); }
  ~CtrlCWatch() { Stop(); }
  void Start() {
    ctx_.keys.OnCtrlC([this] {
      where_ = ctx_.state;
      return true;
    });
  }
  // The questions before and of the save take Ctrl-C as a plain key (any
  // other key than the answers: back to the menu).
  void Stop() { ctx_.keys.OnCtrlC(nullptr); }
  // After a Ctrl-C has brought the pages to their end: F10's answer.
  MenuOutcome Ask() {
    ClearScreen(ctx_.console, Attr(kLightGrey, kBlack));
    ctx_.console.SetCursorVisible(false);
    FillBackdrop(ctx_.console);
    Stop();
    const MenuOutcome outcome = LeaveUnsaved(ctx_);
    Start();
    if (outcome == MenuOutcome::Changed && !ctx_.keys.Ended()) ctx_.state = where_;
    return outcome;
  }

 private:
  SetupContext& ctx_;
  EditingState where_;
};

}  // namespace

int RunSetup(SetupContext& ctx) {
  std::array<std::unique_ptr<Page>, kPageCount> pages;
  for (int i = 1; i <= kPageCount; ++i) pages[static_cast<size_t>(i - 1)] = MakePage(i);
  CtrlCWatch ctrl_c(ctx);
  for (;;) {
    ClearScreen(ctx.console, Attr(kLightGrey, kBlack));
    ctx.console.SetCursorVisible(false);
    FillBackdrop(ctx.console);
    const int page = ctx.state.CurrentPage;
    if (page < 1 || page > kPageCount) {
      ctx.state.CurrentPage = 0;
      MenuOutcome outcome = MenuScreen(ctx);
      if (ctx.keys.TakeLeave()) outcome = ctrl_c.Ask();
      // The problems first, with the chance to go back and mend them.
      if (outcome == MenuOutcome::Save) {
        ctrl_c.Stop();
        if (SaveDespiteProblems(ctx)) return SaveConfiguration(ctx);
        ctrl_c.Start();
      }
      if (outcome == MenuOutcome::Quit) {
        ctrl_c.Stop();
        return LeaveWithoutSaving(ctx);
      }
    } else {
      RunPage(ctx, *pages[static_cast<size_t>(page - 1)]);
    }
  }
}

int RunSetupProgram(SetupContext& ctx, int argc, const char* const* argv) {
  const SetupError error = StartUp(ctx, argc, argv);
  if (error != SetupError::kNone) return ReportError(ctx, error);
  ShowStartupNotices(ctx);
  return RunSetup(ctx);
}

}  // namespace setup
