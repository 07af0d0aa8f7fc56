// STUB: to be replaced.
#include "tester/contents.h"
namespace kestrune {
CheckDateValue ComputeCheckDate(int16_t) { return {}; }
std::unique_ptr<ContentsStatistics> WalkContents(const Configuration&, const std::string&) { return std::make_unique<ContentsStatistics>(); }
ResultCode ContentsAndAge(RunContext&, const std::string&) { return 0; }
}  // namespace kestrune
