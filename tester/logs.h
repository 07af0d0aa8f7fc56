// The own log KESTRUNE.LOG and the host's caller log.
#ifndef KESTRUNE_TESTER_LOGS_H_
#define KESTRUNE_TESTER_LOGS_H_

#include <string>
#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// Mails the error to the sysop when MailError is on, then appends it as a
// dated two-line entry to ProgramDir + "KESTRUNE.LOG". The text is no format.
void LogAndMailError(RunContext& ctx, std::string_view text);
// Appends the own-log entry only, mailing nothing (what a mail that could not
// be delivered leaves behind).
void LogOnly(RunContext& ctx, std::string_view text);
// Appends one 64-byte line to the caller log named on line 30 of the file in
// PCBDAT, when Caller is on.
void CallerLogLine(RunContext& ctx, std::string_view text);
// The 64 bytes of a caller-log line for `text`.
std::string FormatCallerLogLine(std::string_view text);
// "Www Mmm DD hh:mm:ss YYYY     Processing NAME\n  "
std::string OwnLogHeader(const RunContext& ctx);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_LOGS_H_
