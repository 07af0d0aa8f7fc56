// STUB: to be replaced.
#include "tester/description.h"
namespace kestrune {
ResultCode ImportDescription(RunContext&, const std::string&) { return 0; }
void FilterDescriptionLine(RunContext&, std::string&) {}
void FilterText(const Configuration&, std::string&) {}
}  // namespace kestrune
