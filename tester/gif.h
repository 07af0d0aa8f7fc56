// The GIF image check.
#ifndef KESTRUNE_TESTER_GIF_H_
#define KESTRUNE_TESTER_GIF_H_

#include <string>

#include "tester/run_context.h"

namespace kestrune {

// 0 pass, 1 fail, -11 cannot open, -12 cannot read, -16 description file.
ResultCode CheckGif(RunContext& ctx, const std::string& file);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_GIF_H_
