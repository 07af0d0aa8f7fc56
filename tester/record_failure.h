// The one operation by which every test reports a failed upload.
#ifndef KESTRUNE_TESTER_RECORD_FAILURE_H_
#define KESTRUNE_TESTER_RECORD_FAILURE_H_

#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// 1. A reason the description file does not take is logged; the upload
// stays rejected.
ResultCode RecordFailure(RunContext& ctx, std::string_view reason);

// Appends the continuation prefix, text and a line break to the description
// file, in front of a closing Ctrl-Z and on a line of its own; false when it
// cannot be written (the file is then as it was).
bool AppendDescriptionLine(RunContext& ctx, std::string_view text);

// Logs that the description file did not take a change. The tests go on:
// a description that cannot be written never keeps an upload from being
// tested, nor turns a rejection into a pass.
void LogDescriptionWriteError(RunContext& ctx);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RECORD_FAILURE_H_
