// STUB: to be replaced.
#include "tester/driver.h"
namespace kestrune {
int RunDriver(RunContext&, const std::vector<std::string>&, const char*, const TestFileFunction&) { return 0; }
int ErrorPath(RunContext&, ResultCode) { return 0; }
const char* ResultCodeText(ResultCode) { return ""; }
void LeaveProgram(RunContext&) {}
std::string FormatThreeDigits(uint8_t v) { char b[4] = {char('0' + v / 100), char('0' + v / 10 % 10), char('0' + v % 10), 0}; return b; }
}  // namespace kestrune
