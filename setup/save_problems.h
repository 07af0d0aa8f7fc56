// What the sysop should see before the configuration is written: settings
// that the tester cannot use as they stand (an archiver without an
// extension or with one that another archiver has, a program or file that
// does not exist). Shown when the sysop leaves the page that holds the
// setting and when he leaves the main menu to save, each time with the
// chance to go back and mend them.
#ifndef KESTRUNE_SETUP_SAVE_PROBLEMS_H_
#define KESTRUNE_SETUP_SAVE_PROBLEMS_H_

#include <string>
#include <vector>

#include "setup/setup_context.h"

namespace setup {

// One line (at most 70 characters where the names allow) per problem, in
// the order of the pages.
std::vector<std::string> ProblemsBeforeSave(const SetupContext& ctx);
// The same lines for the settings of one page (1 to 11) only.
std::vector<std::string> ProblemsOfPage(const SetupContext& ctx, int page);

// Shows the problems and asks whether to save all the same: true on Y
// (either case), false (back to the menu) on any other key. True at once
// when there is no problem.
bool SaveDespiteProblems(SetupContext& ctx);

// Shows the problems of `page` when the sysop leaves it and asks whether to
// leave all the same: true on Y (either case), false (back to the page) on
// any other key; the page's screen is put back either way. True at once when
// there is no problem.
bool LeavePageDespiteProblems(SetupContext& ctx, int page);

}  // namespace setup

#endif  // KESTRUNE_SETUP_SAVE_PROBLEMS_H_
