// STUB: to be replaced.
#include "tester/embedded.h"
namespace kestrune {
ResultCode TestEmbeddedArchives(RunContext&, const std::string&) { return 0; }
std::string NestedWorkDirectory(std::string_view p) { return std::string(p); }
size_t NestedLength(const RunContext&, std::string_view p) { return p.size(); }
}  // namespace kestrune
