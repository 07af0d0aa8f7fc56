// The tester's entry to the executor: find test, length test, framed screen.
#ifndef KESTRUNE_TESTER_RUN_PROGRAM_H_
#define KESTRUNE_TESTER_RUN_PROGRAM_H_

#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// 0..255 the exit code; -25 not found; -26 too long; other positive values
// are SpawnSwapped statuses (256 + signal ...).
int RunProgram(RunContext& ctx, std::string_view program, std::string_view parameters);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RUN_PROGRAM_H_
