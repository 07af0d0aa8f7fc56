// STUB: to be replaced.
#include "tester/record_failure.h"
namespace kestrune {
ResultCode RecordFailure(RunContext&, std::string_view) { return 1; }
bool AppendDescriptionLine(RunContext&, std::string_view) { return false; }
}  // namespace kestrune
