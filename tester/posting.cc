// STUB: to be replaced.
#include "tester/posting.h"
namespace kestrune {
std::string ListingHead(const std::string&, uint32_t, uint16_t) { return {}; }
int WriteOfflineLine(RunContext&, const std::string&, const std::string&) { return 0; }
int PostUpload(RunContext&, const std::string&, const std::string&, int) { return 0; }
int WriteListing(RunContext&, const std::string&, const std::string&, const std::string&, int) { return 0; }
std::vector<std::string> RefreshFileList(RunContext&, int* code) { *code = 0; return {}; }
}  // namespace kestrune
