// STUB: to be replaced.
#include "platform/dir_search.h"
namespace dos {
std::vector<DirEntry> FindFiles(std::string_view, uint8_t) { return {}; }
bool WildcardMatch(std::string_view, std::string_view) { return false; }
}  // namespace dos
