// STUB: to be replaced.
#include "tester/test_file.h"
namespace kestrune {
std::string FormWorkDirectory(const RunContext&) { return {}; }
ResultCode TestFile(RunContext&, std::string&, std::string&) { return 0; }
int RemoveTree(std::string_view) { return 1; }
}  // namespace kestrune
