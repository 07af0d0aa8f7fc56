// STUB: to be replaced.
#include "shared/profile.h"
namespace kestrune {
char* TrimLineEnd(char* t) { return t; }
std::string& TrimLineEnd(std::string& t) { return t; }
std::vector<std::string> ProfileGet(dos::TextReader&, std::string_view, std::string_view) { return {}; }
int ProfileWrite(std::string_view, std::string_view, std::string_view, std::string_view) { return 1; }
int ProfileWriteList(std::string_view, std::string_view, const std::vector<std::string>&, const std::vector<std::string>&) { return 1; }
int ProfileDelete(std::string_view, std::string_view, std::string_view, std::string_view) { return 1; }
int LoadConfiguration(std::string_view, Configuration&) { return 1; }
}  // namespace kestrune
