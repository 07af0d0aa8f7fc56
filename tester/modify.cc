// STUB: to be replaced.
#include "tester/modify.h"
namespace kestrune {
ResultCode ReplaceComment(RunContext&, int, const std::string&) { return 0; }
ResultCode AddConfiguredFile(RunContext&, int, const std::string&, const std::string&) { return 0; }
ResultCode RemoveListedFiles(RunContext&, int, const std::string&, const std::string&) { return 0; }
ResultCode ConvertArchive(RunContext&, const std::string&, const std::string&, int, const std::string&, int*) { return 0; }
}  // namespace kestrune
