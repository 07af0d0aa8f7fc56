// STUB: to be replaced.
#include "tester/logs.h"
namespace kestrune {
void LogError(RunContext&, std::string_view) {}
void CallerLogLine(RunContext&, std::string_view) {}
std::string FormatCallerLogLine(std::string_view) { return {}; }
std::string OwnLogHeader(const RunContext&) { return {}; }
}  // namespace kestrune
