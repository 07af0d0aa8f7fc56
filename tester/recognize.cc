// STUB: to be replaced.
#include "tester/recognize.h"
namespace kestrune {
std::string UploadExtension(std::string_view) { return "   "; }
ResultCode RecognizeAndExtract(RunContext&, std::string&, std::string&, int* i) { *i = -1; return 2; }
}  // namespace kestrune
