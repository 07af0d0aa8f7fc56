// STUB: to be replaced.
#include "tester/run_program.h"
namespace kestrune {
int RunProgram(RunContext&, std::string_view, std::string_view) { return -25; }
}  // namespace kestrune
