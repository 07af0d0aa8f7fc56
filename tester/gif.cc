// STUB: to be replaced.
#include "tester/gif.h"
namespace kestrune {
ResultCode CheckGif(RunContext&, const std::string&) { return 0; }
}  // namespace kestrune
