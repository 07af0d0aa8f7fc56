// The per-file pipeline.
#ifndef KESTRUNE_TESTER_PIPELINE_H_
#define KESTRUNE_TESTER_PIPELINE_H_

#include <string>

#include "tester/run_context.h"

namespace kestrune {

// Tests one file: recognition and extraction in the work directory workDir
// (made empty first), then the tests and changes in their fixed order. The
// conversion to ZIP may rename the file, and a RAM disk that cannot hold the
// extraction gives way to the data path in workDir.
ResultCode TestFile(RunContext& ctx, std::string& file, std::string& workDir);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_PIPELINE_H_
