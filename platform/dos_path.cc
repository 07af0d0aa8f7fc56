// STUB: to be replaced.
#include "platform/dos_path.h"

namespace dos {
std::string ToHostPath(std::string_view path) { return std::string(path); }
size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }
std::string JoinPath(std::string_view dir, std::string_view name) { std::string r(dir); if (!r.empty() && r.back() != '/' && r.back() != '\\' && r.back() != ':') r += '/'; r += name; return r; }
std::string BaseName(std::string_view path) { size_t p = LastSeparator(path); return std::string(p == std::string_view::npos ? path : path.substr(p + 1)); }
std::string DirectoryPart(std::string_view path) { size_t p = LastSeparator(path); return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1)); }
std::string ProgramDir(const char*) { return "./"; }
std::string ComDevicePath(int n) { return "/dev/ttyS" + std::to_string(n - 1); }
bool IsDosDevice(std::string_view, std::string*) { return false; }
std::string CurrentDirectory() { return "."; }
std::string HostFormOf(std::string_view p) { return std::string(p); }
}
