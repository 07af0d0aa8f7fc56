// STUB: to be replaced.
#include "tester/host_files.h"
namespace kestrune {
bool ReadPcboardSys(const std::string&, PcboardSys*) { return false; }
bool ReadPcboardDat(PcboardDat*) { return false; }
bool ReadHostLine(const std::string&, int, std::string*) { return false; }
}  // namespace kestrune
