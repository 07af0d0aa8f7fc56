// The one operation by which every test reports a failed upload.
#ifndef KESTRUNE_TESTER_RECORD_FAILURE_H_
#define KESTRUNE_TESTER_RECORD_FAILURE_H_

#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// 1, or -16 when the description file cannot be appended to.
ResultCode RecordFailure(RunContext& ctx, std::string_view reason);

// Appends the continuation prefix, text and a line break to the description
// file; false when it cannot be written.
bool AppendDescriptionLine(RunContext& ctx, std::string_view text);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RECORD_FAILURE_H_
