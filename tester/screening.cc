// STUB: to be replaced.
#include "tester/screening.h"
namespace kestrune {
ResultCode CheckTrashcan(RunContext&) { return 0; }
ResultCode CheckKeywords(RunContext&) { return 0; }
ResultCode ScanForViruses(RunContext&, const std::string&) { return 0; }
ResultCode CheckDuplicates(RunContext&, const std::string&, const std::string&) { return 0; }
std::vector<std::string> ParseKeywords(const std::string&) { return {}; }
}  // namespace kestrune
