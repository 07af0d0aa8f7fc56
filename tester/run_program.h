// The tester's entry to the executor: find test, length test, framed screen.
#ifndef KESTRUNE_TESTER_RUN_PROGRAM_H_
#define KESTRUNE_TESTER_RUN_PROGRAM_H_

#include <string>
#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// A path as it is put on an external program's command line: native, and
// always beginning with a directory ("./-rf.zip"), so that a file name taken
// from an upload can never become an option.
std::string ArgumentPath(std::string_view path);

// 0..255 the exit code; -25 not found; -26 too long; other positive values
// are SpawnSwapped statuses (256 + signal ...).
int RunProgram(RunContext& ctx, std::string_view program, std::string_view parameters);

// The frame RunProgram draws for a child: row 1 black on `background` with
// the title "Kestrune 3.10 Shell - Executing <program>" (just "Kestrune 3.10
// Shell" when that would exceed 78 characters) centred at column
// (80 - length) / 2; then rows 2 to 25 become the window, cleared in
// `background` on black, the cursor at their top left.
void ShowShellFrame(dos::Console& screen, int background, std::string_view program);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RUN_PROGRAM_H_
